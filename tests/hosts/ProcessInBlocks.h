#pragma once

// How a host feeds a hosted plug-in: the host tests and the peer benchmark.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt::hosts
{
// A host transport playing from the timeline's start; the host moves it on
// after each block.
class RollingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        return info;
    }

    juce::int64 position = 0;
};

// Runs the buffer through the instance in place, in blocks of at most
// blockSize samples; MIDI events are placed by their sample in the whole buffer.
inline void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize,
                             const juce::MidiBuffer& events = {})
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        midi.addEvents (events, start, length, -start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        instance.processBlock (block, midi);
        midi.clear();
    }
}
} // namespace vt::hosts
