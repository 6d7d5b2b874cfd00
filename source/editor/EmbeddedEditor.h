#pragma once

#include "PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vt
{
// The editor inside a window a host made, for plug-in formats of our own: the
// host's UI thread is the editor's message thread, and the host drives its
// messages by calling dispatchPendingMessages from a timer or idle callback,
// so the editor needs no thread of its own in the host's process.
class EmbeddedEditor final : private juce::ComponentListener
{
public:
    // On the host's UI thread, which from now on is the editor's message thread.
    explicit EmbeddedEditor (const EditorContext& context);
    ~EmbeddedEditor() override;

    // Places the editor inside the host's native window (an X11 window id).
    void attachTo (void* nativeParent);
    void setVisible (bool shouldBeVisible);

    juce::Rectangle<int> getSize() const noexcept { return editor.getLocalBounds(); }
    // The host resized its window: the editor takes the nearest size it can
    // (nearestSize) and returns it.
    juce::Rectangle<int> setSize (int width, int height);
    // The nearest size the editor takes to one a host proposes: within its
    // limits, at its aspect ratio.
    static juce::Rectangle<int> nearestSize (int width, int height) noexcept;

    // The user picked a size in the editor; the host's window should take it.
    std::function<void (int width, int height)> onSizeChosen;

    // Handles everything queued for the editor: mouse, keys, paints, timers.
    static void dispatchPendingMessages();

    VantorEditor& getEditor() noexcept { return editor; }

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    // JUCE's GUI, alive while any editor of this plug-in is open.
    struct GuiRuntime
    {
        GuiRuntime();
        juce::ScopedJuceInitialiser_GUI initialiser;
    };

    // First, so the GUI is up before the editor and down after it.
    juce::SharedResourcePointer<GuiRuntime> runtime;
    VantorEditor editor;
    bool hostResizing = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedEditor)
};
} // namespace vt
