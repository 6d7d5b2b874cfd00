#pragma once

// How a host feeds a hosted plug-in: the host tests and the peer benchmark.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt::hosts
{
// Runs the buffer through the instance in place, in blocks of at most blockSize samples.
inline void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        instance.processBlock (block, midi);
        midi.clear();
    }
}
} // namespace vt::hosts
