#pragma once

// What a host does to a processor, shared by the tests and the benchmark.

#include "PluginProcessor.h"

#include <optional>

namespace vt::test
{
// Sets a parameter to a plain value in its own units, the way host automation does.
inline void setPlainValue (VantorProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A host transport that reports a tempo, or a position without one.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (std::optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};
} // namespace vt::test
