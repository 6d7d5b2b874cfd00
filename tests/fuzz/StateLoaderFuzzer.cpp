// libFuzzer target: any bytes as a saved state. The processor takes them or
// ignores them, plays a block of full-scale input within full scale, and saves
// a state that a fresh processor loads to the same values and, prepared at the
// same rate so that a kept tape goes on, saves as the same bytes.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
constexpr double kSampleRate = 8000.0; // the least loop memory to prepare on every input
constexpr int kBlockSize = 64;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vantor_fuzz_state: %s\n", what);
    std::abort();
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree runs a timer, which needs JUCE's message system. It is
    // never shut down: at exit, JUCE's own statics may already be gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    VantorProcessor processor;
    processor.setStateInformation (data, (int) size);
    processor.prepareToPlay (kSampleRate, kBlockSize);

    juce::AudioBuffer<float> block (2, kBlockSize);
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < kBlockSize; ++i)
            block.setSample (channel, i, i % 2 == 0 ? 1.0f : -1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < kBlockSize; ++i)
            if (const auto sample = block.getSample (channel, i); !std::isfinite (sample) || std::abs (sample) > 1.0f)
                fail ("the output went beyond full scale or is not finite");

    const auto saved = stateOf (processor);
    VantorProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    fresh.prepareToPlay (kSampleRate, kBlockSize);
    const auto& parameters = processor.getParameters();
    const auto& freshParameters = fresh.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
        if (parameters[index]->getValue() != freshParameters[index]->getValue())
            fail ("a saved state loads into a fresh processor with other values");
    if (stateOf (fresh) != saved)
        fail ("a saved state, loaded into a fresh processor, saves as other bytes");
    return 0;
}
