#pragma once

#include "PluginEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The editor in the window a JUCE host opens: it takes the editor's size when
// the user picks one, and gives the editor its own when the host or the corner
// resizes it, within the editor's limits and at its aspect ratio.
class ProcessorEditor final : public juce::AudioProcessorEditor, private juce::ComponentListener
{
public:
    ProcessorEditor (juce::AudioProcessor& processor, const vt::EditorContext& context);
    ~ProcessorEditor() override;

    VantorEditor& editor() noexcept { return content; }

    void resized() override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    VantorEditor content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorEditor)
};
