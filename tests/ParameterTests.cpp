/*
 * Checks the parameter layout a host sees against a fixed table of expected IDs, names, ranges,
 * steps and defaults. Each test builds a fresh processor and reads its parameters, either in host
 * order or by ID through a helper. The tests cover order and flags, which parameters are switches
 * or a choice, the skewed curves of loop time and tone, and how requested values snap to each
 * range's interval.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// One row per host-visible parameter; start, end, interval and defaultValue are plain values, not
// the normalised 0..1 positions a host sends.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, interval;
    float defaultValue;
};

// The host-visible order. Switches and the choice read as 0..1 and 0..5.
const ExpectedParameter kExpected[] = {
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 0.5f },
    { "loopTime", "Loop Time", 50.0f, 16000.0f, 1.0f, 2000.0f },
    { "loopSync", "Loop Sync", 0.0f, 1.0f, 1.0f, 0.0f },
    { "loopDiv", "Division", 0.0f, 5.0f, 1.0f, 2.0f },
    { "feedback", "Feedback", 0.0f, 1.05f, 0.001f, 0.9f },
    { "freeze", "Freeze (hold loop)", 0.0f, 1.0f, 1.0f, 0.0f },
    { "drive", "Drive", 0.0f, 1.0f, 0.001f, 0.2f },
    { "wow", "Wow", 0.0f, 1.0f, 0.001f, 0.2f },
    { "flutter", "Flutter", 0.0f, 1.0f, 0.001f, 0.15f },
    { "hiss", "Hiss", 0.0f, 1.0f, 0.001f, 0.1f },
    { "tone", "Tone", 500.0f, 18000.0f, 1.0f, 8000.0f },
    { "disDepth", "Disintegrate", 0.0f, 1.0f, 0.001f, 0.0f },
    { "disRate", "Decay Rate", 0.0f, 1.0f, 0.001f, 0.0f },
    { "revMix", "Space Mix", 0.0f, 1.0f, 0.001f, 0.35f },
    { "revSize", "Size", 0.0f, 1.0f, 0.001f, 0.7f },
    { "revDecay", "Decay", 0.0f, 1.0f, 0.001f, 0.75f },
    { "revDamp", "Damp", 0.0f, 1.0f, 0.001f, 0.5f },
    { "outGain", "Output", -24.0f, 12.0f, 0.1f, 0.0f },
    { "heal", "Heal", 0.0f, 1.0f, 1.0f, 0.0f },
    { "clearLoop", "Clear Loop", 0.0f, 1.0f, 1.0f, 0.0f },
    { "restartOnPlay", "Restart on play", 0.0f, 1.0f, 1.0f, 0.0f },
};

// Throws rather than asserting so that it can return a reference; gtest reports the uncaught
// exception as a failure of the calling test.
juce::RangedAudioParameter& parameter (VantorProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("missing parameter ") + id);
    return *param;
}
} // namespace

TEST (ParameterLayout, MatchesTheTableInHostOrder)
{
    VantorProcessor processor;
    const auto& params = processor.getParameters();
    // Any parameter added or removed needs its row here, in host order, or this count fails before
    // the per-parameter checks.
    ASSERT_EQ (params.size(), (int) std::size (kExpected));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = kExpected[i];
        SCOPED_TRACE (e.id);
        // The ASSERT below returns from the whole test, so one parameter that is not ranged ends
        // all later checks.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), e.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), e.name);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        // getDefaultValue is normalised, so it is turned back into plain units before comparing
        // with the table.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue);
        // The raw value in the tree is the plain value, so a fresh processor must already hold
        // each default in plain units.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (e.id)->load(), e.defaultValue);
    }
}

TEST (ParameterLayout, KindsAndChoiceItems)
{
    VantorProcessor processor;
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, "loopSync")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, "freeze")), nullptr);
    for (const auto* id : { "heal", "clearLoop", "restartOnPlay" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, id)), nullptr) << id;

    auto* division = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "loopDiv"));
    ASSERT_NE (division, nullptr);
    EXPECT_EQ (division->choices, (juce::StringArray{ "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" }));
    EXPECT_EQ (division->getIndex(), 2);
    EXPECT_EQ (division->getCurrentValueAsText(), "1 bar");

    // A host writes normalised values: 1.0 maps to the range's end, 5, which is index 5 of the six
    // items.
    division->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("loopDiv")->load(), 5.0f);
    EXPECT_EQ (division->getCurrentValueAsText(), "8 bars");

    // Switches show the framework's own texts.
    EXPECT_EQ (parameter (processor, "freeze").getCurrentValueAsText(), "Off");
}

TEST (ParameterLayout, SkewedPositions)
{
    VantorProcessor processor;
    struct Case
    {
        const char* id;
        float position;
        float expected;
    };
    const Case cases[] = {
        { "loopTime", 0.25f, 353.8f }, { "loopTime", 0.5f, 2251.3f }, { "loopTime", 0.75f, 7061.2f },
        { "tone", 0.25f, 1046.9f },    { "tone", 0.5f, 3593.6f },     { "tone", 0.75f, 9024.9f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.position));
        auto range = parameter (processor, c.id).getNormalisableRange();
        // Without this, the steps of 1 ms and 1 Hz would round 353.8 to 354. The 0.06 tolerance
        // covers the single decimal of each expected value.
        range.interval = 0.0f; // the unsnapped curve
        // At position 0.5 loop time gives 2251.3 ms, far below the linear midpoint of 8025 ms, so
        // the skew spreads short loops over more of the range.
        EXPECT_NEAR (range.convertFrom0to1 (c.position), c.expected, 0.06f);
    }
}

TEST (ParameterLayout, ValuesSnapToTheirIntervals)
{
    VantorProcessor processor;
    struct Case
    {
        const char* id;
        float requested;
        float stored;
    };
    const Case cases[] = {
        { "loopTime", 1234.4f, 1234.0f }, { "tone", 777.6f, 778.0f },   { "outGain", -3.14f, -3.1f },
        { "mix", 0.12345f, 0.123f },      { "feedback", 1.05f, 1.05f }, // above unity is reachable
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        // The plain request is normalised first and snapped when stored: 1234.4 ms becomes 1234,
        // and -3.14 dB becomes -3.1 on the 0.1 step.
        p.setValueNotifyingHost (p.convertTo0to1 (c.requested));
        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.stored, 1e-4f);
    }
}
