// Starts the built standalone app on the X display of the test run (xvfb-run),
// closes it with its own title-bar close button as a user would, and checks what
// it left in its settings file.

#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef VANTOR_STANDALONE_PATH
#error "VANTOR_STANDALONE_PATH must name the built standalone app"
#endif

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output.trim();
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry windowGeometry (const juce::String& window)
{
    Geometry g;
    for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window })))
    {
        const auto key = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (key == "X")
            g.x = value;
        if (key == "Y")
            g.y = value;
        if (key == "WIDTH")
            g.width = value;
        if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

struct Window
{
    juce::String id;
    Geometry geometry;
};

// Polls for the app's top-level window until it is mapped at its size; a window
// found a moment too early (or replaced by the wrapper) has no geometry yet.
Window waitForWindow (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto ids = juce::StringArray::fromLines (run ({ "xdotool", "search", "--name", "^Vantor$" }));
        if (!ids.isEmpty() && ids[0].isNotEmpty())
            if (const auto geometry = windowGeometry (ids[0]); geometry.width > 100)
                return { ids[0], geometry };
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    return {};
}

class ScopedTempHome
{
public:
    ScopedTempHome() : dir (juce::File::createTempFile ("vantor-home")) { dir.createDirectory(); }
    ~ScopedTempHome() { dir.deleteRecursively(); }

    juce::File dir;
};
} // namespace

TEST (StandaloneApp, StartsAndStoresItsStateWhenClosed)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run this test under xvfb-run";

    ScopedTempHome home;
    const auto settingsFile = home.dir.getChildFile (".config").getChildFile ("Vantor.settings");

    // A private HOME keeps the app (and the gsettings it spawns) away from the user's files.
    juce::ChildProcess app;
    ASSERT_TRUE (app.start ({ "env", "HOME=" + home.dir.getFullPathName(), VANTOR_STANDALONE_PATH }, 0));

    ASSERT_TRUE (waitForWindow (30000).id.isNotEmpty()) << "no window named Vantor appeared";
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));

    // The wrapper's own title bar: its close button sits at the right end.
    const auto g = waitForWindow (10000).geometry;
    ASSERT_GT (g.width, 100);
    const auto clickX = g.x + g.width - 17;
    const auto clickY = g.y + 13;
    run ({ "xdotool", "mousemove", juce::String (clickX), juce::String (clickY), "click", "1" });

    ASSERT_TRUE (app.waitForProcessToFinish (20000)) << "the app did not quit after its close button was pressed";

    ASSERT_TRUE (settingsFile.existsAsFile()) << settingsFile.getFullPathName();
    juce::PropertiesFile::Options options;
    options.applicationName = "Vantor";
    options.filenameSuffix = ".settings";
    juce::PropertiesFile settings (settingsFile, options);
    ASSERT_TRUE (settings.containsKey ("filterState"));

    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (settings.getValue ("filterState")));
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (blob.getData()), 4), "VC2!");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getNumChildElements(), 21);

    // The state is one the processor takes back.
    VantorProcessor processor;
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.0f);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.5f);
}
