#pragma once

#include "EditorContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The host's parameter tree as the session's store and the editor's controls:
// a value is read from the tree's raw value and set through its parameter, so
// the host hears of it, and a gesture is the parameter's own.
class ParameterTreeStore final : public vt::EditorControls
{
public:
    explicit ParameterTreeStore (juce::AudioProcessorValueTreeState& tree);

    float plainValue (std::size_t control) const noexcept override { return rawValues[control]->load(); }
    void setPlainValue (std::size_t control, float plainValue, bool asUserGesture) override;
    void beginGesture (std::size_t control) override { parameters[control]->beginChangeGesture(); }
    void endGesture (std::size_t control) override { parameters[control]->endChangeGesture(); }

private:
    std::array<juce::RangedAudioParameter*, vt::kNumControls> parameters{};
    std::array<const std::atomic<float>*, vt::kNumControls> rawValues{};
};
