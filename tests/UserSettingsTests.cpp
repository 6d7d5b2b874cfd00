/*
 * Tests vt::UserSettings and the folder functions from outside, by building settings objects on a
 * path and checking what a later reader gets. The folder test holds ScopedEnvironment objects for
 * one loop pass around its lookups. The other tests write fresh, broken, older and hostile files.
 * Where the content can't be used they expect the defaults (keep-levels off, scale 1.0), and after
 * a set call they expect a readable file.
 */
#include "ScopedEnvironment.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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
    // An absolute value puts both folders at its Vantor child. An unset, empty or relative value
    // falls back to ~/.local/share/Vantor and ~/.config/Vantor.
    for (const auto& c : { Case{ "/tmp/xdg-here", juce::File ("/tmp/xdg-here/Vantor"), juce::File ("/tmp/xdg-here/Vantor") },
                           Case{ nullptr, home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") },
                           Case{ "", home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") },
                           Case{ "relative/path", home.getChildFile (".local/share/Vantor"), home.getChildFile (".config/Vantor") } })
    {
        SCOPED_TRACE (c.value == nullptr ? "unset" : c.value);
        // Both variables get the same value in each case, so one pass checks both lookups.
        const ScopedEnvironment data ("XDG_DATA_HOME", c.value), config ("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ (vt::userDataFolder(), c.data);
        EXPECT_EQ (vt::userConfigFolder(), c.config);
    }
}

TEST (UserSettings, ChoicesReachTheNextReaderAndBrokenFilesGiveDefaults)
{
    const juce::TemporaryFile folder;
    // The file sits one folder below an unused path, so the first reader finds no folder and no
    // file at all.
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
        // This reader sees the writer's choices before the writer is destroyed, so each set call
        // must reach the file at once.
        const vt::UserSettings reader (file); // while the writer is still open
        EXPECT_TRUE (reader.keepMixAndOutputLevel());
        EXPECT_FLOAT_EQ (reader.editorScale(), 1.5f);
    }
    // Not XML, a NaN scale and a negative scale. The last two hold no keep-levels entry, so only
    // the scale default is really tested by them.
    for (const auto* broken : { "not xml at all", "<PROPERTIES><VALUE name=\"editorScale\" val=\"nan\"/></PROPERTIES>",
                                "<PROPERTIES><VALUE name=\"editorScale\" val=\"-2\"/></PROPERTIES>" })
    {
        SCOPED_TRACE (broken);
        ASSERT_TRUE (file.replaceWithText (broken));
        const vt::UserSettings settings (file);
        EXPECT_FALSE (settings.keepMixAndOutputLevel());
        EXPECT_FLOAT_EQ (settings.editorScale(), 1.0f);
    }
    // Removes the Vantor folder and the file the writer left under the temporary path.
    folder.getFile().deleteRecursively();
}

// The framework's properties format, as earlier versions wrote the file.
TEST (UserSettings, AFileAsEarlierVersionsWroteItIsRead)
{
    const juce::TemporaryFile file;
    // In this format "1" stands for true.
    ASSERT_TRUE (file.getFile().replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="keepMixAndOutputLevel" val="1"/>
  <VALUE name="editorScale" val="1.25"/>
</PROPERTIES>
)"));
    const vt::UserSettings settings (file.getFile());
    EXPECT_TRUE (settings.keepMixAndOutputLevel());
    EXPECT_FLOAT_EQ (settings.editorScale(), 1.25f);
}

// Anything may stand where the file should: each of these hung, crashed or
// filled the memory of a reader that trusted it. Each gives the defaults at
// once, and the next choice replaces it with a good file.
TEST (UserSettings, FilesThatWouldHangOrExhaustTheReaderGiveDefaults)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("settings.xml");
    const auto path = file.getFullPathName().toStdString();
    // 140000 nested empty elements: 420000 characters of openers plus 560000 of closers, close to
    // 1 MB.
    const auto deep = juce::String ("<PROPERTIES>") + juce::String::repeatedString ("<a>", 140000) +
                      juce::String::repeatedString ("</a>", 140000) + "</PROPERTIES>";

    struct Case
    {
        const char* what;
        std::function<bool()> make;
    };
    for (const auto& c :
         {
             // The expected scale is 1.0, not the 2 written here, so the whole file is refused
             // rather than the instruction skipped.
             Case{ "an instruction in an element",
                   [&] { return file.replaceWithText (R"(<PROPERTIES><?pi x?>text<VALUE name="editorScale" val="2"/></PROPERTIES>)"); } },
             Case{ "nested 140000 deep", [&] { return file.replaceWithText (deep); } },
             Case{ "a pipe", [&] { return ::mkfifo (path.c_str(), 0600) == 0; } },
             Case{ "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", path.c_str()) == 0; } },
             Case{ "a sparse gigabyte", [&] { return file.create().wasOk() && ::truncate (path.c_str(), 1 << 30) == 0; } },
         })
    {
        SCOPED_TRACE (c.what);
        ::unlink (path.c_str()); // what the case before left
        ASSERT_TRUE (c.make());
        {
            vt::UserSettings settings (file);
            EXPECT_FALSE (settings.keepMixAndOutputLevel());
            EXPECT_FLOAT_EQ (settings.editorScale(), 1.0f);
            settings.setEditorScale (1.5f);
        }
        // A new reader, made after the writer is gone, must find 1.5 whatever stood at the path
        // before.
        EXPECT_FLOAT_EQ (vt::UserSettings (file).editorScale(), 1.5f);
    }
    folder.getFile().deleteRecursively();
}
} // namespace
