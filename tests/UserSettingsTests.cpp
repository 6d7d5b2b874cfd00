#include "ScopedEnvironment.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

using vt::test::ScopedEnvironment;

namespace
{
TEST (UserSettings, FoldersFollowTheXdgVariablesAndIgnoreRelativeOnes)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case
    {
        const char* value;
        juce::File data, config;
    };
    for (const auto& c : { Case{ "/tmp/xdg-here", juce::File ("/tmp/xdg-here/Vantor"), juce::File ("/tmp/xdg-here/Vantor") },
                           Case{ nullptr, home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") },
                           Case{ "", home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") },
                           Case{ "relative/path", home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") } })
    {
        SCOPED_TRACE (c.value == nullptr ? "unset" : c.value);
        const ScopedEnvironment data ("XDG_DATA_HOME", c.value), config ("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ (vt::userDataFolder(), c.data);
        EXPECT_EQ (vt::userConfigFolder(), c.config);
    }
}

TEST (UserSettings, ChoicesReachTheNextReaderAndBrokenFilesGiveDefaults)
{
    const juce::TemporaryFile folder;
    const auto file = folder.getFile().getChildFile ("Vantor/settings.xml");
    {
        const vt::UserSettings fresh (file);
        EXPECT_FALSE (fresh.keepMixAndOutputLevel());
        EXPECT_FLOAT_EQ (fresh.editorScale(), 1.0f);
    }
    {
        vt::UserSettings writer (file);
        writer.setKeepMixAndOutputLevel (true);
        writer.setEditorScale (1.5f);
        const vt::UserSettings reader (file); // while the writer is still open
        EXPECT_TRUE (reader.keepMixAndOutputLevel());
        EXPECT_FLOAT_EQ (reader.editorScale(), 1.5f);
    }
    for (const auto* broken : { "not xml at all", "<PROPERTIES><VALUE name=\"editorScale\" val=\"nan\"/></PROPERTIES>",
                                "<PROPERTIES><VALUE name=\"editorScale\" val=\"-2\"/></PROPERTIES>" })
    {
        SCOPED_TRACE (broken);
        ASSERT_TRUE (file.replaceWithText (broken));
        const vt::UserSettings settings (file);
        EXPECT_FALSE (settings.keepMixAndOutputLevel());
        EXPECT_FLOAT_EQ (settings.editorScale(), 1.0f);
    }
    folder.getFile().deleteRecursively();
}
} // namespace
