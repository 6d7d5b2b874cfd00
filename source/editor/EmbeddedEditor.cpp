/*
 * Hosts the editor in a window the host owns and lets the host drive its message loop. The shared
 * GUI runtime claims the calling thread as the message thread before the editor is built. attachTo
 * parents the editor to the native window, and setSize snaps a host size to the nearest scale. The
 * component listener reports only the resizes the editor makes itself.
 */
#include "EmbeddedEditor.h"

namespace juce
{
// JUCE's Linux message dispatcher, which also reads the X server's events.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vt
{
EmbeddedEditor::GuiRuntime::GuiRuntime()
{
    // Makes the thread that first opens an editor the message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

EmbeddedEditor::EmbeddedEditor (const EditorContext& context) : editor (context)
{
    editor.setOpaque (true);
    editor.addComponentListener (this);
}

EmbeddedEditor::~EmbeddedEditor()
{
    editor.removeComponentListener (this);
    editor.removeFromDesktop();
}

void EmbeddedEditor::attachTo (void* nativeParent)
{
    editor.setVisible (false);
    editor.addToDesktop (0, nativeParent);
    editor.setVisible (true);
}

void EmbeddedEditor::setVisible (bool shouldBeVisible)
{
    editor.setVisible (shouldBeVisible);
}

juce::Rectangle<int> EmbeddedEditor::setSize (int width, int height)
{
    const auto size = nearestSize (width, height);
    // Marks this resize as the host's, so componentMovedOrResized does not send it back through
    // onSizeChosen.
    const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
    editor.setSize (size.getWidth(), size.getHeight());
    return size;
}

juce::Rectangle<int> EmbeddedEditor::nearestSize (int width, int height) noexcept
{
    return VantorEditor::boundsAtScale (VantorEditor::scaleFitting (width, height));
}

void EmbeddedEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && !hostResizing && onSizeChosen)
        onSizeChosen (editor.getWidth(), editor.getHeight());
}

void EmbeddedEditor::dispatchPendingMessages()
{
    // The host calls on its UI thread, which is the editor's message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // Passing true returns false once nothing is pending, which ends the loop.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace vt
