// Cost of processBlock on stereo audio: nanoseconds per sample and how many
// times faster than real time one instance runs.

#include "HostSupport.h"

#include <benchmark/benchmark.h>

namespace
{
// Arguments: sample rate, block size, 0 = default settings / 1 = everything active.
void processStereo (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto everythingActive = state.range (2) != 0;

    VantorProcessor processor;
    vt::test::TempoPlayHead tempo (120.0);
    if (everythingActive)
    {
        for (const auto* id : { "disRate", "disDepth", "hiss", "wow", "flutter", "loopSync" })
            vt::test::setPlainValue (processor, id, 1.0f);
        processor.setPlayHead (&tempo);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    // A second of noise, fed block by block, keeps the loop full of material.
    juce::AudioBuffer<float> source (2, (int) sampleRate);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < source.getNumSamples(); ++n)
            source.setSample (c, n, 0.5f * (random.nextFloat() - 0.5f));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        position += blockSize;
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["time_per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    processor.setPlayHead (nullptr);
}
} // namespace

BENCHMARK (processStereo)
    ->ArgNames ({ "rate", "block", "active" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
