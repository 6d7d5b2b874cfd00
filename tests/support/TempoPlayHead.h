#pragma once

// A host transport for processors run outside a host: the tests and benchmarks
// give it to the processor itself or to a hosted plug-in.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vt::test
{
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
