#pragma once

#include "ParameterStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The host's parameter tree as the session's store: a value is read from the
// tree's raw value and set through its parameter, so the host hears of it.
class ParameterTreeStore final : public vt::ParameterStore
{
public:
    explicit ParameterTreeStore (juce::AudioProcessorValueTreeState& tree);

    float plainValue (std::size_t control) const noexcept override { return rawValues[control]->load(); }
    void setPlainValue (std::size_t control, float plainValue, bool asUserGesture) override;

private:
    std::array<juce::RangedAudioParameter*, vt::kNumControls> parameters{};
    std::array<const std::atomic<float>*, vt::kNumControls> rawValues{};
};
