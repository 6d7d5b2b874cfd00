#include "ProcessorEditor.h"

ProcessorEditor::ProcessorEditor (juce::AudioProcessor& processor, const vt::EditorContext& context)
    : juce::AudioProcessorEditor (processor), content (context)
{
    // Sized before the limits are set, so the limits never shrink it to their
    // minimum and the editor remembers that as the user's size.
    setSize (content.getWidth(), content.getHeight());
    addAndMakeVisible (content);
    content.addComponentListener (this);

    const auto smallest = VantorEditor::boundsAtScale (VantorEditor::kMinScale);
    const auto largest = VantorEditor::boundsAtScale (VantorEditor::kMaxScale);
    setResizable (true, true);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    getConstrainer()->setFixedAspectRatio (VantorEditor::kAspectRatio);
}

ProcessorEditor::~ProcessorEditor()
{
    content.removeComponentListener (this);
}

void ProcessorEditor::resized()
{
    content.setBounds (getLocalBounds());
}

void ProcessorEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        setSize (content.getWidth(), content.getHeight());
}
