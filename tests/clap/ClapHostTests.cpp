// The CLAP bundle as a host sees it: loaded by its entry, described, its
// parameters listed and written out, its blocks processed as a session driven
// directly with a plain store (as vantor-render drives one) processes them,
// its state saved and loaded, and activated again and again while the main
// thread works beside the audio thread.

#include "ClapHost.h"
#include "ControlText.h"
#include "ParameterStore.h"
#include "Session.h"
#include "StateDocument.h"
#include "StereoBuffers.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using vt::test::bundle;
using vt::test::EventList;
using vt::test::HostedClap;
using vt::test::StereoBuffers;

namespace
{
// Channel count of the expected buffers and of the loops that compare the plug-in's output with
// the session's, matching the two-channel ports that HasStereoPortsANotePortNoLatencyAndTheTail
// checks.
constexpr int kStereo = 2;

// What happens before one block: a parameter set, a note pressed in either
// dialect, or the sustain pedal moved.
struct Change
{
    // Chooses how addTo sends a change to the plug-in and how applyTo mirrors the same change onto
    // a session driven directly.
    enum Kind
    {
        parameter,
        clapNote,
        midiNote,
        pedal
    } kind;
    int number; // the parameter id, the key or the pedal's value
    // For a parameter, the plain value sent. For either kind of note, a velocity of 0, 0.5 or 1. A
    // pedal change draws a velocity too, but addTo and applyTo read only its number.
    double value = 0.0;
};

// The count is drawn from 0 to 12, and only counts 1 to 3 give any changes, so 10 draws in 13
// leave a block empty. Reading from the one generator, in a fixed order, keeps a run repeatable
// from its seed.
std::vector<Change> randomChanges (std::mt19937& random)
{
    std::vector<Change> changes;
    const auto count = std::uniform_int_distribution<int> (0, 12) (random);
    if (count > 3)
        return changes; // most blocks change nothing
    for (int i = 0; i < count; ++i)
    {
        // Kinds 0 to 2 set a parameter, so half the changes are values. Kind 3 is a CLAP note, 4 a
        // MIDI note and 5 the pedal.
        const auto kind = std::uniform_int_distribution<int> (0, 5) (random);
        if (kind <= 2)
        {
            // The id runs over every control, and ids equal indices, as
            // ListsEveryControlAsAParameterByItsIndex checks.
            const auto id = std::uniform_int_distribution<int> (0, (int) vt::kNumControls - 1) (random);
            const auto info = vt::controlInfo ((std::size_t) id);
            // Values go up to a tenth of the span past either end. For a control from 0 to 1, they
            // are drawn from -0.1 to 1.1, so both sides must hold out-of-range values alike.
            const auto span = info.end - info.start;
            // A little past either end too, as a careless host may send.
            changes.push_back ({ Change::parameter, id,
                                 std::uniform_real_distribution<double> (info.start - 0.1 * span, info.end + 0.1 * span) (random) });
        }
        else
        {
            // Keys come only from the four numbers 35 to 38.
            const auto key = std::uniform_int_distribution<int> (35, 38) (random);
            // The velocity is 0, 0.5 or 1, so a third of the presses have velocity 0, which
            // applyTo turns into no press at all.
            const auto velocity = std::uniform_int_distribution<int> (0, 2) (random) / 2.0;
            // For the pedal, the number is a controller value drawn from 0 to 127 and the key is
            // not used.
            changes.push_back ({ kind == 3   ? Change::clapNote
                                 : kind == 4 ? Change::midiNote
                                             : Change::pedal,
                                 kind == 5 ? std::uniform_int_distribution<int> (0, 127) (random) : key, velocity });
        }
    }
    return changes;
}

// Puts one change onto the block's event list at the given sample time, in the form its kind
// names.
void addTo (EventList& events, const Change& change, std::uint32_t time)
{
    switch (change.kind)
    {
        case Change::parameter:
            events.param ((clap_id) change.number, change.value, time);
            break;
        case Change::clapNote:
            events.note ((std::int16_t) change.number, change.value, time);
            break;
        case Change::midiNote:
            // The status 0x91 is a MIDI note-on on the second channel, so this checks the
            // plug-in's MIDI dialect as well as its CLAP one. The velocity is scaled to 0..127 and
            // rounded by lround, so 0.5 becomes 63.5 and then 64, and 0 stays 0, which MIDI treats
            // as a release.
            events.midi (0x91, (std::uint8_t) change.number, (std::uint8_t) std::lround (change.value * 127.0), time);
            break;
        case Change::pedal:
            // The status 0xb3 is a control change on the fourth MIDI channel, carrying the sustain
            // controller and the drawn value.
            events.midi (0xb3, (std::uint8_t) vt::Session::MidiActions::kSustainController, (std::uint8_t) change.number, time);
            break;
    }
}

// The same changes taken by a session driven directly: values into its
// store, presses into the block's MIDI.
void applyTo (vt::PlainParameterStore& store, vt::Session::MidiActions& midi, const Change& change)
{
    // Parameter values are narrowed to float and written into the store as drawn, with no clamping
    // here. Both note dialects become the same noteOn by key.
    switch (change.kind)
    {
        case Change::parameter:
            store.setPlainValue ((std::size_t) change.number, (float) change.value, false);
            break;
        case Change::clapNote:
        case Change::midiNote:
            // A velocity that rounds to 0 presses nothing, matching the MIDI rule that a note-on
            // at velocity 0 is a release. With the velocities drawn here, that is only velocity 0.
            if (std::lround (change.value * 127.0) > 0)
                midi.noteOn (change.number);
            break;
        case Change::pedal:
            midi.controller (vt::Session::MidiActions::kSustainController, change.number);
            break;
    }
}

// A transport that plays at a tempo from a position, as a host's timeline gives it.
clap_event_transport_t transportAt (std::int64_t position, double sampleRate, double bpm)
{
    // Zero-initialised, so every field and flag not set below is zero.
    clap_event_transport_t transport{};
    // Header: the event's own size, time 0, the core event space, the transport type and no flags.
    transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    // Only tempo and the seconds timeline are marked as present, with the transport playing; no
    // beat timeline is given.
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = bpm;
    // The song position is in CLAP's fixed-point seconds. For example, 24000 frames at 48000 Hz is
    // 0.5 s, sent as 0.5 times CLAP_SECTIME_FACTOR, rounded to an integer.
    transport.song_pos_seconds = std::llround ((double) position / sampleRate * (double) CLAP_SECTIME_FACTOR);
    return transport;
}

// Asks the plug-in's params extension for a value's display text. A false return records a failure
// but still returns whatever was in the buffer.
std::string text (const HostedClap& hosted, clap_id id, double value)
{
    // Zeroed, so a buffer the plug-in never writes reads back as an empty string.
    char display[CLAP_NAME_SIZE]{};
    EXPECT_TRUE (
        hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).value_to_text (hosted.plugin, id, value, display, sizeof (display)));
    return display;
}

// Reads a named file from the VANTOR_STATE_FIXTURES folder into bytes. If the read fails, a
// failure is recorded and the block stays empty, so the result is an empty vector.
std::vector<char> fixture (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (VANTOR_STATE_FIXTURES).getChildFile (name).loadFileAsData (bytes));
    return { static_cast<const char*> (bytes.getData()), static_cast<const char*> (bytes.getData()) + bytes.getSize() };
}
} // namespace

TEST (ClapBundle, OffersOneEffectByItsEntry)
{
    ASSERT_NE (bundle().handle, nullptr) << dlerror();
    ASSERT_NE (bundle().factory, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (bundle().entry->clap_version));
    // No preset-discovery factory is offered.
    EXPECT_EQ (bundle().entry->get_factory ("clap.preset-discovery-factory"), nullptr);

    const auto& factory = *bundle().factory;
    ASSERT_EQ (factory.get_plugin_count (&factory), 1u);
    // Index 1 is past the only plug-in, so no descriptor comes back.
    EXPECT_EQ (factory.get_plugin_descriptor (&factory, 1), nullptr);
    const auto& descriptor = *factory.get_plugin_descriptor (&factory, 0);
    EXPECT_STREQ (descriptor.id, "audio.vantor.vantor");
    EXPECT_STREQ (descriptor.name, "Vantor");
    EXPECT_STREQ (descriptor.vendor, "Vantor Audio");
    EXPECT_STREQ (descriptor.url, "https://vantor.audio");
    EXPECT_STREQ (descriptor.version, VANTOR_VERSION);
    std::vector<std::string> features;
    // The features array ends at a null pointer.
    for (auto** feature = descriptor.features; *feature != nullptr; ++feature)
        features.emplace_back (*feature);
    EXPECT_EQ (features, (std::vector<std::string>{ "audio-effect", "delay", "reverb", "stereo" }));

    const clap_host_t* noHost = nullptr;
    // A null host is refused. HostedClap supplies a host, so its plug-in is created.
    EXPECT_EQ (factory.create_plugin (&factory, noHost, "audio.vantor.vantor"), nullptr);
    HostedClap hosted;
    EXPECT_NE (hosted.plugin, nullptr);
}

TEST (ClapPlugin, HasStereoPortsANotePortNoLatencyAndTheTail)
{
    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    const auto& audioPorts = hosted.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    // The same checks run for the input side, then the output side.
    for (const auto isInput : { true, false })
    {
        ASSERT_EQ (audioPorts.count (hosted.plugin, isInput), 1u);
        clap_audio_port_info_t port{};
        ASSERT_TRUE (audioPorts.get (hosted.plugin, 0, isInput, &port));
        EXPECT_EQ (port.channel_count, 2u);
        EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (port.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // Index 1 is past the only port on each side.
        EXPECT_FALSE (audioPorts.get (hosted.plugin, 1, isInput, &port));
    }

    const auto& notePorts = hosted.extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ (notePorts.count (hosted.plugin, false), 0u);
    ASSERT_EQ (notePorts.count (hosted.plugin, true), 1u);
    clap_note_port_info_t notes{};
    ASSERT_TRUE (notePorts.get (hosted.plugin, 0, true, &notes));
    // Both dialects are accepted, which is why randomChanges sends notes in each.
    EXPECT_EQ (notes.supported_dialects, (std::uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));

    EXPECT_EQ (hosted.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY).get (hosted.plugin), 0u);
    const auto& render = hosted.extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    EXPECT_FALSE (render.has_hard_realtime_requirement (hosted.plugin));
    EXPECT_TRUE (render.set (hosted.plugin, CLAP_RENDER_OFFLINE));
    // The tail is the session's, at the plug-in's settings: finite while the
    // loop fades, endless (INT32_MAX or more) at a feedback of 1.
    const auto& tail = hosted.extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    // At each rate, the plug-in's tail is compared with a reference session built fresh at the
    // default seed, read from a store that holds only defaults.
    for (const auto rate : { 44100.0, 96000.0 })
    {
        ASSERT_TRUE (hosted.activate (rate, 512));
        const juce::CriticalSection blockLock;
        vt::PlainParameterStore store;
        vt::Session session (blockLock, vt::Xorshift32::kSeed);
        vt::Session::BlockInput firstGuess;
        // The block input is filled from the store's values before prepare takes it.
        vt::readControls (store, firstGuess);
        session.prepare (rate, true, firstGuess);
        // The tail is counted in frames: the session's seconds times the rate, rounded. A tail of
        // 2.5 s at 44100 Hz, for example, would be 110250 frames.
        const auto expected = std::llround (session.tailSeconds (store) * rate);
        EXPECT_GT (expected, std::llround (rate));
        EXPECT_EQ ((long long) tail.get (hosted.plugin), expected);
        hosted.deactivate();
    }
    EventList endless;
    // Feedback is set to 1, its looping-forever value, while the plug-in is inactive, so it can
    // only arrive through flush.
    endless.param ((clap_id) *vt::findControl ("feedback"), 1.0);
    // An output queue whose try_push refuses every event, as flush here has nothing to send.
    static const clap_output_events_t noOutput{ nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return false; } };
    hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).flush (hosted.plugin, endless.input(), &noOutput);
    ASSERT_TRUE (hosted.activate (48000.0, 512));
    // A tail of INT32_MAX or more is how the plug-in reports an endless tail here.
    EXPECT_GE (tail.get (hosted.plugin), (std::uint32_t) std::numeric_limits<std::int32_t>::max());
    hosted.deactivate();
}

// A parameter that moves the tail has the host told, on its main thread; one
// that leaves it where it was, or a block without events, tells it nothing.
TEST (ClapPlugin, TellsTheHostWhenTheTailMoves)
{
    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    // Blocks of 64 frames.
    ASSERT_TRUE (hosted.activate (48000.0, 64));
    const auto& tail = hosted.extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    const auto before = tail.get (hosted.plugin);

    StereoBuffers block (64);
    // Processes one block, then makes the main-thread call once any callback has been requested.
    // The request counter is cumulative, so after the first request the call follows every block.
    const auto run = [&] (const EventList& events)
    {
        hosted.process (block.inPointers, block.outPointers, 64, events);
        if (hosted.callbackRequests.load() > 0)
            hosted.plugin->on_main_thread (hosted.plugin);
    };
    // An empty block requests no callback.
    run ({});
    EXPECT_EQ (hosted.callbackRequests.load(), 0);

    EventList shorter;
    shorter.param ((clap_id) *vt::findControl ("feedback"), 0.5);
    run (shorter);
    EXPECT_EQ (hosted.callbackRequests.load(), 1);
    // Exactly one tail change is reported, on the main thread.
    EXPECT_EQ (hosted.tailChanges.load(), 1);
    EXPECT_LT (tail.get (hosted.plugin), before);

    // The later runs still make the main-thread call after each block, yet the count of tail
    // changes stays 1, so the call alone reports nothing.
    run (shorter);
    EventList mixOnly;
    mixOnly.param ((clap_id) *vt::findControl ("mix"), 0.3);
    run (mixOnly);
    EXPECT_EQ (hosted.tailChanges.load(), 1) << "neither the same feedback again nor the mix moves the tail";
}

TEST (ClapPlugin, ListsEveryControlAsAParameterByItsIndex)
{
    // The editor's section each control sits in, by index.
    const char* const modules[] = { "Loop",  "Loop",  "Loop",  "Loop",   "Loop",           "Loop",           "Tape",
                                    "Tape",  "Tape",  "Tape",  "Tape",   "Disintegration", "Disintegration", "Space",
                                    "Space", "Space", "Space", "Master", "Disintegration", "Disintegration", "Master" };
    // Adding a control without giving it a module here fails to compile.
    static_assert (std::size (modules) == vt::kNumControls);

    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    const auto& params = hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_EQ (params.count (hosted.plugin), vt::kNumControls);
    for (std::uint32_t index = 0; index < vt::kNumControls; ++index)
    {
        const auto control = vt::controlInfo (index);
        SCOPED_TRACE (control.id);
        clap_param_info_t info{};
        ASSERT_TRUE (params.get_info (hosted.plugin, index, &info));
        // Each parameter's id equals its index.
        EXPECT_EQ (info.id, index);
        EXPECT_STREQ (info.name, control.name);
        EXPECT_STREQ (info.module, modules[index]);
        EXPECT_EQ (info.min_value, control.start);
        EXPECT_EQ (info.max_value, control.end);
        // The default reported is what heldValue makes of the control's default, and the current
        // value reads the same before anything is changed.
        EXPECT_EQ (info.default_value, vt::heldValue (control, control.defaultValue));
        EXPECT_EQ (hosted.value (info.id), info.default_value);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // Every kind other than continuous is marked stepped; only choice controls carry the enum
        // flag.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, control.kind != vt::ParameterKind::continuous);
        EXPECT_EQ ((info.flags & kClapParamIsEnum) != 0, control.kind == vt::ParameterKind::choice);
    }
    clap_param_info_t beyond{};
    // An index one past the end is refused for both info and value.
    EXPECT_FALSE (params.get_info (hosted.plugin, vt::kNumControls, &beyond));
    double value = 0.0;
    EXPECT_FALSE (params.get_value (hosted.plugin, vt::kNumControls, &value));
}

TEST (ClapPlugin, WritesEachValueAsItsValueBoxAndReadsTheTextBack)
{
    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    const auto& params = hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    // Each control is sampled at 1001 evenly spaced points, from start to end inclusive.
    constexpr int kSteps = 1000;
    for (std::uint32_t id = 0; id < vt::kNumControls; ++id)
    {
        const auto control = vt::controlInfo (id);
        SCOPED_TRACE (control.id);
        int mismatches = 0;
        for (int step = 0; step <= kSteps; ++step)
        {
            // For a control from 0 to 1, step 250 gives 0.25.
            const auto value = control.start + (control.end - control.start) * (double) step / kSteps;
            const auto shown = text (hosted, id, value);
            double typed = -1.0;
            const auto read = params.text_to_value (hosted.plugin, id, shown.c_str(), &typed);
            const auto held = vt::heldValue (control, (float) value);
            // A point fails when its text differs from the editor's value box, the text does not
            // parse, or the parsed value is not exactly the held value. Every failure is counted,
            // but only the first three are reported.
            if ((shown != vt::valueBoxText (id, (float) value).toStdString() || !read || typed != held) && ++mismatches <= 3)
                ADD_FAILURE() << value << " shows as \"" << shown << "\" and reads back "
                              << (read ? std::to_string (typed) : "as no value");
        }
        EXPECT_EQ (mismatches, 0);
        double untouched = -1.0;
        // Text that is not a value is refused, and the output stays at its sentinel of -1.
        EXPECT_FALSE (params.text_to_value (hosted.plugin, id, "loud", &untouched));
        EXPECT_EQ (untouched, -1.0);
    }
    // Typed past the range, a value is held at its end.
    double typed = 0.0;
    // Typed in seconds, 99 s goes past loopTime's range and comes back held at 16000, its end.
    ASSERT_TRUE (params.text_to_value (hosted.plugin, (clap_id) *vt::findControl ("loopTime"), "99 s", &typed));
    EXPECT_EQ (typed, 16000.0);
}

// Blocks through the plug-in and through a session driven directly with a
// plain store, with the same values, presses and transport: the shell adds
// nothing, so the two give the same samples.
TEST (ClapPlugin, ProcessesAsASessionDrivenDirectly)
{
    struct Case
    {
        double sampleRate;
        std::vector<std::uint32_t> blockSizes; // taken in turn
        double seconds;
        bool reset; // the host resets the plug-in before the first block
    };
    // One-frame blocks; fixed blocks of 64; blocks of 512 with a reset; and a cycle of odd and
    // large sizes, up to 2048.
    const Case cases[] = {
        { 44100.0, { 1 }, 0.3, false },
        { 48000.0, { 64 }, 1.5, false },
        { 96000.0, { 512 }, 1.5, true },
        { 48000.0, { 1, 7, 64, 512, 333, 2048, 13 }, 1.5, false },
    };
    constexpr double kBpm = 97.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, blocks of " + juce::String ((int) c.blockSizes.front()) +
                      (c.blockSizes.size() > 1 ? " and more" : ""));
        // Activating at the largest size in the cycle means no block exceeds the maximum frame
        // count.
        const auto maxFrames = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());
        HostedClap hosted;
        ASSERT_NE (hosted.plugin, nullptr);
        ASSERT_TRUE (hosted.activate (c.sampleRate, maxFrames));
        ASSERT_TRUE (hosted.plugin->start_processing (hosted.plugin));

        // The reference plays at the plug-in's own seed, which a new instance draws afresh.
        const auto saved = hosted.saveState();
        const auto hostedState = vt::readStateDocument (saved.data(), saved.size());
        ASSERT_TRUE (hostedState.has_value() && hostedState->seed.has_value());
        const juce::CriticalSection blockLock;
        vt::PlainParameterStore store;
        vt::Session session (blockLock, *hostedState->seed);
        vt::Session::BlockInput firstGuess;
        vt::readControls (store, firstGuess);
        session.prepare (c.sampleRate, false, firstGuess);
        // Both sides are reset: the plug-in by the host call, and the session by restart, fed its
        // current controls.
        if (c.reset)
        {
            hosted.plugin->reset (hosted.plugin);
            vt::Session::BlockInput input;
            vt::readControls (store, input);
            session.restart (input);
        }

        // A fixed seed makes the noise and the changes repeat from run to run.
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        // At 48000 Hz over 1.5 s, this is 72000 frames, so jumpAt is 48000.
        const auto total = (std::int64_t) (c.seconds * c.sampleRate);
        // The host jumps back once, two thirds in, so a restart on play can happen.
        const auto jumpAt = total * 2 / 3;
        StereoBuffers block (maxFrames);
        std::vector<float> expected[kStereo] = { std::vector<float> (maxFrames), std::vector<float> (maxFrames) };
        std::int64_t done = 0, position = 0;
        int mismatches = 0, nonFinite = 0;
        double loudest = 0.0;
        for (std::size_t blockIndex = 0; done < total; ++blockIndex)
        {
            // Block sizes are taken in turn, and the last block is cut to what remains.
            const auto frames = (std::uint32_t) std::min<std::int64_t> (c.blockSizes[blockIndex % c.blockSizes.size()], total - done);
            for (int ch = 0; ch < kStereo; ++ch)
                for (std::uint32_t n = 0; n < frames; ++n)
                    block.in[(std::size_t) ch][n] = expected[ch][n] = noise (random);
            // Only the block that crosses jumpAt matches. With blocks of 64 at 48000 Hz, that is
            // the block starting at frame 48000, which then plays from position 0.
            if (done >= jumpAt && done - (std::int64_t) frames < jumpAt)
                position = 0;

            EventList events;
            vt::Session::MidiActions midi;
            // Each change is sent to the plug-in at the block's last frame, while the reference
            // takes it into its store before its whole block.
            for (const auto& change : randomChanges (random))
            {
                addTo (events, change, frames - 1);
                applyTo (store, midi, change);
            }
            const auto transport = transportAt (position, c.sampleRate, kBpm);
            // Every block must return CONTINUE; a tail or sleep status would fail the comparison.
            ASSERT_EQ (hosted.process (block.inPointers, block.outPointers, frames, events, &transport), CLAP_PROCESS_CONTINUE);

            vt::Session::BlockInput input;
            vt::readControls (store, input);
            // The reference plays at the same position and tempo that the CLAP transport carries.
            input.transport = { true, true, position, kBpm };
            input.midi = midi;
            {
                // Denormals are flushed while the reference runs, so tiny values cannot make its
                // samples differ from the plug-in's.
                const juce::ScopedNoDenormals noDenormals;
                session.process (expected[0].data(), expected[1].data(), (int) frames, input);
            }

            for (int ch = 0; ch < kStereo; ++ch)
                for (std::uint32_t n = 0; n < frames; ++n)
                {
                    const auto sample = block.out[(std::size_t) ch][n];
                    nonFinite += std::isfinite (sample) ? 0 : 1;
                    loudest = std::max (loudest, (double) std::abs (sample));
                    // Samples are compared exactly, with no tolerance. Only the first three
                    // differences are reported, but all are counted.
                    if (sample != expected[ch][n] && ++mismatches <= 3)
                        ADD_FAILURE() << "sample " << done + n << " of channel " << ch << ": " << sample << " where the session gives "
                                      << expected[ch][n];
                }
            done += frames;
            position += frames;
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (nonFinite, 0);
        // Two silent outputs would match, so some output must be louder than 0.01.
        EXPECT_GT (loudest, 0.01) << "the output is not silent";
        // Processing stops before the instance is destroyed, at the end of the loop's body.
        hosted.plugin->stop_processing (hosted.plugin);
    }
}

TEST (ClapPlugin, SavesWhatItLoadsByteForByte)
{
    HostedClap first;
    ASSERT_NE (first.plugin, nullptr);
    EventList changes;
    changes.param ((clap_id) *vt::findControl ("mix"), 0.8123);
    changes.param ((clap_id) *vt::findControl ("loopDiv"), 4.0);
    changes.param ((clap_id) *vt::findControl ("restartOnPlay"), 1.0);
    // This refuses every event, like the queue used in the tail test.
    static const clap_output_events_t noOutput{ nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return false; } };
    first.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).flush (first.plugin, changes.input(), &noOutput);
    // Index 0 is the mix control. The value is held after a flush even though no block has run.
    EXPECT_EQ (first.value ((clap_id) *vt::findControl ("mix")), vt::heldValue (vt::controlInfo (0), 0.8123f)) << "flushed off a block";
    const auto saved = first.saveState();
    ASSERT_FALSE (saved.empty());

    HostedClap second;
    ASSERT_NE (second.plugin, nullptr);
    ASSERT_TRUE (second.loadState (saved));
    // One load triggers exactly one rescan of the values.
    EXPECT_EQ (second.valueRescans.load(), 1) << "the host hears the values changed";
    for (clap_id id = 0; id < vt::kNumControls; ++id)
        EXPECT_EQ (second.value (id), first.value (id)) << vt::controlInfo (id).id;
    // The state saved after the load is byte for byte the one that was loaded.
    EXPECT_EQ (second.saveState(), saved);

    // Bytes that are no state change nothing.
    const std::vector<char> damaged (saved.begin(), saved.begin() + (std::ptrdiff_t) saved.size() / 2);
    for (const auto& bytes : { damaged, std::vector<char>{} })
    {
        EXPECT_FALSE (second.loadState (bytes));
        // After a failed load, the saved state is unchanged.
        EXPECT_EQ (second.saveState(), saved);
    }
}

// A state kept with its tape, as the plug-in saved it in another format,
// loads into the CLAP and saves as the session's own document of it does.
TEST (ClapPlugin, StateIsTheSessionsDocument)
{
    const auto bytes = fixture ("kept-tape-48k.state");
    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    ASSERT_TRUE (hosted.loadState (bytes));
    ASSERT_TRUE (hosted.activate (48000.0, 512));

    const juce::CriticalSection blockLock;
    vt::PlainParameterStore store;
    // The fixture's seed replaces whichever each session starts with.
    vt::Session session (blockLock, vt::InstanceSeed::freshSeed());
    auto document = vt::readStateDocument (bytes.data(), bytes.size());
    ASSERT_TRUE (document.has_value());
    session.restoreState (std::move (*document), store);
    vt::Session::BlockInput firstGuess;
    vt::readControls (store, firstGuess);
    // The session is prepared at 48000 Hz, as the plug-in was activated, before its state is
    // captured.
    session.prepare (48000.0, false, firstGuess);
    const auto expected = vt::writeStateDocument (session.captureState (store));

    const auto saved = hosted.saveState();
    EXPECT_EQ (juce::MemoryBlock (saved.data(), saved.size()), expected);
    HostedClap again;
    ASSERT_TRUE (again.loadState (saved));
    ASSERT_TRUE (again.activate (48000.0, 512));
    // A second round trip, through a new instance, gives the same bytes.
    EXPECT_EQ (again.saveState(), saved);
}

// Activated again and again at other rates and block sizes, each time with a
// new audio thread, while the main thread reads values, writes texts and saves
// and loads states that keep the tape: nothing leaks (AddressSanitizer) and
// nothing races (ThreadSanitizer), and the output stays finite.
TEST (ClapPlugin, RunsBesideTheMainThroughActivationCycles)
{
    const auto keptTape = fixture ("kept-tape-48k.state");
    struct Cycle
    {
        double sampleRate;
        std::uint32_t blockSize;
    };
    // The rates and block sizes change from cycle to cycle, down to blocks of a single frame.
    const Cycle cycles[] = { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 1 }, { 48000.0, 64 }, { 44100.0, 512 } };

    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    // The state, with its tape, is loaded once, before the first activation.
    ASSERT_TRUE (hosted.loadState (keptTape));
    for (const auto& cycle : cycles)
    {
        SCOPED_TRACE (juce::String (cycle.sampleRate) + " Hz, blocks of " + juce::String ((int) cycle.blockSize));
        ASSERT_TRUE (hosted.activate (cycle.sampleRate, cycle.blockSize));
        // The stop flag and the counters are shared between the two threads, so they are atomics.
        std::atomic<bool> stop{ false };
        std::atomic<int> blocks{ 0 }, nonFinite{ 0 };
        std::thread audio (
            [&]
            {
                // Processing starts and stops on the audio thread itself, inside each activation.
                hosted.plugin->start_processing (hosted.plugin);
                StereoBuffers block (cycle.blockSize);
                // Each cycle's audio thread starts again from seed 99, so its noise and changes
                // repeat from cycle to cycle.
                std::mt19937 random (99);
                std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
                while (!stop.load())
                {
                    for (auto& channel : block.in)
                        for (auto& sample : channel)
                            sample = noise (random);
                    EventList events;
                    for (const auto& change : randomChanges (random))
                        addTo (events, change, 0);
                    hosted.process (block.inPointers, block.outPointers, cycle.blockSize, events);
                    for (const auto& channel : block.out)
                        for (const auto sample : channel)
                            nonFinite += std::isfinite (sample) ? 0 : 1;
                    ++blocks;
                }
                hosted.plugin->stop_processing (hosted.plugin);
            });
        // While audio runs, the main thread makes three rounds of reading values, writing them as
        // text, and saving then loading the state.
        for (int round = 0; round < 3; ++round)
        {
            for (clap_id id = 0; id < vt::kNumControls; ++id)
                EXPECT_FALSE (text (hosted, id, hosted.value (id)).empty());
            const auto saved = hosted.saveState();
            EXPECT_TRUE (hosted.loadState (saved));
        }
        // The main thread waits for at least 50 blocks, so every cycle runs audio even if its own
        // rounds finish first.
        while (blocks.load() < 50)
            std::this_thread::yield();
        // The audio thread is stopped and joined, and so has stopped processing, before deactivate
        // is called.
        stop.store (true);
        audio.join();
        EXPECT_EQ (nonFinite.load(), 0);
        hosted.deactivate();
    }
}
