/*
 * Checks the fixed frame of VantorProcessor that a host sees before any audio runs: its name, MIDI
 * flags, editor and lack of a bypass parameter, its single stereo input and output bus, which
 * channel layouts it accepts, and that every session field shared with the display starts at zero
 * or false.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorFrame, Constants)
{
    VantorProcessor processor;
    EXPECT_EQ (processor.getName(), "Vantor");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    // A null result means the processor names no parameter of its own as its bypass.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorFrame, BusesAreOneStereoInputAndOutput)
{
    VantorProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorFrame, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in;
        Set out;
        bool accepted;
    };
    // Only a mono or stereo input matched by the same output is accepted; mismatched, disabled and
    // multichannel sets are all rejected.
    const Case cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "disabled input, stereo output", Set::disabled(), Set::stereo(), false },
        { "both disabled", Set::disabled(), Set::disabled(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
    };

    VantorProcessor processor;
    for (const auto& c : cases)
    {
        // Tags any failure inside this loop with the case's name, so the failing layout is
        // reported.
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted);
    }

    // A layout that lacks an input bus altogether, not just one with a disabled set, must also be
    // refused.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInputBus));
}

TEST (ProcessorFrame, ExchangeFieldsStartAtZero)
{
    VantorProcessor processor;
    // Every bin of the wear display is checked, not just the first.
    for (const auto& bin : processor.session().displayWear)
        EXPECT_EQ (bin.load(), 0.0f);
    EXPECT_EQ (processor.session().displayPlayhead.load(), 0.0f);
    EXPECT_EQ (processor.session().displayAge.load(), 0.0f);
    EXPECT_EQ (processor.session().displayLevel.load(), 0.0f);
    EXPECT_FALSE (processor.session().displayFrozen.load());
    EXPECT_FALSE (processor.session().healRequested.load());
    EXPECT_FALSE (processor.session().clearRequested.load());
}
