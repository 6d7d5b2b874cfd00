// The output stage left JUCE behind with the engine; its gliding settings and
// its decibels must still step exactly as JUCE's did, or every render changes.

#include "OutputStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vt;

namespace
{
// A new target and how many values to take after setting it.
struct Move
{
    float target;
    int steps;
};

struct SmootherCase
{
    const char* name;
    double sampleRate, rampSeconds;
    std::vector<Move> moves;
};
} // namespace

TEST (OutputStage, SmootherStepsAsJuceDoes)
{
    const SmootherCase cases[] = {
        { "a full ramp and beyond", 48000.0, 0.05, { { 0.5f, 2600 } } },
        { "retargeted half way, then back to the start", 44100.0, 0.05, { { 1.0f, 1100 }, { 0.25f, 700 }, { 0.0f, 3000 } } },
        { "the same target again restarts nothing", 48000.0, 0.05, { { 0.7f, 10 }, { 0.7f, 3000 } } },
        { "a ramp of one step", 20.0, 0.05, { { 0.3f, 3 }, { -2.0f, 3 } } },
        { "no ramp at all jumps", 10.0, 0.05, { { 0.9f, 2 }, { 0.1f, 2 } } },
        { "an odd rate", 22050.5, 0.05, { { 3.981f, 400 }, { 0.001f, 2000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinearSmoother ours;
        juce::SmoothedValue<float> juces;
        ours.reset (c.sampleRate, c.rampSeconds);
        juces.reset (c.sampleRate, c.rampSeconds);
        for (const auto& move : c.moves)
        {
            ours.setTargetValue (move.target);
            juces.setTargetValue (move.target);
            for (int i = 0; i < move.steps; ++i)
            {
                ASSERT_EQ (ours.isSmoothing(), juces.isSmoothing()) << "step " << i;
                ASSERT_EQ (ours.getNextValue(), juces.getNextValue()) << "step " << i;
            }
        }
        // Reset snaps to the target, as JUCE's does.
        ours.reset (c.sampleRate, c.rampSeconds);
        juces.reset (c.sampleRate, c.rampSeconds);
        EXPECT_FALSE (ours.isSmoothing());
        EXPECT_EQ (ours.getNextValue(), juces.getNextValue());
    }
}

TEST (OutputStage, DecibelsAsJuceHasThem)
{
    for (auto decibels = -110.0f; decibels <= 12.0f; decibels += 0.1f)
        ASSERT_EQ (OutputStage::gainFromDecibels (decibels), juce::Decibels::decibelsToGain (decibels, OutputStage::kSilenceDb))
            << decibels << " dB";
    EXPECT_EQ (OutputStage::gainFromDecibels (OutputStage::kSilenceDb), 0.0f);
}
