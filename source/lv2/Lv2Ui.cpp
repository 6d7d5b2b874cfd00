// The editor as the LV2's UI: an X11 UI inside the host's window, working on
// the instance the host gives it (instance-access) for the tape, the display
// and the seed, and moving the controls through the host, which owns their
// ports. The host's idle calls run the editor's messages.

#include "EmbeddedEditor.h"
#include "Lv2Plugin.h"
#include "Lv2Ports.h"
#include "PresetManager.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <memory>

namespace vt::lv2
{
namespace
{
const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

// The controls as the editor and the presets move them under an LV2 host: a
// value goes to the host's control port, which the plug-in takes at its next
// block, and into the instance's store at once, so what the editor and the
// presets read back is the new value before that block; a drag touches the
// port where the host can be told.
class UiControls final : public EditorControls
{
public:
    UiControls (ParameterStore& instanceStore, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                const LV2UI_Touch* hostTouch)
        : store (instanceStore), write (writeFunction), controller (hostController), touch (hostTouch)
    {
    }

    float plainValue (std::size_t control) const noexcept override { return store.plainValue (control); }

    void setPlainValue (std::size_t control, float plainValue, bool asUserGesture) override
    {
        store.setPlainValue (control, plainValue, asUserGesture);
        const auto held = store.plainValue (control);
        if (asUserGesture)
            beginGesture (control);
        write (controller, portOf (control), sizeof (float), 0, &held);
        if (asUserGesture)
            endGesture (control);
    }

    void beginGesture (std::size_t control) override { touchPort (control, true); }
    void endGesture (std::size_t control) override { touchPort (control, false); }

private:
    void touchPort (std::size_t control, bool grabbed)
    {
        if (touch != nullptr)
            touch->touch (touch->handle, portOf (control), grabbed);
    }

    ParameterStore& store;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
};

class Ui
{
public:
    Ui (Plugin& plugin, LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch,
        const LV2UI_Resize* hostResizeToUse, void* parent)
        : controls (plugin.getParameters(), write, controller, touch), presets (controls),
          editor (EditorContext{ controls, presets, plugin.getSession(), plugin.getSession(), plugin.getSession() }),
          hostResize (hostResizeToUse)
    {
        editor.onSizeChosen = [this] (int width, int height) { tellHostSize (width, height); };
        editor.attachTo (parent);
        tellHostSize (editor.getSize().getWidth(), editor.getSize().getHeight());
    }

    LV2UI_Widget widget() noexcept { return editor.getEditor().getWindowHandle(); }

    int resize (int width, int height)
    {
        editor.setSize (width, height);
        return 0;
    }

private:
    void tellHostSize (int width, int height)
    {
        if (hostResize != nullptr)
            hostResize->ui_resize (hostResize->handle, width, height);
    }

    UiControls controls;
    PresetManager presets;
    EmbeddedEditor editor;
    const LV2UI_Resize* const hostResize;
};

Ui& uiOf (LV2UI_Handle handle) noexcept
{
    return *static_cast<Ui*> (handle);
}

const LV2UI_Idle_Interface idleInterface{ [] (LV2UI_Handle)
                                          {
                                              EmbeddedEditor::dispatchPendingMessages();
                                              return 0;
                                          } };

const LV2UI_Resize resizeInterface{ nullptr,
                                    [] (LV2UI_Feature_Handle ui, int width, int height) { return uiOf (ui).resize (width, height); } };

const LV2UI_Descriptor uiDescriptor{
    kUiUri,
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
        const LV2_Feature* const* features) -> LV2UI_Handle
    {
        // The editor shows the instance's own tape and wear, so it needs the
        // instance itself, and a window of the host's to live in.
        auto* plugin = static_cast<Plugin*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));
        if (plugin == nullptr || parent == nullptr || write == nullptr)
            return nullptr;
        try
        {
            auto ui =
                std::make_unique<Ui> (*plugin, write, controller, static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)),
                                      static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)), parent);
            *widget = ui->widget();
            return ui.release();
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    },
    [] (LV2UI_Handle ui) { delete &uiOf (ui); },
    // The editor reads the instance's values, which take a port the host moved at the next block.
    [] (LV2UI_Handle, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    },
};
} // namespace
} // namespace vt::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    return index == 0 ? &vt::lv2::uiDescriptor : nullptr;
}
