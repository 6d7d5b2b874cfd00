// Cost of processBlock: nanoseconds per sample frame and how many times faster
// than real time one instance runs, stereo and mono.

#include "HostSupport.h"

#include <benchmark/benchmark.h>

namespace
{
// Arguments: sample rate, block size, 0 = default settings / 1 = everything
// active, channels.
void process (benchmark::State& state)
{
    // The arguments arrive as 64-bit integers, so the sample rate is always a whole number of
    // hertz.
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto everythingActive = state.range (2) != 0;
    // Taken as 1 or 2; canonicalChannelSet turns it into a mono or stereo set, used for both input
    // and output.
    const auto channels = (int) state.range (3);

    VantorProcessor processor;
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    // Set before prepareToPlay, so the processor is prepared with the chosen channel count.
    processor.setBusesLayout ({ { layout }, { layout } });
    vt::test::TempoPlayHead tempo (120.0);
    if (everythingActive)
    {
        for (const auto* id : { "disRate", "disDepth", "hiss", "wow", "flutter", "loopSync", "feedback" })
            vt::test::setPlainValue (processor, id, 1.0f);
        // Only the everything-active case gets a play head, which gives loopSync a 120 bpm tempo;
        // default runs have none.
        processor.setPlayHead (&tempo);
    }
    processor.prepareToPlay (sampleRate, blockSize);

    // A second of noise, fed block by block, keeps the loop full of material.
    juce::AudioBuffer<float> source (channels, (int) sampleRate);
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < source.getNumSamples(); ++n)
            source.setSample (c, n, 0.5f * (random.nextFloat() - 0.5f));

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        // Wraps before a block would run past the one-second source: at 48 kHz with block 2048 the
        // starts go 0, 2048 … 45056, then back to 0.
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        position += blockSize;
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    // kIsRate divides by elapsed seconds and kInvert flips the result, giving seconds per sample
    // frame.
    state.counters["time_per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Audio seconds per wall-clock second: 200 means 200 times faster than real time.
    state.counters["realtime_x"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    // tempo is destroyed before processor, so the pointer is cleared first.
    processor.setPlayHead (nullptr);
}
} // namespace

// ArgsProduct registers every combination, 3 × 4 × 2 × 2 = 48 runs.
BENCHMARK (process)
    ->ArgNames ({ "rate", "block", "active", "channels" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 128, 512, 2048 }, { 0, 1 }, { 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
