// Costs outside the audio path that hosts and musicians meet: making a
// processor (hosts make one per plug-in scan, session load and track), and the
// preset bar's check whether the parameters still match the loaded preset,
// which runs on every parameter change while a knob is dragged.

#include "PluginProcessor.h"
#include "PrivateUserFolders.h"

#include <benchmark/benchmark.h>

namespace
{
void makeProcessor (benchmark::State& state)
{
    for (auto _ : state)
    {
        VantorProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
}

void presetModifiedCheck (benchmark::State& state)
{
    const vt::test::PrivateUserFolders folders; // the option below is set in these, not the user's own
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    presets.load (0);
    presets.setKeepMixAndOutputLevel (true); // the settings file exists, as it does once the option was touched
    for (auto _ : state)
        benchmark::DoNotOptimize (presets.isModified());
}
} // namespace

BENCHMARK (makeProcessor)->Unit (benchmark::kMicrosecond);
BENCHMARK (presetModifiedCheck)->Unit (benchmark::kMicrosecond);
