// Cost of a block through the CLAP shell, loaded by its entry as a host loads
// it: nanoseconds per sample frame, beside the processor's (ProcessBenchmark)
// at the same rate, block sizes and settings.

#include "ClapHost.h"
#include "Parameters.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
// Arguments: block size, 0 = default settings / 1 = everything active; stereo at 48 kHz.
void clapProcess (benchmark::State& state)
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kStereo = 2;
    const auto blockSize = (std::uint32_t) state.range (0);
    const auto everythingActive = state.range (1) != 0;

    vt::test::HostedClap hosted;
    if (hosted.plugin == nullptr)
    {
        state.SkipWithError ("the CLAP bundle did not load");
        return;
    }
    vt::test::EventList settings;
    if (everythingActive)
        for (const auto* id : { "disRate", "disDepth", "hiss", "wow", "flutter", "loopSync", "feedback" })
            settings.param ((clap_id) *vt::findControl (id), 1.0);
    static const clap_output_events_t noOutput{ nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return false; } };
    hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).flush (hosted.plugin, settings.input(), &noOutput);
    hosted.activate (kSampleRate, blockSize);
    hosted.plugin->start_processing (hosted.plugin);

    // The processor's benchmark plays at 120 bpm with everything active.
    clap_event_transport_t tempo{};
    tempo.header = { sizeof (tempo), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    tempo.flags = CLAP_TRANSPORT_HAS_TEMPO;
    tempo.tempo = 120.0;

    // A second of noise, fed block by block, keeps the loop full of material.
    std::vector<float> source[kStereo] = { std::vector<float> ((std::size_t) kSampleRate), std::vector<float> ((std::size_t) kSampleRate) };
    juce::Random random (1);
    for (auto& channel : source)
        for (auto& sample : channel)
            sample = 0.5f * (random.nextFloat() - 0.5f);

    std::vector<float> output[kStereo] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float* outputs[kStereo] = { output[0].data(), output[1].data() };
    const vt::test::EventList noEvents;
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > source[0].size())
            position = 0;
        const float* inputs[kStereo] = { source[0].data() + position, source[1].data() + position };
        position += blockSize;
        hosted.process (const_cast<float* const*> (inputs), outputs, blockSize, noEvents, everythingActive ? &tempo : nullptr);
        benchmark::DoNotOptimize (output[0].data());
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["time_per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    hosted.plugin->stop_processing (hosted.plugin);
}
} // namespace

BENCHMARK (clapProcess)->ArgNames ({ "block", "active" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
