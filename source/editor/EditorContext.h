#pragma once

#include "EditorViews.h"
#include "PresetManager.h"
#include "TapeActions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt
{
// All the editor works on, handed to it by whoever opens it: the editor knows
// the instance only through these, never as a processor of its own type.
struct EditorContext
{
    // For the editor's JUCE base class, through which a host and the wrappers
    // know the editor by its processor.
    juce::AudioProcessor& processor;
    // The controls' attachments.
    juce::AudioProcessorValueTreeState& parameters;
    PresetManager& presets;
    const PublishedDisplay& display;
    InstanceSeed& seed;
    TapeActions& tape;
};
} // namespace vt
