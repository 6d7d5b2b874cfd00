// A state moves between the JUCE processor (the VST3, the LV2, the app) and
// the CLAP in either direction and saves back as the same bytes.

#include "ClapHost.h"
#include "HostSupport.h"

#include <gtest/gtest.h>

using vt::test::EventList;
using vt::test::HostedClap;

namespace
{
std::vector<char> processorState (VantorProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return { static_cast<const char*> (bytes.getData()), static_cast<const char*> (bytes.getData()) + bytes.getSize() };
}
} // namespace

TEST (ClapState, MovesBetweenTheProcessorAndTheClap)
{
    VantorProcessor processor;
    vt::test::setPlainValue (processor, "loopTime", 3210.0f);
    vt::test::setPlainValue (processor, "loopDiv", 5.0f);
    vt::test::setPlainValue (processor, "outGain", -7.3f);
    vt::test::setPlainValue (processor, "restartOnPlay", 1.0f);
    processor.session().setSeed (424242);
    const auto fromProcessor = processorState (processor);

    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    ASSERT_TRUE (hosted.loadState (fromProcessor));
    EXPECT_EQ (hosted.value ((clap_id) *vt::findControl ("loopTime")), 3210.0);
    EXPECT_EQ (hosted.saveState(), fromProcessor);

    // And back: values set in the CLAP open in the processor as they were.
    EventList changes;
    changes.param ((clap_id) *vt::findControl ("feedback"), 1.013);
    changes.param ((clap_id) *vt::findControl ("tone"), 2345.0);
    static const clap_output_events_t noOutput{ nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return false; } };
    hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).flush (hosted.plugin, changes.input(), &noOutput);
    const auto fromClap = hosted.saveState();
    ASSERT_NE (fromClap, fromProcessor);

    VantorProcessor reopened;
    reopened.setStateInformation (fromClap.data(), (int) fromClap.size());
    EXPECT_FLOAT_EQ (reopened.apvts.getRawParameterValue ("tone")->load(), 2345.0f);
    EXPECT_EQ (reopened.session().getSeed(), 424242u);
    EXPECT_EQ (processorState (reopened), fromClap);
}
