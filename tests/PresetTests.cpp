#include "HostSupport.h"
#include "PresetFile.h"
#include "PrivateUserFolders.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vt::test;

namespace juce
{
// JUCE's Linux message dispatcher (as in tests/editor), for running the message
// loop while modal loops are compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
float plainValue (VantorProcessor& processor, const vt::ParameterInfo& info)
{
    const auto* parameter = processor.apvts.getParameter (info.id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Every parameter at the same fraction of its range, a switch or a choice at the
// nearest item. The two fractions below give, between them, a value other than
// any preset's for every parameter; the first alone matches no preset.
constexpr float kUnusualFraction = 0.123f, kOtherUnusualFraction = 0.877f;

void setEveryParameterAt (VantorProcessor& processor, float fraction)
{
    for (const auto& info : vt::kParameterTable)
    {
        const auto value = info.start + fraction * (info.end - info.start);
        setPlainValue (processor, info.id, info.kind == vt::ParameterKind::continuous ? value : std::round (value));
    }
}

void setUnusualValues (VantorProcessor& processor)
{
    setEveryParameterAt (processor, kUnusualFraction);
}

// The framework's XML reader goes round for ever on a processing instruction
// followed by text inside an element.
const juce::String kInstructionInElement = R"(<VantorPreset version="1" name="pi"><?pi x?>text</VantorPreset>)";

// A preset whose parameter is wrapped in empty elements `levels` deep: the
// framework's reader recurses once per level and overflows the stack long
// before 140000 (under 1 MiB).
juce::String nestedPreset (int levels)
{
    return R"(<VantorPreset version="1" name="deep">)" + juce::String::repeatedString ("<a>", levels) +
           juce::String::repeatedString ("</a>", levels) + "</VantorPreset>";
}

std::optional<size_t> indexOfName (vt::PresetManager& presets, const juce::String& name)
{
    const auto& entries = presets.entries();
    const auto found = std::find_if (entries.begin(), entries.end(), [&name] (const vt::PresetEntry& entry) { return entry.name == name; });
    return found == entries.end() ? std::nullopt : std::optional<size_t> ((size_t) std::distance (entries.begin(), found));
}

// User presets and settings in a folder of the test's own, never the user's.
class PresetFolder : public testing::Test
{
protected:
    juce::File presetFile (const juce::String& fileName) const { return folders.presetFolder().getChildFile (fileName); }

    void writePresetFile (const juce::String& fileName, const juce::String& text) const
    {
        ASSERT_TRUE (presetFile (fileName).getParentDirectory().createDirectory());
        ASSERT_TRUE (presetFile (fileName).replaceWithText (text));
    }

    const PrivateUserFolders folders;
};

// ---- the file format ----

TEST (PresetFormat, WrittenTextReadsBackTheSameValues)
{
    vt::PresetDocument preset{ "Round Trip", "User", vt::defaultPresetValues() };
    preset.values[vt::indexOf (vt::Param::loopTime)] = 12345.0f;
    preset.values[vt::indexOf (vt::Param::tone)] = 777.0f;
    preset.values[vt::indexOf (vt::Param::outGain)] = -7.3f;
    preset.values[vt::indexOf (vt::Param::freeze)] = 1.0f;
    // A knob leaves values of every digit a float holds, which a short text would round.
    preset.values[vt::indexOf (vt::Param::wow)] = 1.0f / 9.0f;
    preset.values[vt::indexOf (vt::Param::mix)] = std::nextafter (0.6f, 1.0f);

    const auto read = vt::parsePresetText (vt::writePresetText (preset));
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, preset.name);
    EXPECT_EQ (read->category, preset.category);
    EXPECT_EQ (read->values, preset.values);
}

TEST (PresetFormat, MissingValuesTakeDefaultsAndStrayValuesAreBroughtIntoRange)
{
    const auto parsed = vt::parsePresetText (R"(<VantorPreset version="1" name="Sparse" category="User">
                                                  <Param id="feedback" value="7"/>
                                                  <Param id="outGain" value="-99"/>
                                                  <Param id="loopDiv" value="3.4"/>
                                                  <Param id="aParameterFromLater" value="0.5"/>
                                                </VantorPreset>)");
    ASSERT_TRUE (parsed.has_value());
    auto expected = vt::defaultPresetValues();
    expected[vt::indexOf (vt::Param::feedback)] = 1.05f;
    expected[vt::indexOf (vt::Param::outGain)] = -24.0f;
    expected[vt::indexOf (vt::Param::loopDiv)] = 3.0f;
    EXPECT_EQ (parsed->values, expected);
}

TEST (PresetFormat, BrokenAndForeignTextsAreRefused)
{
    for (const auto* text : {
             "",
             "not xml at all",
             "<VantorPreset version=\"1\" name=\"Cut short\"><Param id=\"mix\" value=\"0.5\"/>",
             "<PARAMS><PARAM id=\"mix\" value=\"0.5\"/></PARAMS>",                                          // a saved state, not a preset
             "<VantorPreset name=\"No version\"/>",                                                         //
             "<VantorPreset version=\"1\" name=\"  \"/>",                                                   // no name
             "<VantorPreset version=\"1\" name=\"Word\"><Param id=\"mix\" value=\"half\"/></VantorPreset>", //
             "<VantorPreset version=\"1\" name=\"Nan\"><Param id=\"drive\" value=\"nan\"/></VantorPreset>", //
             "<VantorPreset version=\"1\" name=\"Inf\"><Param id=\"drive\" value=\"inf\"/></VantorPreset>", //
             "<VantorPreset version=\"1\" name=\"Tail\"><Param id=\"drive\" value=\"0.5x\"/></VantorPreset>",
         })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (vt::parsePresetText (text).has_value());
    }
}

TEST (PresetFormat, TextsTheXmlReaderCannotTakeSafelyAreRefusedUnread)
{
    // Beside a processing instruction and deep nesting, references the
    // framework's reader cannot take whole: left open, to no character or to
    // NUL, or to an entity that only a document type declares.
    const juce::String refused[] = { kInstructionInElement,
                                     nestedPreset (140000),
                                     R"(<VantorPreset version="1" name="a">&#x)",
                                     R"(<VantorPreset version="1" name="&#x41"/>)",
                                     R"(<VantorPreset version="1" name="&#x;&#;"/>)",
                                     R"(<VantorPreset version="1" name="&#0;"/>)",
                                     R"(<VantorPreset version="1" name="&#x110000;"/>)",
                                     R"(<VantorPreset version="1" name="&amp"/>)",
                                     R"(<VantorPreset version="1" name="<!--&#x333333333"/>)",
                                     R"(<!DOCTYPE p [<!ENTITY e "<b/>">]><VantorPreset version="1" name="&e;"/>)" };
    for (const auto& text : refused)
    {
        SCOPED_TRACE (text.substring (0, 60));
        EXPECT_FALSE (vt::parsePresetText (text).has_value());
        EXPECT_FALSE (vt::parsePresetFile (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())).has_value());
    }
    EXPECT_FALSE (vt::parsePresetFile (juce::MemoryBlock ("<VantorPreset version=\"1\" name=\"\xff\"/>", 36)).has_value());

    // A closed reference is read as it always was.
    const auto referenced = vt::parsePresetText (R"(<VantorPreset version="1" name="&#x41;&#X42;&#67;&amp;&lt;&#10;x"/>)");
    ASSERT_TRUE (referenced.has_value());
    EXPECT_EQ (referenced->name, "ABC&<\nx");

    // A byte order mark is passed over, as the framework's reader of files does.
    const juce::String preset = R"(<VantorPreset version="1" name="marked"/>)";
    juce::MemoryBlock marked ("\xEF\xBB\xBF", 3);
    marked.append (preset.toRawUTF8(), preset.getNumBytesAsUTF8());
    const auto read = vt::parsePresetFile (marked);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "marked");
}

// ---- the factory presets ----

TEST (FactoryPresets, EveryFileIsReadNamedUniquelyAndFiledUnderAKnownCategory)
{
    const auto texts = vt::factoryPresetTexts();
    ASSERT_FALSE (texts.empty());
    std::set<juce::String> names;
    for (const auto& text : texts)
    {
        const auto preset = vt::parsePresetText (text);
        ASSERT_TRUE (preset.has_value()) << text;
        EXPECT_TRUE (names.insert (preset->name).second) << "two presets named " << preset->name;
        EXPECT_TRUE (juce::StringArray (vt::kFactoryCategories.data(), (int) vt::kFactoryCategories.size()).contains (preset->category))
            << preset->name << " is filed under " << preset->category;
    }
    EXPECT_EQ (vt::factoryPresets().size(), texts.size());

    // Every category holds a preset, and the list runs by category in menu order.
    std::vector<juce::String> categoriesInOrder;
    for (const auto& preset : vt::factoryPresets())
        if (categoriesInOrder.empty() || categoriesInOrder.back() != preset.category)
            categoriesInOrder.push_back (preset.category);
    EXPECT_EQ (categoriesInOrder, std::vector<juce::String> (vt::kFactoryCategories.begin(), vt::kFactoryCategories.end()));
}

// A user's choice to keep mix and output level would change what a preset loads.
class FactoryPreset : public testing::TestWithParam<size_t>
{
protected:
    const PrivateUserFolders folders;
};

// Ten seconds of a test signal: two seconds of noise, four of a 220 Hz tone
// with its fifth, then silence, all at -12 dBFS peak, so the loop is filled,
// played back and left to ring.
juce::AudioBuffer<float> testSignal (double sampleRate)
{
    constexpr float amplitude = 0.25f;
    const auto length = (int) (10.0 * sampleRate);
    juce::AudioBuffer<float> signal (2, length);
    signal.clear();
    vt::Xorshift32 noise;
    for (int n = 0; n < length; ++n)
    {
        const auto seconds = n / sampleRate;
        const auto tone = 0.5f * (float) (std::sin (juce::MathConstants<double>::twoPi * 220.0 * seconds) +
                                          std::sin (juce::MathConstants<double>::twoPi * 330.0 * seconds));
        const auto value = seconds < 2.0 ? noise.bipolar() : (seconds < 6.0 ? tone : 0.0f);
        for (int channel = 0; channel < 2; ++channel)
            signal.setSample (channel, n, amplitude * value);
    }
    return signal;
}

TEST_P (FactoryPreset, LoadsExactlyItsValuesAndGivesAFiniteAudibleUnclippedOutput)
{
    const auto& preset = vt::factoryPresets()[GetParam()];
    SCOPED_TRACE (preset.name);

    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto index = indexOfName (presets, preset.name);
    ASSERT_TRUE (index.has_value());
    for (const auto startingFraction : { kUnusualFraction, kOtherUnusualFraction })
    {
        setEveryParameterAt (processor, startingFraction);
        ASSERT_TRUE (presets.load (*index));
        for (const auto& info : vt::kParameterTable)
            EXPECT_FLOAT_EQ (plainValue (processor, info), preset.values[vt::indexOf (info.param)]) << info.id;
        EXPECT_EQ (presets.currentName(), preset.name);
        EXPECT_FALSE (presets.isModified());
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    auto audio = testSignal (sampleRate);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < audio.getNumSamples(); ++n)
        {
            const auto sample = audio.getSample (channel, n);
            ASSERT_TRUE (std::isfinite (sample)) << "channel " << channel << ", sample " << n;
            peak = std::max (peak, std::abs (sample));
        }
    const auto peakDb = juce::Decibels::gainToDecibels (peak, -200.0f);
    EXPECT_GE (peakDb, -60.0f);
    EXPECT_LE (peakDb, 0.1f);
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPreset, testing::Range<size_t> (0, vt::factoryPresets().size()),
                          [] (const testing::TestParamInfo<size_t>& test)
                          {
                              auto name = vt::factoryPresets()[test.param].name.retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return name.toStdString();
                          });

// ---- the preset manager ----

TEST_F (PresetFolder, SavedPresetIsListedLoadedAndDeleted)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    int changes = 0;
    presets.onListChanged = [&changes] { ++changes; };

    setUnusualValues (processor);
    const auto saved = presets.entries().size();
    ASSERT_EQ (presets.save ("  My Drone: Take/2 ", false), vt::SaveOutcome::saved);
    EXPECT_GT (changes, 0);

    // The name is kept as typed (trimmed); the file name is made safe.
    ASSERT_EQ (presets.entries().size(), saved + 1);
    const auto index = indexOfName (presets, "My Drone: Take/2");
    ASSERT_TRUE (index.has_value());
    const auto entry = presets.entries()[*index];
    EXPECT_FALSE (entry.isFactory);
    EXPECT_TRUE (entry.readable);
    EXPECT_EQ (entry.category, "User");
    EXPECT_TRUE (entry.file.existsAsFile());
    EXPECT_EQ (entry.file.getParentDirectory(), folders.presetFolder());
    EXPECT_EQ (presets.currentIndex(), index);
    EXPECT_FALSE (presets.isModified());

    // A second manager (another instance, or vantor-render) sees it and loads its values.
    VantorProcessor other;
    auto& otherPresets = other.getPresetManager();
    const auto otherIndex = indexOfName (otherPresets, "My Drone: Take/2");
    ASSERT_TRUE (otherIndex.has_value());
    ASSERT_TRUE (otherPresets.load (*otherIndex));
    for (const auto& info : vt::kParameterTable)
        EXPECT_FLOAT_EQ (plainValue (other, info), plainValue (processor, info)) << info.id;

    ASSERT_TRUE (presets.remove (*index));
    EXPECT_FALSE (entry.file.exists());
    EXPECT_FALSE (indexOfName (presets, "My Drone: Take/2").has_value());
    EXPECT_FALSE (presets.currentIndex().has_value());
    EXPECT_EQ (presets.entries().size(), saved);
}

TEST_F (PresetFolder, AnExistingNameIsReportedAndReplacedOnlyWhenAskedTo)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    setPlainValue (processor, "drive", 0.1f);
    ASSERT_EQ (presets.save ("Keeper", false), vt::SaveOutcome::saved);

    setPlainValue (processor, "drive", 0.9f);
    EXPECT_TRUE (presets.isModified());
    EXPECT_EQ (presets.save ("Keeper", false), vt::SaveOutcome::nameExists);
    EXPECT_FLOAT_EQ (vt::parsePresetText (presetFile ("Keeper.vantorpreset").loadFileAsString())->values[vt::indexOf (vt::Param::drive)],
                     0.1f);

    EXPECT_EQ (presets.save ("Keeper", true), vt::SaveOutcome::saved);
    EXPECT_FLOAT_EQ (vt::parsePresetText (presetFile ("Keeper.vantorpreset").loadFileAsString())->values[vt::indexOf (vt::Param::drive)],
                     0.9f);
    EXPECT_FALSE (presets.isModified());

    for (const auto* unusable : { "", "   ", "..", "/" })
    {
        SCOPED_TRACE (unusable);
        EXPECT_EQ (presets.save (unusable, true), vt::SaveOutcome::failed);
    }
}

TEST_F (PresetFolder, RenamingMovesTheFileAndKeepsTheCurrentPreset)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    ASSERT_EQ (presets.save ("Other", false), vt::SaveOutcome::saved);
    ASSERT_EQ (presets.save ("Before", false), vt::SaveOutcome::saved);

    const auto before = *indexOfName (presets, "Before");
    EXPECT_FALSE (presets.rename (before, "Other")); // taken by another preset
    ASSERT_TRUE (presets.rename (before, "After"));
    EXPECT_FALSE (presetFile ("Before.vantorpreset").exists());
    EXPECT_TRUE (presetFile ("After.vantorpreset").existsAsFile());
    EXPECT_EQ (presets.currentName(), "After");
    EXPECT_FALSE (indexOfName (presets, "Before").has_value());

    const auto firstFactory = size_t{ 0 };
    ASSERT_TRUE (presets.entries()[firstFactory].isFactory);
    EXPECT_FALSE (presets.rename (firstFactory, "Mine now"));
    EXPECT_FALSE (presets.remove (firstFactory));
}

TEST_F (PresetFolder, BrokenAndForeignFilesAreListedAsUnreadableAndNeverLoaded)
{
    writePresetFile ("Broken.vantorpreset", "<VantorPreset version=\"1\" name=\"Broken\"><Param id=");
    writePresetFile ("Foreign.vantorpreset", "<PARAMS><PARAM id=\"mix\" value=\"1\"/></PARAMS>");
    writePresetFile ("Binary.vantorpreset", juce::String::fromUTF8 ("\x01\x02\xff\xfe"));
    writePresetFile ("Good.vantorpreset", "<VantorPreset version=\"1\" name=\"Good\"><Param id=\"mix\" value=\"0.25\"/></VantorPreset>");
    writePresetFile ("notes.txt", "not a preset at all, and not listed");

    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    for (const auto* name : { "Broken", "Foreign", "Binary" })
    {
        SCOPED_TRACE (name);
        const auto index = indexOfName (presets, name);
        ASSERT_TRUE (index.has_value());
        EXPECT_FALSE (presets.entries()[*index].readable);
        EXPECT_FALSE (presets.load (*index));
        EXPECT_FALSE (presets.currentIndex().has_value());
    }
    EXPECT_FALSE (indexOfName (presets, "notes").has_value());

    // The menu's Delete still clears a broken file away; it cannot be renamed, having no values to keep.
    const auto broken = *indexOfName (presets, "Broken");
    EXPECT_FALSE (presets.rename (broken, "Mended"));
    ASSERT_TRUE (presets.remove (broken));
    EXPECT_FALSE (presetFile ("Broken.vantorpreset").exists());
    EXPECT_FALSE (indexOfName (presets, "Broken").has_value());

    const auto good = indexOfName (presets, "Good");
    ASSERT_TRUE (good.has_value());
    ASSERT_TRUE (presets.load (*good));
    EXPECT_FLOAT_EQ (plainValue (processor, vt::infoOf (vt::Param::mix)), 0.25f);
    EXPECT_FLOAT_EQ (plainValue (processor, vt::infoOf (vt::Param::feedback)), vt::infoOf (vt::Param::feedback).defaultValue);
}

// Whatever lies in the folder under a preset's name is read within bounds or
// not at all: each of these hung, crashed or filled the memory of a reader that
// trusted it. Each is listed as unreadable and never loaded; a good preset
// beside them still is.
TEST_F (PresetFolder, FilesThatWouldHangOrExhaustTheReaderAreListedAsUnreadable)
{
    writePresetFile ("Instruction.vantorpreset", kInstructionInElement);
    writePresetFile ("Deep.vantorpreset", nestedPreset (300000));                  // 2.1 MB, beyond the size limit
    writePresetFile ("Deep within the limit.vantorpreset", nestedPreset (140000)); // 980 KB
    const auto path = [this] (const char* fileName) { return presetFile (fileName).getFullPathName().toStdString(); };
    ASSERT_EQ (::mkfifo (path ("Pipe.vantorpreset").c_str(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", path ("Zeros.vantorpreset").c_str()), 0);
    ASSERT_TRUE (presetFile ("Sparse.vantorpreset").create());
    ASSERT_EQ (::truncate (path ("Sparse.vantorpreset").c_str(), 1 << 30), 0); // a gigabyte that takes no disk
    writePresetFile ("Good.vantorpreset", "<VantorPreset version=\"1\" name=\"Good\"/>");

    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    for (const auto* name : { "Instruction", "Deep", "Deep within the limit", "Pipe", "Zeros", "Sparse" })
    {
        SCOPED_TRACE (name);
        const auto index = indexOfName (presets, name);
        ASSERT_TRUE (index.has_value());
        EXPECT_FALSE (presets.entries()[*index].readable);
        EXPECT_FALSE (presets.load (*index));
    }
    const auto good = indexOfName (presets, "Good");
    ASSERT_TRUE (good.has_value());
    EXPECT_TRUE (presets.load (*good));
}

TEST_F (PresetFolder, PreviousAndNextStepOverReadablePresetsAndWrapAround)
{
    writePresetFile ("A.vantorpreset", "<VantorPreset version=\"1\" name=\"A\"/>");
    writePresetFile ("B.vantorpreset", "broken");
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto& entries = presets.entries();
    const auto first = size_t{ 0 }, lastFactory = vt::factoryPresets().size() - 1, userA = *indexOfName (presets, "A");
    ASSERT_FALSE (entries.back().readable); // "B" stands last and must be stepped over

    struct Step
    {
        std::optional<size_t> from;
        int step;
        size_t to;
    };
    for (const auto& c :
         { Step{ std::nullopt, +1, first }, Step{ std::nullopt, -1, userA }, Step{ first, -1, userA }, Step{ userA, +1, first },
           Step{ lastFactory, +1, userA }, Step{ userA, -1, lastFactory }, Step{ first, +1, first + 1 } })
    {
        SCOPED_TRACE (testing::Message() << "from " << (c.from ? (int) *c.from : -1) << " step " << c.step);
        if (c.from)
            ASSERT_TRUE (presets.load (*c.from));
        else
        {
            setUnusualValues (processor);
            presets.findCurrentFromParameters(); // matches no preset
        }
        ASSERT_TRUE (presets.loadNeighbour (c.step));
        EXPECT_EQ (presets.currentIndex(), c.to);
        EXPECT_EQ (presets.currentName(), entries[c.to].name);
    }
}

TEST_F (PresetFolder, KeepMixAndOutputLevelLeavesThemAsTheyAre)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto& target = vt::factoryPresets().front();
    const auto index = *indexOfName (presets, target.name);
    const auto mix = vt::infoOf (vt::Param::mix), outGain = vt::infoOf (vt::Param::outGain), drive = vt::infoOf (vt::Param::drive);

    EXPECT_FALSE (presets.keepMixAndOutputLevel()); // off by default
    for (const auto keep : { true, false })
    {
        SCOPED_TRACE (keep ? "kept" : "loaded");
        presets.setKeepMixAndOutputLevel (keep);
        EXPECT_EQ (VantorProcessor().getPresetManager().keepMixAndOutputLevel(), keep); // remembered for every instance

        setUnusualValues (processor);
        const auto mixBefore = plainValue (processor, mix), outGainBefore = plainValue (processor, outGain);
        ASSERT_TRUE (presets.load (index));
        EXPECT_FLOAT_EQ (plainValue (processor, drive), target.values[vt::indexOf (vt::Param::drive)]);
        EXPECT_FLOAT_EQ (plainValue (processor, mix), keep ? mixBefore : target.values[vt::indexOf (vt::Param::mix)]);
        EXPECT_FLOAT_EQ (plainValue (processor, outGain), keep ? outGainBefore : target.values[vt::indexOf (vt::Param::outGain)]);
        // The kept levels do not count as a change to the preset.
        EXPECT_FALSE (presets.isModified());

        setPlainValue (processor, "outGain", -1.0f);
        EXPECT_EQ (presets.isModified(), !keep);
        setPlainValue (processor, "drive", target.values[vt::indexOf (vt::Param::drive)] > 0.5f ? 0.1f : 0.9f);
        EXPECT_TRUE (presets.isModified());
    }
}

TEST_F (PresetFolder, AnInstanceFollowsTheKeepOptionSetInAnother)
{
    VantorProcessor first, second;
    auto &setter = first.getPresetManager(), &follower = second.getPresetManager();
    EXPECT_FALSE (follower.keepMixAndOutputLevel());
    for (const auto keep : { true, false, true })
    {
        setter.setKeepMixAndOutputLevel (keep);
        EXPECT_EQ (follower.keepMixAndOutputLevel(), keep);
    }

    // A file written by other means counts as well, and so does its removal.
    vt::UserSettings::defaultFile().replaceWithText (R"(<PROPERTIES><VALUE name="keepMixAndOutputLevel" val="0"/></PROPERTIES>)");
    EXPECT_FALSE (follower.keepMixAndOutputLevel());
    setter.setKeepMixAndOutputLevel (true);
    ASSERT_TRUE (follower.keepMixAndOutputLevel());
    ASSERT_TRUE (vt::UserSettings::defaultFile().deleteFile());
    EXPECT_FALSE (follower.keepMixAndOutputLevel());
}

TEST_F (PresetFolder, LoadingAStateShowsThePresetItsValuesEqual)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto index = *indexOfName (presets, vt::factoryPresets().back().name);
    ASSERT_TRUE (presets.load (index));
    juce::MemoryBlock presetState;
    processor.getStateInformation (presetState);

    setUnusualValues (processor);
    ASSERT_EQ (presets.save ("Unusual", false), vt::SaveOutcome::saved);
    juce::MemoryBlock userState;
    processor.getStateInformation (userState);
    setPlainValue (processor, "hiss", 0.777f);
    juce::MemoryBlock noPresetState;
    processor.getStateInformation (noPresetState);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& state;
        juce::String expectedName;
    };
    VantorProcessor restored;
    for (const auto& c : { Case{ "factory", presetState, vt::factoryPresets().back().name }, Case{ "user", userState, "Unusual" },
                           Case{ "changed", noPresetState, {} } })
    {
        SCOPED_TRACE (c.what);
        restored.setStateInformation (c.state.getData(), (int) c.state.getSize());
        EXPECT_EQ (restored.getPresetManager().currentName(), c.expectedName);
        EXPECT_FALSE (restored.getPresetManager().isModified());
    }

    // The saved state keeps its format: no preset name in it.
    EXPECT_FALSE (presetState.toString().contains (vt::factoryPresets().back().name));
}

// A host making processors, to scan plug-ins or to restore a session, never
// waits on the user's files: the folder is read when first needed. A preset
// saved after the processor was made and its state restored is still listed,
// and found as the one the restored values equal.
TEST_F (PresetFolder, TheUserFolderIsReadWhenFirstNeeded)
{
    juce::MemoryBlock unusualState;
    vt::PresetDocument saved{ "Saved later", "User", {} };
    {
        VantorProcessor source;
        setUnusualValues (source); // matches no factory preset
        source.getStateInformation (unusualState);
        for (const auto& info : vt::kParameterTable)
            saved.values[vt::indexOf (info.param)] = plainValue (source, info);
    }

    VantorProcessor processor;
    processor.setStateInformation (unusualState.getData(), (int) unusualState.getSize());
    setPlainValue (processor, "drive", 0.9f); // moved since the state was restored
    writePresetFile ("Saved later.vantorpreset", vt::writePresetText (saved));

    auto& presets = processor.getPresetManager();
    EXPECT_EQ (presets.currentName(), saved.name);
    EXPECT_TRUE (presets.isModified());
    EXPECT_TRUE (indexOfName (presets, saved.name).has_value());
}

TEST_F (PresetFolder, AStateRestoredOnAHostThreadIsMatchedOnTheMessageThreadWhenAsked)
{
    VantorProcessor processor;
    auto& presets = processor.getPresetManager();
    const auto& preset = vt::factoryPresets().front();
    ASSERT_TRUE (presets.load (*indexOfName (presets, preset.name)));
    juce::MemoryBlock presetState;
    processor.getStateInformation (presetState);
    setUnusualValues (processor);
    presets.findCurrentFromParameters();
    ASSERT_EQ (presets.currentName(), "");

    bool notifiedOnMessageThread = false;
    presets.onListChanged = [&] { notifiedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread(); };
    std::thread host ([&] { processor.setStateInformation (presetState.getData(), (int) presetState.getSize()); });
    host.join();
    EXPECT_EQ (presets.currentName(), ""); // nothing of the manager changed on the host's thread

    presets.matchRestoredState();
    EXPECT_TRUE (notifiedOnMessageThread);
    EXPECT_EQ (presets.currentName(), preset.name);
}
} // namespace
