#include "HostSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace vt::test;
using MidiActions = vt::Session::MidiActions;

// The processor as a DAW session plays it: Heal and Clear Loop from their
// switches and from MIDI, the sustain pedal, Restart on play with the host's
// transport, and the seed.
namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// Stereo noise that carries on from block to block.
class NoiseSource
{
public:
    explicit NoiseSource (juce::int64 seed) : random (seed) {}

    juce::AudioBuffer<float> next (int length = kBlock)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < length; ++n)
                buffer.setSample (c, n, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        return buffer;
    }

private:
    juce::Random random;
};

void process (VantorProcessor& p, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& events = {})
{
    auto midi = events;
    p.processBlock (buffer, midi);
}

std::vector<float> left (const juce::AudioBuffer<float>& buffer)
{
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// Everything that draws from the generator or carries state from block to block.
void makeEverythingActive (VantorProcessor& p)
{
    for (const auto& [id, value] : { std::pair{ "disRate", 1.0f },
                                     { "disDepth", 1.0f },
                                     { "hiss", 0.6f },
                                     { "wow", 0.8f },
                                     { "flutter", 0.6f },
                                     { "loopTime", 300.0f } })
        setPlainValue (p, id, value);
}

// The record head restarts at 0 on a restart and on a Clear, and otherwise
// runs on; within the first 20 s it has not wrapped.
bool headWentBack (const VantorProcessor& p, int indexBefore, int numSamples)
{
    return p.session().getEngine().getTapeLoop().getWriteIndex() != indexBefore + numSamples;
}
} // namespace

TEST (Seed, EveryNewInstanceDrawsItsOwnAndZeroMeansTheDefault)
{
    // A seed fixed at build time, or one taken from a clock, gives instances
    // made together the same seed.
    std::vector<std::uint32_t> seeds;
    for (int i = 0; i < 8; ++i)
        seeds.push_back (VantorProcessor().session().getSeed());
    std::sort (seeds.begin(), seeds.end());
    EXPECT_EQ (std::adjacent_find (seeds.begin(), seeds.end()), seeds.end()) << "two new instances drew one seed";
    EXPECT_NE (seeds.front(), 0u);

    // A shell that asks for the default seed gets it, as the renderer does.
    const juce::CriticalSection blockLock;
    EXPECT_EQ (vt::Session (blockLock, vt::Xorshift32::kSeed).getSeed(), vt::Xorshift32::kSeed);

    VantorProcessor p;
    p.session().setSeed (12345u);
    EXPECT_EQ (p.session().getSeed(), 12345u);
    p.session().setSeed (0u);
    EXPECT_EQ (p.session().getSeed(), vt::Xorshift32::kSeed);
}

TEST (Seed, SameSeedSameSoundOtherSeedOtherSound)
{
    const auto render = [] (std::optional<std::uint32_t> seed, std::uint32_t* seedUsed = nullptr)
    {
        VantorProcessor p;
        makeEverythingActive (p);
        if (seed)
            p.session().setSeed (*seed);
        if (seedUsed != nullptr)
            *seedUsed = p.session().getSeed();
        p.prepareToPlay (kRate, kBlock);
        NoiseSource noise (5);
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            auto buffer = noise.next();
            process (p, buffer);
            const auto samples = left (buffer);
            out.insert (out.end(), samples.begin(), samples.end());
        }
        return out;
    };
    // A new instance sounds as its seed says.
    std::uint32_t drawnSeed = 0;
    const auto asMade = render (std::nullopt, &drawnSeed);
    EXPECT_EQ (render (drawnSeed), asMade);
    EXPECT_EQ (render (777u), render (777u));
    EXPECT_NE (render (777u), render (vt::Xorshift32::kSeed));
}

TEST (Seed, KeptInTheStateAndAStateWithoutOneKeepsTheCurrentSeed)
{
    VantorProcessor source;
    source.session().setSeed (4000000000u);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    VantorProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (target.session().getSeed(), 4000000000u);

    // A state without a seed, or with one that is no 32-bit number, keeps the
    // current seed: the one a new instance drew, or the one a track was given.
    for (const auto* seedAttribute : { "", " seed=\"4294967296\"", " seed=\"-5\"", " seed=\"12x\"" })
    {
        SCOPED_TRACE (seedAttribute);
        const auto old = stateEnvelope (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS") + seedAttribute +
                                        "><PARAM id=\"feedback\" value=\"0.5\"/></PARAMS>");
        VantorProcessor fresh;
        const auto drawn = fresh.session().getSeed();
        fresh.setStateInformation (old.getData(), (int) old.getSize());
        EXPECT_EQ (fresh.session().getSeed(), drawn);
        target.session().setSeed (99u);
        target.setStateInformation (old.getData(), (int) old.getSize());
        EXPECT_EQ (target.session().getSeed(), 99u);
    }
}

TEST (SessionSwitches, AStateWrittenBeforeTheyExistedLoadsAsBefore)
{
    // A state blob as the processor wrote it with its 18 parameters only.
    const juce::String written =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"loopTime\" value=\"750.0\"/>"
        "<PARAM id=\"loopSync\" value=\"0.0\"/><PARAM id=\"loopDiv\" value=\"3.0\"/><PARAM id=\"feedback\" value=\"1.0\"/>"
        "<PARAM id=\"freeze\" value=\"1.0\"/><PARAM id=\"drive\" value=\"0.400000005960464\"/><PARAM id=\"wow\" value=\"0.0\"/>"
        "<PARAM id=\"flutter\" value=\"0.5\"/><PARAM id=\"hiss\" value=\"0.0\"/><PARAM id=\"tone\" value=\"3000.0\"/>"
        "<PARAM id=\"disDepth\" value=\"0.699999988079071\"/><PARAM id=\"disRate\" value=\"0.200000002980232\"/>"
        "<PARAM id=\"revMix\" value=\"0.100000001490116\"/><PARAM id=\"revSize\" value=\"0.300000011920929\"/>"
        "<PARAM id=\"revDecay\" value=\"0.5\"/><PARAM id=\"revDamp\" value=\"0.899999976158142\"/>"
        "<PARAM id=\"outGain\" value=\"-3.5\"/></PARAMS>";
    const std::pair<const char*, float> expected[] = {
        { "mix", 0.25f },     { "loopTime", 750.0f }, { "loopSync", 0.0f }, { "loopDiv", 3.0f },       { "feedback", 1.0f },
        { "freeze", 1.0f },   { "drive", 0.4f },      { "wow", 0.0f },      { "flutter", 0.5f },       { "hiss", 0.0f },
        { "tone", 3000.0f },  { "disDepth", 0.7f },   { "disRate", 0.2f },  { "revMix", 0.1f },        { "revSize", 0.3f },
        { "revDecay", 0.5f }, { "revDamp", 0.9f },    { "outGain", -3.5f }, { "restartOnPlay", 1.0f }, { "heal", 0.0f },
    };

    VantorProcessor p;
    setPlainValue (p, "restartOnPlay", 1.0f); // a parameter the state does not name keeps its value
    const auto seedAsMade = p.session().getSeed();
    const auto blob = stateEnvelope (written);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (id)->load(), value) << id;
    EXPECT_EQ (p.session().getSeed(), seedAsMade);
}

TEST (Restart, ReturnsToThePreparedStateWithTheOutputAtItsSettings)
{
    // One processor has played for seconds (loop full, tape worn, generator,
    // phases and reverb moved on), the other was just prepared; after a
    // restart both give the same samples.
    VantorProcessor played, fresh;
    for (auto* p : { &played, &fresh })
    {
        makeEverythingActive (*p);
        p->session().setSeed (31337u);
        p->prepareToPlay (kRate, kBlock);
    }
    NoiseSource before (1);
    for (int b = 0; b < 200; ++b)
    {
        auto buffer = before.next();
        process (played, buffer);
    }

    played.restart();
    fresh.restart();
    NoiseSource after (2);
    for (int b = 0; b < 100; ++b)
    {
        auto a = after.next();
        auto c = a;
        process (played, a);
        process (fresh, c);
        ASSERT_EQ (left (a), left (c)) << "block " << b;
    }
}

TEST (Restart, StartsAtTheLevelsAskedForWhereAPreparedProcessorFadesIn)
{
    // Dry only at unity gain: the output is the limiter's tanh of the input.
    VantorProcessor restarted, prepared;
    for (auto* p : { &restarted, &prepared })
    {
        setPlainValue (*p, "mix", 0.0f);
        p->prepareToPlay (kRate, kBlock);
    }
    restarted.restart();

    for (auto* p : { &restarted, &prepared })
    {
        juce::AudioBuffer<float> pluck (2, kBlock);
        pluck.clear();
        pluck.setSample (0, 0, 0.5f);
        process (*p, pluck);
        if (p == &restarted)
            EXPECT_NEAR (pluck.getSample (0, 0), std::tanh (0.5f), 1e-6f);
        else // one step of the 50 ms glide up from silence
            EXPECT_LT (pluck.getSample (0, 0), 0.001f);
    }
}

TEST (SessionSwitches, HealAndClearActOnTheEdgeFromOffToOnOnly)
{
    // The switch's value at each block's start, and the blocks that act.
    struct Case
    {
        const char* id;
        std::vector<float> values;
        std::vector<bool> acts;
    };
    const Case cases[] = {
        { "heal", { 0, 1, 1, 1, 0, 1, 0 }, { false, true, false, false, false, true, false } },
        { "clearLoop", { 0, 1, 1, 1, 0, 1, 0 }, { false, true, false, false, false, true, false } },
        { "clearLoop", { 1, 0, 0 }, { true, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        VantorProcessor p;
        makeEverythingActive (p);
        p.prepareToPlay (kRate, kBlock);
        NoiseSource noise (3);
        for (int b = 0; b < 40; ++b) // the tape wears and fills
        {
            auto buffer = noise.next();
            process (p, buffer);
        }
        for (size_t b = 0; b < c.values.size(); ++b)
        {
            setPlainValue (p, c.id, c.values[b]);
            const auto ageBefore = p.session().getEngine().getTapeWear().getAge();
            const auto indexBefore = p.session().getEngine().getTapeLoop().getWriteIndex();
            auto buffer = noise.next();
            process (p, buffer);
            const auto acted = juce::String (c.id) == "heal" ? p.session().getEngine().getTapeWear().getAge() < ageBefore
                                                             : headWentBack (p, indexBefore, kBlock);
            EXPECT_EQ (acted, c.acts[b]) << "block " << b;
        }
    }
}

TEST (Midi, NotesPressHealAndClearAndThePedalHoldsFreeze)
{
    struct Event
    {
        juce::MidiMessage message;
        bool heals, clears, frozen;
    };
    const Event events[] = {
        { juce::MidiMessage::noteOn (1, MidiActions::kHealNote, 0.8f), true, false, false },
        { juce::MidiMessage::noteOn (10, MidiActions::kClearNote, 0.1f), false, true, false },
        { juce::MidiMessage::noteOff (1, MidiActions::kHealNote), false, false, false },
        { juce::MidiMessage::noteOn (1, MidiActions::kHealNote, (juce::uint8) 0), false, false, false }, // a note-off by another name
        { juce::MidiMessage::noteOn (1, 38, 1.0f), false, false, false },
        { juce::MidiMessage::controllerEvent (1, MidiActions::kSustainController, 64), false, false, true },
        { juce::MidiMessage::controllerEvent (1, MidiActions::kSustainController, 63), false, false, false },
        { juce::MidiMessage::controllerEvent (1, 65, 127), false, false, false },
    };
    for (const auto& e : events)
    {
        SCOPED_TRACE (e.message.getDescription());
        VantorProcessor p;
        makeEverythingActive (p);
        p.prepareToPlay (kRate, kBlock);
        NoiseSource noise (4);
        for (int b = 0; b < 40; ++b)
        {
            auto buffer = noise.next();
            process (p, buffer);
        }
        const auto ageBefore = p.session().getEngine().getTapeWear().getAge();
        const auto indexBefore = p.session().getEngine().getTapeLoop().getWriteIndex();
        juce::MidiBuffer midi;
        midi.addEvent (e.message, kBlock - 1); // late in the block: it still acts from the block's start
        auto buffer = noise.next();
        process (p, buffer, midi);
        EXPECT_EQ (p.session().getEngine().getTapeWear().getAge() < ageBefore, e.heals);
        EXPECT_EQ (headWentBack (p, indexBefore, kBlock), e.clears);
        EXPECT_EQ (p.session().getBlockControls().values.isOn (vt::Param::freeze), e.frozen);
    }
}

TEST (Midi, ThePedalHoldsFreezeUntilItIsUpThenTheSwitchDecides)
{
    VantorProcessor p;
    p.prepareToPlay (kRate, kBlock);
    const auto blockWith = [&p] (std::optional<int> pedal, float freezeSwitch)
    {
        setPlainValue (p, "freeze", freezeSwitch);
        juce::MidiBuffer midi;
        if (pedal)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, MidiActions::kSustainController, *pedal), 0);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        process (p, buffer, midi);
        return p.session().getBlockControls().values.isOn (vt::Param::freeze);
    };
    EXPECT_TRUE (blockWith (127, 0.0f));
    EXPECT_TRUE (blockWith (std::nullopt, 0.0f)); // held between events
    EXPECT_FALSE (blockWith (0, 0.0f));
    EXPECT_TRUE (blockWith (std::nullopt, 1.0f)); // the switch's own value again
}

namespace
{
// A transport the test moves block by block; an empty position is a block in
// which the host sent none.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

struct TransportBlock
{
    std::optional<bool> playing; // none: no position in this block
    juce::int64 time;            // the block's first sample on the timeline
    bool restarts;
};
} // namespace

TEST (RestartOnPlay, RestartsWhenTheTransportStartsOrJumpsOnly)
{
    constexpr auto n = (juce::int64) kBlock;
    struct Case
    {
        const char* name;
        bool switchOn;
        std::vector<TransportBlock> blocks;
    };
    const Case cases[] = {
        { "plays on", true, { { true, 0, true }, { true, n, false }, { true, 2 * n, false } } },
        { "stops and starts again", true, { { true, 0, true }, { false, n, false }, { false, n, false }, { true, n, true } } },
        { "jumps", true, { { true, 0, true }, { true, n, false }, { true, 10 * n, true }, { true, 11 * n, false } } },
        { "loops back", true, { { true, 4 * n, true }, { true, 5 * n, false }, { true, 4 * n, true } } },
        { "relocated while stopped",
          true,
          { { false, 0, false }, { false, 9 * n, false }, { true, 9 * n, true }, { true, 10 * n, false } } },
        { "blocks without a position",
          true,
          { { true, 0, true }, { std::nullopt, 0, false }, { std::nullopt, 0, false }, { true, 3 * n, false } } },
        { "a jump behind blocks without a position", true, { { true, 0, true }, { std::nullopt, 0, false }, { true, 7 * n, true } } },
        { "switch off", false, { { true, 0, false }, { false, n, false }, { true, 5 * n, false }, { true, 0, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VantorProcessor p;
        ScriptedPlayHead playHead;
        p.setPlayHead (&playHead);
        setPlainValue (p, "restartOnPlay", c.switchOn ? 1.0f : 0.0f);
        p.prepareToPlay (kRate, kBlock);
        NoiseSource noise (6);
        for (int b = 0; b < 8; ++b) // no position yet: the host has not said anything
        {
            auto buffer = noise.next();
            process (p, buffer);
        }
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto& block = c.blocks[b];
            playHead.position = {};
            if (block.playing)
            {
                juce::AudioPlayHead::PositionInfo info;
                info.setIsPlaying (*block.playing);
                info.setTimeInSamples (block.time);
                playHead.position = info;
            }
            const auto indexBefore = p.session().getEngine().getTapeLoop().getWriteIndex();
            auto buffer = noise.next();
            process (p, buffer);
            EXPECT_EQ (headWentBack (p, indexBefore, kBlock), block.restarts) << "block " << b;
        }
        p.setPlayHead (nullptr);
    }
}

TEST (RestartOnPlay, TwoPlaybacksFromAPointGiveTheSameSamples)
{
    VantorProcessor p;
    ScriptedPlayHead playHead;
    p.setPlayHead (&playHead);
    makeEverythingActive (p);
    setPlainValue (p, "restartOnPlay", 1.0f);
    p.prepareToPlay (kRate, kBlock);

    const auto playFrom = [&] (juce::int64 start)
    {
        NoiseSource noise (8);
        std::vector<float> out;
        for (int b = 0; b < 60; ++b)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (start + b * kBlock);
            playHead.position = info;
            auto buffer = noise.next();
            process (p, buffer);
            const auto samples = left (buffer);
            out.insert (out.end(), samples.begin(), samples.end());
        }
        return out;
    };
    const auto first = playFrom (0);
    EXPECT_EQ (playFrom (0), first);
    EXPECT_EQ (playFrom (100 * kBlock), first); // the engine does not know the timeline, only where it starts
    p.setPlayHead (nullptr);
}
