// The LV2 as a host sees it: described by its Turtle, instantiated by lilv,
// its blocks processed as a session driven directly with a plain store (as
// vantor-render drives one) processes them, its state saved and restored
// with the tape in a file of its own, the states the JUCE-built LV2 saved
// opened, and a file loaded onto the tape through the worker.

#include "Lv2Host.h"
#include "Lv2InlineDisplay.h"
#include "ParameterStore.h"
#include "Session.h"
#include "StateDocument.h"
#include "StereoBuffers.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include <sys/stat.h>

using vt::test::EventBuffer;
using vt::test::HostedLv2;
using vt::test::lv2World;
using vt::test::SavedState;
using vt::test::StereoBuffers;
using vt::test::urids;

namespace
{
constexpr int kStereo = 2;

// A session driven directly, as the reference each test holds the plug-in to.
struct DirectSession
{
    explicit DirectSession (std::uint32_t seed) : session (blockLock, seed) {}
    void prepare (double rate)
    {
        vt::Session::BlockInput firstGuess;
        vt::readControls (store, firstGuess);
        session.prepare (rate, false, firstGuess);
    }
    void process (std::vector<float>& left, std::vector<float>& right, int frames, vt::Session::BlockInput input)
    {
        vt::readControls (store, input);
        const juce::ScopedNoDenormals noDenormals;
        session.process (left.data(), right.data(), frames, input);
    }
    juce::CriticalSection blockLock;
    vt::PlainParameterStore store;
    vt::Session session;
};

// The document of a saved state, with the tape kept in its file put back in.
vt::StateDocument documentOf (const SavedState& state, const juce::File& folder)
{
    const auto* chunk = state.find (vt::lv2::kStateKey);
    EXPECT_NE (chunk, nullptr);
    if (chunk == nullptr)
        return {};
    auto document = vt::readStateDocument (chunk->bytes.data(), chunk->bytes.size());
    EXPECT_TRUE (document.has_value());
    if (!document)
        return {};
    if (const auto* tapePath = state.find (vt::lv2::kTapeKey))
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (folder.getChildFile (tapePath->bytes.data()).loadFileAsData (bytes));
        if (auto tapeOnly = vt::readStateDocument (bytes.getData(), bytes.getSize()); tapeOnly && tapeOnly->tape)
            document->tape = std::move (tapeOnly->tape);
    }
    return std::move (*document);
}

void expectSameSamples (const std::vector<float>& got, const std::vector<float>& expected, int frames, std::int64_t at, int& mismatches)
{
    for (int n = 0; n < frames; ++n)
        if (got[(std::size_t) n] != expected[(std::size_t) n] && ++mismatches <= 3)
            ADD_FAILURE() << "sample " << at + n << ": " << got[(std::size_t) n] << " where the session gives "
                          << expected[(std::size_t) n];
}
} // namespace

TEST (Lv2Bundle, DescribesAControlPortPerControlAndNeedsOnlyAUridMap)
{
    ASSERT_NE (lv2World().plugin, nullptr);
    const auto* plugin = lv2World().plugin;
    auto* world = lv2World().world;
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), vt::lv2::kNumPorts);

    auto* required = lilv_plugin_get_required_features (plugin);
    ASSERT_EQ (lilv_nodes_size (required), 1u);
    EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get (required, lilv_nodes_begin (required))), LV2_URID__map);
    lilv_nodes_free (required);

    auto* toggled = lilv_new_uri (world, LV2_CORE__toggled);
    auto* trigger = lilv_new_uri (world, "http://lv2plug.in/ns/ext/port-props#trigger");
    auto* enumeration = lilv_new_uri (world, LV2_CORE__enumeration);
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
    {
        const auto info = vt::controlInfo (control);
        SCOPED_TRACE (info.id);
        const auto* port = lilv_plugin_get_port_by_index (plugin, vt::lv2::portOf (control));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), info.id);
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (defaultValue), vt::heldValue (info, info.defaultValue));
        EXPECT_FLOAT_EQ (lilv_node_as_float (minimum), info.start);
        EXPECT_FLOAT_EQ (lilv_node_as_float (maximum), info.end);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);
        EXPECT_EQ (lilv_port_has_property (plugin, port, toggled), info.kind == vt::ParameterKind::toggle);
        EXPECT_EQ (lilv_port_has_property (plugin, port, trigger), vt::lv2::isTrigger (control));
        EXPECT_EQ (lilv_port_has_property (plugin, port, enumeration), info.kind == vt::ParameterKind::choice);
        auto* points = lilv_port_get_scale_points (plugin, port);
        EXPECT_EQ ((int) (points == nullptr ? 0 : lilv_scale_points_size (points)), info.numChoices);
        lilv_scale_points_free (points);
    }
    lilv_node_free (toggled);
    lilv_node_free (trigger);
    lilv_node_free (enumeration);
}

// Blocks through the plug-in and through a session driven directly with the
// same values, presses and transport: the shell adds nothing, whatever the
// block sizes, so the two give the same samples.
TEST (Lv2Plugin, ProcessesAsASessionDrivenDirectly)
{
    struct Case
    {
        double sampleRate;
        std::vector<std::uint32_t> blockSizes; // taken in turn
        double seconds;
        bool inPlace; // the host gives one buffer for input and output
    };
    const Case cases[] = {
        { 44100.0, { 1 }, 0.2, false },
        { 48000.0, { 64 }, 1.5, true },
        { 96000.0, { 512, 8192 }, 1.5, false },
        { 48000.0, { 1, 7, 64, 512, 333, 2048, 13 }, 1.5, false },
    };
    constexpr float kBpm = 97.0f;
    constexpr std::uint32_t kSeed = 4242;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, blocks of " + juce::String ((int) c.blockSizes.front()) +
                      (c.blockSizes.size() > 1 ? " and more" : ""));
        const auto maxFrames = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());
        HostedLv2 hosted (c.sampleRate);
        hosted.seed = (float) kSeed;
        // Restart on play on: the transport's jump below restarts the tape in both.
        hosted.controlValue ("restartOnPlay") = 1.0f;
        hosted.activate();
        DirectSession direct (kSeed);
        direct.store.setPlainValue (vt::controlIndexOf (vt::SessionSwitch::restartOnPlay), 1.0f);
        direct.prepare (c.sampleRate);

        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        const auto total = (std::int64_t) (c.seconds * c.sampleRate);
        const auto jumpAt = total * 2 / 3;
        StereoBuffers block (maxFrames);
        std::vector<float> expected[kStereo] = { std::vector<float> (maxFrames), std::vector<float> (maxFrames) };
        std::int64_t done = 0, position = 0;
        int mismatches = 0;
        double loudest = 0.0;
        for (std::size_t blockIndex = 0; done < total; ++blockIndex)
        {
            const auto frames = (std::uint32_t) std::min<std::int64_t> (c.blockSizes[blockIndex % c.blockSizes.size()], total - done);
            for (int ch = 0; ch < kStereo; ++ch)
                for (std::uint32_t n = 0; n < frames; ++n)
                    block.in[(std::size_t) ch][n] = expected[ch][n] = noise (random);

            // The host tells the transport where it starts and where it jumps; in between it plays on.
            const auto jumps = done >= jumpAt && done - (std::int64_t) frames < jumpAt;
            if (jumps)
                position = 0;
            if (blockIndex == 0 || jumps)
                hosted.control.position (0, position, 1.0f, kBpm);

            vt::Session::MidiActions midi;
            if (std::uniform_int_distribution<int> (0, 9) (random) == 0)
            {
                const auto id = std::uniform_int_distribution<int> (0, (int) vt::kNumControls - 1) (random);
                const auto info = vt::controlInfo ((std::size_t) id);
                const auto value = std::uniform_real_distribution<float> (info.start, info.end) (random);
                hosted.controls[(std::size_t) id] = value;
                direct.store.setPlainValue ((std::size_t) id, value);
            }
            if (std::uniform_int_distribution<int> (0, 19) (random) == 0)
            {
                const auto key = std::uniform_int_distribution<int> (35, 38) (random);
                hosted.midi.midi (frames - 1, 0x92, (std::uint8_t) key, 100);
                midi.noteOn (key);
                const auto pedal = std::uniform_int_distribution<int> (0, 127) (random);
                hosted.midi.midi (0, 0xb0, vt::Session::MidiActions::kSustainController, (std::uint8_t) pedal);
                midi.controller (vt::Session::MidiActions::kSustainController, pedal);
            }

            if (c.inPlace)
            {
                float* both[] = { block.in[0].data(), block.in[1].data() };
                hosted.run (both, both, frames);
            }
            else
                hosted.run (block.inPointers, block.outPointers, frames);
            vt::Session::BlockInput input;
            input.transport = { true, true, position, (double) kBpm };
            input.midi = midi;
            direct.process (expected[0], expected[1], (int) frames, input);

            for (int ch = 0; ch < kStereo; ++ch)
            {
                const auto& got = c.inPlace ? block.in[(std::size_t) ch] : block.out[(std::size_t) ch];
                expectSameSamples (got, expected[ch], (int) frames, done, mismatches);
                for (std::uint32_t n = 0; n < frames; ++n)
                    loudest = std::max (loudest, (double) std::abs (got[n]));
            }
            done += frames;
            position += frames;
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_GT (loudest, 0.01) << "the output is not silent";
    }
}

// Bypassed by the host (its enabled port off), the plug-in passes its input
// unchanged and the session waits: enabled again, it goes on where it was, as
// a session given the blocks before and after goes on.
TEST (Lv2Plugin, BypassedPassesTheInputUnchangedAndTheTapeWaits)
{
    constexpr std::uint32_t kFrames = 256;
    HostedLv2 hosted (48000.0);
    hosted.seed = 11.0f;
    hosted.activate();
    DirectSession direct (11);
    direct.prepare (48000.0);
    StereoBuffers block (kFrames);
    std::vector<float> expected[kStereo] = { std::vector<float> (kFrames), std::vector<float> (kFrames) };
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    int mismatches = 0;
    for (int i = 0; i < 60; ++i)
    {
        const auto bypassed = i >= 20 && i < 40;
        hosted.enabled = bypassed ? 0.0f : 1.0f;
        for (int ch = 0; ch < kStereo; ++ch)
            for (std::size_t n = 0; n < kFrames; ++n)
                block.in[(std::size_t) ch][n] = expected[ch][n] = noise (random);
        hosted.run (block.inPointers, block.outPointers, kFrames);
        if (!bypassed)
            direct.process (expected[0], expected[1], (int) kFrames, {});
        for (int ch = 0; ch < kStereo; ++ch)
            expectSameSamples (block.out[(std::size_t) ch], expected[ch], (int) kFrames, i * (int) kFrames, mismatches);
    }
    EXPECT_EQ (mismatches, 0);
}

// Ardour's mixer strip shows the tape's wear: the plug-in asks for a new
// picture fifteen times a second of audio, and the picture is the wear map, a
// bar per column as high as the tape there is healthy, framed while frozen.
TEST (Lv2Plugin, DrawsTheTapesWearForTheMixerStrip)
{
    constexpr std::uint32_t kFrames = 480;
    int drawsAsked = 0;
    vt::lv2::InlineDisplayHost queue{ &drawsAsked, [] (void* count) { ++*static_cast<int*> (count); } };
    const LV2_Feature queueDraw{ vt::lv2::kInlineDisplayQueueDraw, &queue };
    HostedLv2 hosted (48000.0, true, { &queueDraw });
    const auto* display = static_cast<const vt::lv2::InlineDisplayInterface*> (
        lilv_instance_get_extension_data (hosted.instance, vt::lv2::kInlineDisplayInterface));
    ASSERT_NE (display, nullptr);
    const auto render = [&] { return display->render (lilv_instance_get_handle (hosted.instance), 150, 40); };
    const auto* fresh = render();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->width, 150);
    EXPECT_EQ (fresh->height, 40) << "as wide as a third of its width, within the height offered";
    EXPECT_EQ (fresh->stride, 150 * 4);
    const auto* firstRow = reinterpret_cast<const std::uint32_t*> (fresh->data);
    const auto healthyTop = firstRow[fresh->width / 2];
    EXPECT_EQ (std::count (firstRow, firstRow + fresh->width, healthyTop), fresh->width - 1)
        << "new tape: every bar full, bar the play head";

    hosted.controlValue ("disDepth") = 1.0f;
    hosted.controlValue ("disRate") = 1.0f;
    hosted.activate();
    StereoBuffers block (kFrames);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < 400; ++i)
    {
        for (auto& channel : block.in)
            for (auto& sample : channel)
                sample = noise (random);
        hosted.run (block.inPointers, block.outPointers, kFrames);
    }
    EXPECT_NEAR (drawsAsked, 60, 1) << "four seconds at fifteen pictures a second";

    const auto* worn = render();
    const auto* wornRow = reinterpret_cast<const std::uint32_t*> (worn->data);
    EXPECT_GT (worn->width - (int) std::count (wornRow, wornRow + worn->width, healthyTop), worn->width / 10)
        << "worn tape: bars short of the top";

    hosted.controlValue ("freeze") = 1.0f;
    hosted.run (block.inPointers, block.outPointers, kFrames);
    const auto* frozen = render();
    const auto* frozenRow = reinterpret_cast<const std::uint32_t*> (frozen->data);
    EXPECT_EQ (std::count (frozenRow, frozenRow + frozen->width, frozenRow[0]), frozen->width) << "framed while frozen";
    EXPECT_NE (frozenRow[0], healthyTop);
}

// A kept tape goes into a file beside the state, named for its content: saved
// again unchanged it is the same file, and the state restores to the same
// document. A host without state paths gets the tape inside the document.
TEST (Lv2Plugin, KeepsTheTapeInAFileOfItsOwn)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());

    HostedLv2 hosted (48000.0);
    hosted.controlValue ("loopTime") = 250.0f;
    hosted.controlValue ("mix") = 1.0f;
    hosted.activate();
    hosted.control.set (vt::lv2::kKeepTapeProperty, [] (LV2_Atom_Forge& forge) { lv2_atom_forge_bool (&forge, true); });
    StereoBuffers block (512);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < 60; ++i)
    {
        for (auto& channel : block.in)
            for (auto& sample : channel)
                sample = noise (random);
        hosted.run (block.inPointers, block.outPointers, 512);
    }

    const auto first = hosted.save (folder.getFullPathName().toStdString());
    const auto* tape = first.find (vt::lv2::kTapeKey);
    ASSERT_NE (tape, nullptr);
    EXPECT_EQ (tape->type, urids().map (LV2_ATOM__Path));
    const auto* chunk = first.find (vt::lv2::kStateKey);
    ASSERT_NE (chunk, nullptr);
    const auto inside = vt::readStateDocument (chunk->bytes.data(), chunk->bytes.size());
    ASSERT_TRUE (inside.has_value());
    EXPECT_TRUE (inside->keepTape);
    EXPECT_EQ (inside->tape, nullptr) << "the tape is in its file, not in the document";
    const auto tapeFile = folder.getChildFile (tape->bytes.data());
    ASSERT_TRUE (tapeFile.existsAsFile());
    const auto written = tapeFile.getLastModificationTime();

    // Saved again with no block between: the same tape, the same file, not written again.
    const auto second = hosted.save (folder.getFullPathName().toStdString());
    EXPECT_EQ (second.find (vt::lv2::kTapeKey)->bytes, tape->bytes);
    EXPECT_EQ (tapeFile.getLastModificationTime(), written);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    // Into a folder of its own, as Ardour makes one for each save: a link to
    // the file already kept, no second copy (after a block, below, a new
    // tape's own file).
    const auto nextFolder = folder.getChildFile ("next");
    ASSERT_TRUE (nextFolder.createDirectory());
    hosted.save (nextFolder.getFullPathName().toStdString());
    struct stat kept
    {
    }, linked{};
    ASSERT_EQ (stat (tapeFile.getFullPathName().toRawUTF8(), &kept), 0);
    ASSERT_EQ (stat (nextFolder.getChildFile (tapeFile.getFileName()).getFullPathName().toRawUTF8(), &linked), 0);
    EXPECT_EQ (linked.st_ino, kept.st_ino);
    EXPECT_EQ (kept.st_nlink, 2u);

    const auto saved = documentOf (first, folder);
    ASSERT_NE (saved.tape, nullptr);
    HostedLv2 restored (48000.0);
    EXPECT_EQ (restored.restore (first, folder.getFullPathName().toStdString()), LV2_STATE_SUCCESS);
    restored.activate();
    const auto again = documentOf (restored.save (folder.getFullPathName().toStdString()), folder);
    EXPECT_EQ (vt::writeStateDocument (again), vt::writeStateDocument (saved));

    // Without the host's state paths the document carries the tape.
    const auto withoutPaths = hosted.save();
    EXPECT_EQ (withoutPaths.find (vt::lv2::kTapeKey), nullptr);
    const auto* whole = withoutPaths.find (vt::lv2::kStateKey);
    ASSERT_NE (whole, nullptr);
    const auto wholeDocument = vt::readStateDocument (whole->bytes.data(), whole->bytes.size());
    ASSERT_TRUE (wholeDocument.has_value() && wholeDocument->tape != nullptr);
    EXPECT_TRUE (wholeDocument->tape->getStringAttribute ("data") == saved.tape->getStringAttribute ("data"));

    hosted.run (block.inPointers, block.outPointers, 512);
    const auto changed = hosted.save (nextFolder.getFullPathName().toStdString());
    EXPECT_NE (changed.find (vt::lv2::kTapeKey)->bytes, tape->bytes) << "a tape that played on is another file";
    folder.deleteRecursively();
}

// The host saves while its audio thread runs blocks, as Ardour does on every
// save: each state keeps a whole tape in its file, nothing races
// (ThreadSanitizer) and the output stays finite.
TEST (Lv2Plugin, SavesWhileBlocksRunOnAnotherThread)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    HostedLv2 hosted (48000.0);
    hosted.controlValue ("loopTime") = 300.0f;
    hosted.activate();
    hosted.control.set (vt::lv2::kKeepTapeProperty, [] (LV2_Atom_Forge& forge) { lv2_atom_forge_bool (&forge, true); });
    StereoBuffers block (256);
    hosted.run (block.inPointers, block.outPointers, 256);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, nonFinite{ 0 };
    std::thread audio (
        [&]
        {
            std::mt19937 random (8);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            while (!stop.load())
            {
                for (auto& channel : block.in)
                    for (auto& sample : channel)
                        sample = noise (random);
                hosted.run (block.inPointers, block.outPointers, 256);
                for (const auto& channel : block.out)
                    for (const auto sample : channel)
                        nonFinite += std::isfinite (sample) ? 0 : 1;
                ++blocks;
            }
        });
    for (int save = 0; save < 5; ++save)
    {
        const auto document = documentOf (hosted.save (folder.getFullPathName().toStdString()), folder);
        ASSERT_NE (document.tape, nullptr);
        EXPECT_EQ (document.tape->getIntAttribute ("samples"), 14400) << "one 300 ms loop at 48 kHz";
    }
    while (blocks.load() < 50)
        std::this_thread::yield();
    stop.store (true);
    audio.join();
    EXPECT_EQ (nonFinite.load(), 0);
    folder.deleteRecursively();
}

namespace
{
// A state the JUCE-built LV2 saved, the settings it was saved with
// (tests/fixtures/lv2/README.md) and the length of its tape.
struct JuceFixture
{
    const char* stateFile;
    std::uint32_t seed;
    std::vector<std::pair<const char*, float>> values;
    int tapeSamples;
};

// The fixture's document, read from its Turtle as the JUCE wrapper wrote it.
vt::StateDocument fixtureDocument (const juce::File& stateFile)
{
    const auto text = stateFile.loadFileAsString();
    const auto key = juce::String ("<") + vt::lv2::kJuceStateKey + "> \"";
    const auto encoded = text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock bytes;
    EXPECT_TRUE (bytes.fromBase64Encoding (encoded));
    auto document = vt::readStateDocument (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (document.has_value());
    return document ? std::move (*document) : vt::StateDocument{};
}
} // namespace

// Each state the JUCE-built LV2 saved opens with the settings, seed and tape it
// was saved with: lilv restores it as jalv and Ardour do, the plug-in saves it
// back with the same values and tape, and it plays as a session that opened
// the same document directly.
TEST (Lv2Plugin, OpensTheStatesTheJuceBuiltLv2Saved)
{
    const std::vector<JuceFixture> fixtures{
        { "jalv-state/state.ttl",
          24681357,
          { { "mix", 0.65f },
            { "loopTime", 250.0f },
            { "loopSync", 0.0f },
            { "loopDiv", 3.0f },
            { "feedback", 0.8f },
            { "freeze", 0.0f },
            { "drive", 0.35f },
            { "wow", 0.1f },
            { "flutter", 0.05f },
            { "hiss", 0.02f },
            { "tone", 6000.0f },
            { "disDepth", 0.4f },
            { "disRate", 0.25f },
            { "revMix", 0.2f },
            { "revSize", 0.5f },
            { "revDecay", 0.6f },
            { "revDamp", 0.3f },
            { "outGain", -2.5f },
            { "restartOnPlay", 1.0f } },
          12000 },
        { "ardour-session/plugins/191/state1/state.ttl",
          13579,
          { { "mix", 0.8f },
            { "loopTime", 500.0f },
            { "loopSync", 0.0f },
            { "loopDiv", 1.0f },
            { "feedback", 0.7f },
            { "freeze", 0.0f },
            { "drive", 0.5f },
            { "wow", 0.3f },
            { "flutter", 0.2f },
            { "hiss", 0.0f },
            { "tone", 5000.0f },
            { "disDepth", 0.5f },
            { "disRate", 0.1f },
            { "revMix", 0.1f },
            { "revSize", 0.4f },
            { "revDecay", 0.5f },
            { "revDamp", 0.6f },
            { "outGain", -3.0f },
            { "restartOnPlay", 0.0f } },
          24000 },
    };
    constexpr double kRate = 48000.0;

    for (const auto& fixture : fixtures)
    {
        SCOPED_TRACE (fixture.stateFile);
        const auto stateFile = juce::File (VANTOR_LV2_FIXTURES).getChildFile (fixture.stateFile);
        auto* state = lilv_state_new_from_file (lv2World().world, &urids().mapFeature, nullptr, stateFile.getFullPathName().toRawUTF8());
        ASSERT_NE (state, nullptr);
        HostedLv2 hosted (kRate);
        hosted.activate();
        lilv_state_restore (state, hosted.instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);

        const juce::TemporaryFile folderName;
        ASSERT_TRUE (folderName.getFile().createDirectory());
        const auto reopened = documentOf (hosted.save (folderName.getFile().getFullPathName().toStdString()), folderName.getFile());
        EXPECT_EQ (reopened.seed, std::optional<std::uint32_t> (fixture.seed));
        EXPECT_TRUE (reopened.keepTape);
        for (const auto& [id, value] : fixture.values)
            EXPECT_NEAR (reopened.values[*vt::findControl (id)].value_or (-999.0f), value, 1e-6f) << id;
        const auto saved = fixtureDocument (stateFile);
        ASSERT_NE (reopened.tape, nullptr);
        ASSERT_NE (saved.tape, nullptr);
        EXPECT_EQ (reopened.tape->getIntAttribute ("samples"), fixture.tapeSamples);
        EXPECT_TRUE (reopened.tape->getStringAttribute ("data") == saved.tape->getStringAttribute ("data")) << "the tapes differ";
        folderName.getFile().deleteRecursively();

        // It plays as a session that opened the fixture's document itself.
        DirectSession direct (vt::InstanceSeed::freshSeed());
        direct.session.restoreState (fixtureDocument (stateFile), direct.store);
        direct.prepare (kRate);
        StereoBuffers block (480);
        std::vector<float> expected[kStereo] = { std::vector<float> (480), std::vector<float> (480) };
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        int mismatches = 0;
        double loudest = 0.0;
        for (int i = 0; i < 100; ++i)
        {
            for (int ch = 0; ch < kStereo; ++ch)
                for (std::size_t n = 0; n < 480; ++n)
                    block.in[(std::size_t) ch][n] = expected[ch][n] = noise (random);
            hosted.run (block.inPointers, block.outPointers, 480);
            direct.process (expected[0], expected[1], 480, {});
            for (int ch = 0; ch < kStereo; ++ch)
            {
                expectSameSamples (block.out[(std::size_t) ch], expected[ch], 480, i * 480, mismatches);
                for (const auto sample : block.out[(std::size_t) ch])
                    loudest = std::max (loudest, (double) std::abs (sample));
            }
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_GT (loudest, 0.1) << "the tape plays: the input alone stays below 0.1";
    }
}

// A file set as the tape's property is decoded by the worker, never in the
// block, and reaches the tape at the next block, as the session's own loading
// puts it there; a host without a worker loads nothing.
TEST (Lv2Plugin, LoadsAFileOntoTheTapeThroughTheWorker)
{
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 480;
    const juce::TemporaryFile soundFile (".wav");
    {
        juce::AudioBuffer<float> tone (2, 24000);
        for (int n = 0; n < tone.getNumSamples(); ++n)
            tone.setSample (0, n, 0.5f * std::sin ((float) n * 0.05f)), tone.setSample (1, n, 0.5f * std::cos ((float) n * 0.03f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (soundFile.getFile()), kRate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    const auto path = soundFile.getFile().getFullPathName().toStdString();

    for (const auto offerWorker : { true, false })
    {
        SCOPED_TRACE (offerWorker ? "with a worker" : "without one");
        HostedLv2 hosted (kRate, offerWorker);
        hosted.seed = 99.0f;
        // The tape alone sounds: no dry input, no hiss.
        hosted.controlValue ("mix") = 1.0f;
        hosted.controlValue ("hiss") = 0.0f;
        hosted.activate();
        DirectSession direct (99);
        direct.store.setPlainValue (*vt::findControl ("mix"), 1.0f);
        direct.store.setPlainValue (*vt::findControl ("hiss"), 0.0f);
        direct.prepare (kRate);

        StereoBuffers block (kFrames);
        std::vector<float> expected[kStereo] = { std::vector<float> (kFrames), std::vector<float> (kFrames) };
        int mismatches = 0;
        double loudest = 0.0;
        for (int i = 0; i < 50; ++i)
        {
            if (i == 1)
                hosted.control.set (vt::lv2::kTapeFileProperty, [&path] (LV2_Atom_Forge& forge)
                                    { lv2_atom_forge_path (&forge, path.c_str(), (std::uint32_t) path.size() + 1); });
            hosted.run (block.inPointers, block.outPointers, kFrames);
            // Silence in, as the plug-in's input is.
            for (auto& channel : expected)
                std::fill (channel.begin(), channel.end(), 0.0f);
            direct.process (expected[0], expected[1], kFrames, {});
            for (int ch = 0; ch < kStereo; ++ch)
            {
                expectSameSamples (block.out[(std::size_t) ch], expected[ch], kFrames, i * kFrames, mismatches);
                for (const auto sample : block.out[(std::size_t) ch])
                    loudest = std::max (loudest, (double) std::abs (sample));
            }
            if (i == 1)
            {
                // The block that took the property ran without the file; the
                // worker runs after it, and the next block takes the tape.
                EXPECT_EQ (hosted.runWork(), offerWorker ? 1 : 0);
                if (offerWorker)
                    EXPECT_TRUE (direct.session.loadTapeFromFile (soundFile.getFile()).isEmpty());
            }
        }
        EXPECT_EQ (mismatches, 0);
        if (offerWorker)
            EXPECT_GT (loudest, 0.1) << "the file plays from the tape";
        else
            EXPECT_LT (loudest, 1e-3) << "silence in, nothing on the tape";
    }
}
