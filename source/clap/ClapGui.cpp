// The editor under a CLAP host: embedded in the host's X11 window, its
// messages run from a timer the host keeps on its main thread.

#include "ClapPlugin.h"

#include <cstring>
#include <new>

namespace vt::clap
{
namespace
{
// Often enough for knobs to follow a drag and the wear view to move smoothly.
constexpr std::uint32_t kEditorTimerMs = 16;

// The editor embeds in an X11 window; it makes no window of its own.
bool isOurApi (const char* api, bool floating) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && !floating;
}
} // namespace

bool Plugin::openEditor()
{
    jassert (onMainThread());
    // Without the host's timer nothing would run the editor's messages.
    if (hostTimers == nullptr || editor != nullptr)
        return false;
    if (!hostTimers->register_timer (&host, kEditorTimerMs, &editorTimer))
        return false;
    try
    {
        editor = std::make_unique<EmbeddedEditor> (EditorContext{ controls, presets, session, session, session });
    }
    catch (const std::bad_alloc&)
    {
        closeEditor();
        return false;
    }
    editor->onSizeChosen = [this] (int width, int height)
    {
        if (hostGui != nullptr)
            hostGui->request_resize (&host, (std::uint32_t) width, (std::uint32_t) height);
    };
    return true;
}

void Plugin::closeEditor() noexcept
{
    editor.reset();
    if (editorTimer != CLAP_INVALID_ID && hostTimers != nullptr)
        hostTimers->unregister_timer (&host, editorTimer);
    editorTimer = CLAP_INVALID_ID;
}

bool Plugin::embedEditor (const clap_window_t& window)
{
    if (editor == nullptr || !isOurApi (window.api, false))
        return false;
    editor->attachTo (reinterpret_cast<void*> (window.x11));
    return true;
}

bool Plugin::resizeEditor (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;
    const auto size = editor->setSize ((int) width, (int) height);
    return size.getWidth() == (int) width && size.getHeight() == (int) height;
}

const clap_plugin_gui_t Plugin::gui{
    // About the window alone: a host may ask an instance made under a host of
    // its own that offers no timers (Qtractor does when it reads a plug-in's
    // type, and greys out its editor on a no). Without timers, create fails.
    [] (const clap_plugin_t*, const char* api, bool floating) { return isOurApi (api, floating); },
    [] (const clap_plugin_t*, const char** api, bool* floating)
    {
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool floating) { return isOurApi (api, floating) && of (p).openEditor(); },
    [] (const clap_plugin_t* p) { of (p).closeEditor(); },
    // The editor follows the display's scale as JUCE reads it from the X server.
    [] (const clap_plugin_t*, double) { return false; },
    [] (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        const auto& editor = of (p).editor;
        if (editor == nullptr)
            return false;
        *width = (std::uint32_t) editor->getSize().getWidth();
        *height = (std::uint32_t) editor->getSize().getHeight();
        return true;
    },
    [] (const clap_plugin_t*) { return true; },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints)
    {
        *hints = { true, true, true, (std::uint32_t) EditorPanel::kBaseWidth, (std::uint32_t) EditorPanel::kBaseHeight };
        return true;
    },
    [] (const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height)
    {
        const auto size = EmbeddedEditor::nearestSize ((int) *width, (int) *height);
        *width = (std::uint32_t) size.getWidth();
        *height = (std::uint32_t) size.getHeight();
        return true;
    },
    [] (const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) { return of (p).resizeEditor (width, height); },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && of (p).embedEditor (*window); },
    // Embedded only: no floating window to keep above another.
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p)
    {
        if (of (p).editor == nullptr)
            return false;
        of (p).editor->setVisible (true);
        return true;
    },
    [] (const clap_plugin_t* p)
    {
        if (of (p).editor == nullptr)
            return false;
        of (p).editor->setVisible (false);
        return true;
    },
};

const clap_plugin_timer_support_t Plugin::timerSupport{
    [] (const clap_plugin_t* p, clap_id timer)
    {
        if (timer == of (p).editorTimer)
            EmbeddedEditor::dispatchPendingMessages();
    },
};
} // namespace vt::clap
