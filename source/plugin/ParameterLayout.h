#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt
{
// The host-visible parameters of the parameter table, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace vt
