#include "HostSupport.h"
#include "PrivateUserFolders.h"
#include "SpaceReverb.h"
#include "TailLength.h"
#include "TapeColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vt::test;

// What hosts expect of an instance, whatever the format: a seed of its own,
// a tail as long as the tape really plays on, and the factory presets as its
// programs.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The largest normalised cross-correlation of two signals over the lags
// -maxLag..maxLag, each taken over the samples both cover.
double largestCorrelation (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    auto largest = 0.0;
    const auto length = (int) std::min (a.size(), b.size());
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int n = std::max (0, -lag); n < std::min (length, length - lag); ++n)
        {
            const double x = a[(size_t) n], y = b[(size_t) (n + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0.0 && bb > 0.0)
            largest = std::max (largest, std::abs (ab) / std::sqrt (aa * bb));
    }
    return largest;
}

// A new instance on a track, silence in, hiss up, restarted as a host's
// transport start does with Restart on play: its left output.
std::vector<float> hissOfANewInstance (VantorProcessor& p, float loopMs, int numSamples)
{
    setPlainValue (p, "hiss", 1.0f);
    setPlainValue (p, "mix", 1.0f);
    setPlainValue (p, "loopTime", loopMs);
    setPlainValue (p, "restartOnPlay", 1.0f);
    p.prepareToPlay (kRate, kBlock);
    p.restart();
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += kBlock)
    {
        juce::AudioBuffer<float> block (2, kBlock);
        block.clear();
        p.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + kBlock);
    }
    return out;
}
} // namespace

TEST (InstanceSeed, TwoNewInstancesHissApart)
{
    // Two instances made alike and started together, as on two tracks of a
    // session: with one seed their hiss and wear would add up coherently.
    constexpr float loopMs = 100.0f;
    constexpr auto loopSamples = (int) (loopMs * 0.001 * kRate);
    VantorProcessor first, second;
    ASSERT_NE (first.session().getSeed(), second.session().getSeed());
    const auto a = hissOfANewInstance (first, loopMs, 8 * loopSamples);
    const auto b = hissOfANewInstance (second, loopMs, 8 * loopSamples);
    EXPECT_LT (largestCorrelation (a, b, loopSamples), 0.05);

    // The measure sees it where they share a seed: the same hiss.
    VantorProcessor sameSeed;
    sameSeed.session().setSeed (first.session().getSeed());
    EXPECT_GT (largestCorrelation (a, hissOfANewInstance (sameSeed, loopMs, 8 * loopSamples), 0), 0.999);
}

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

void set (vt::ParameterStore& store, const char* id, float value)
{
    const auto control = vt::findControl (id);
    ASSERT_TRUE (control.has_value()) << id;
    store.setPlainValue (*control, value, false);
}

// A session as a shell runs it, heard wet only, without hiss or wear (the
// tape's own sound, which no tail counts).
struct TailSession
{
    explicit TailSession (const Settings& settings)
    {
        for (const auto& [id, value] : Settings{ { "mix", 1.0f }, { "hiss", 0.0f }, { "disRate", 0.0f }, { "disDepth", 0.0f } })
            set (store, id, value);
        for (const auto& [id, value] : settings)
            set (store, id, value);
        vt::readControls (store, input);
        session.prepare (kRate, true, input);
        session.restart (input);
    }

    const juce::CriticalSection blockLock;
    vt::Session session{ blockLock, vt::Xorshift32::kSeed };
    vt::PlainParameterStore store;
    vt::Session::BlockInput input;
};

struct MeasuredTail
{
    double reported = 0.0;
    double measured = 0.0; // from the input's end to the last output sample above the floor
};

// A burst of a sine where the tape's tone filter and DC blocker pass best
// (about the geometric mean of their cutoffs), so the loop's slowest fading
// content is there, then silence until the reported tail and a second more.
// The burst is quiet (-26 dBFS), where the drive and the record head's
// saturation take next to nothing: the tail counts a fading loop's small
// signals, and a loud burst would lose a few decibels more in its first passes.
MeasuredTail measureTail (const Settings& settings)
{
    TailSession tail (settings);
    MeasuredTail result;
    result.reported = tail.session.tailSeconds (tail.store);
    if (!std::isfinite (result.reported))
        return result;
    const auto tone = tail.store.plainValue (vt::indexOf (vt::Param::tone));
    const auto frequency = std::sqrt ((double) tone * vt::TapeColour::kDcBlockerHz);
    constexpr int burstSamples = (int) (0.05 * kRate);
    const auto total = burstSamples + (int) ((result.reported + 1.0) * kRate);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    for (int n = 0; n < burstSamples; ++n)
        left[(size_t) n] = right[(size_t) n] = 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / kRate);
    for (int start = 0; start < total; start += kBlock)
        tail.session.process (left.data() + start, right.data() + start, std::min (kBlock, total - start), tail.input);

    auto peak = 0.0f;
    for (size_t n = 0; n < left.size(); ++n)
        peak = std::max ({ peak, std::abs (left[n]), std::abs (right[n]) });
    const auto floor = peak * (float) std::pow (10.0, vt::kTailFloorDb / 20.0);
    auto last = 0;
    for (int n = 0; n < total; ++n)
        if (std::abs (left[(size_t) n]) > floor || std::abs (right[(size_t) n]) > floor)
            last = n;
    result.measured = (last + 1 - burstSamples) / kRate;
    return result;
}

double tailAt (const Settings& settings)
{
    TailSession tail (settings);
    return tail.session.tailSeconds (tail.store);
}
} // namespace

// Renders at several settings fall below the floor by the tail reported, and
// not long before: the rule adds the reverb's whole ring to the loop's last
// pass, which lies within a loop of the floor, and counts the ring by the
// longest of the reverb's lines, where a recirculation through the shortest
// is faster by their ratio.
TEST (Tail, ReportedTailCoversWhatARenderPlays)
{
    const auto [shortestLine, longestLine] =
        std::minmax_element (vt::SpaceReverb::kLineSeconds.begin(), vt::SpaceReverb::kLineSeconds.end());
    const auto ringSpread = 1.0 - (double) *shortestLine / (double) *longestLine;
    struct Case
    {
        const char* name;
        Settings settings;
        bool reverbSetsTheTail;
    };
    const Case cases[]{
        { "short loop, half feedback, small room",
          { { "loopTime", 100.0f }, { "feedback", 0.5f }, { "revDecay", 0.0f }, { "revSize", 0.0f } },
          false },
        { "loop at 0.9", { { "loopTime", 250.0f }, { "feedback", 0.9f }, { "revDecay", 0.0f }, { "revSize", 0.0f } }, false },
        { "dark tape",
          { { "loopTime", 200.0f }, { "feedback", 0.95f }, { "tone", 1000.0f }, { "revDecay", 0.0f }, { "revSize", 0.0f } },
          false },
        { "bright tape, long space",
          { { "loopTime", 150.0f }, { "feedback", 0.8f }, { "tone", 18000.0f }, { "revDecay", 0.8f }, { "revMix", 0.6f } },
          false },
        { "long space, no feedback",
          { { "loopTime", 300.0f }, { "feedback", 0.0f }, { "revDecay", 1.0f }, { "revSize", 1.0f }, { "revMix", 1.0f } },
          true },
        { "defaults", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tail = measureTail (c.settings);
        ASSERT_TRUE (std::isfinite (tail.reported));
        auto withoutFeedback = c.settings;
        withoutFeedback.push_back ({ "feedback", 0.0f });
        TailSession session (c.settings);
        const auto loopSeconds = session.session.loopMilliseconds() * 0.001;
        const auto ring = tailAt (withoutFeedback) - loopSeconds; // one pass, then the ring
        EXPECT_LE (tail.measured, tail.reported);
        EXPECT_GE (tail.measured, tail.reported - loopSeconds - ring * (c.reverbSetsTheTail ? ringSpread : 1.0));
    }
}

TEST (Tail, InfiniteWhereTheLoopDoesNotFade)
{
    struct Case
    {
        const char* name;
        Settings settings;
        bool infinite;
    };
    const Case cases[]{
        { "feedback 1", { { "feedback", 1.0f } }, true },
        { "feedback above 1", { { "feedback", 1.05f } }, true },
        { "frozen at feedback 1", { { "feedback", 1.0f }, { "freeze", 1.0f } }, true },
        // A held loop below a feedback of 1 fades as a playing one does.
        { "frozen at feedback 0.8", { { "feedback", 0.8f }, { "freeze", 1.0f } }, false },
        // Some fifteen hours: beyond what any host processes a tail for, and
        // beyond what a VST3 host counts in samples at high rates.
        { "longest loop at feedback 0.999", { { "feedback", 0.999f }, { "loopTime", 16000.0f }, { "tone", 18000.0f } }, true },
        { "feedback just below 1", { { "feedback", 0.99f }, { "loopTime", 1000.0f } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tail = tailAt (c.settings);
        EXPECT_EQ (std::isinf (tail), c.infinite) << tail;
        EXPECT_GT (tail, 0.0);
    }
    // Freeze changes nothing below a feedback of 1.
    EXPECT_EQ (tailAt ({ { "feedback", 0.8f }, { "freeze", 1.0f } }), tailAt ({ { "feedback", 0.8f } }));
}

// The tail follows the loop the session plays: a tempo-synced loop at the
// host's tempo, a longer loop a longer tail.
TEST (Tail, FollowsTheLoopThatPlays)
{
    TailSession tail ({ { "loopSync", 1.0f }, { "loopDiv", 3.0f }, { "feedback", 0.6f } });
    auto input = tail.input;
    std::vector<float> silence (kBlock);
    std::vector<double> tails;
    for (const auto bpm : { 60.0, 120.0, 240.0 })
    {
        input.transport.bpm = bpm;
        tail.session.process (silence.data(), nullptr, kBlock, input);
        tails.push_back (tail.session.tailSeconds (tail.store));
    }
    EXPECT_GT (tails[0], tails[1]);
    EXPECT_GT (tails[1], tails[2]);
    // At 60 bpm two bars last 8 s, and the tail is a whole number of them and the reverb's ring.
    EXPECT_GT (tails[0], 8.0);
}

TEST (Tail, TheProcessorReportsTheSessionsTail)
{
    VantorProcessor p;
    p.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> block (2, kBlock);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    const auto atDefaults = p.getTailLengthSeconds();
    EXPECT_TRUE (std::isfinite (atDefaults));
    EXPECT_EQ (atDefaults, tailAt ({}));
    setPlainValue (p, "feedback", 1.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
}

namespace
{
// Counts what the processor tells its host of its programs.
struct ProgramWatch final : juce::AudioProcessorListener
{
    explicit ProgramWatch (juce::AudioProcessor& processorToWatch) : processor (processorToWatch) { processor.addListener (this); }
    ~ProgramWatch() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.programChanged ? 1 : 0; }

    juce::AudioProcessor& processor;
    int changes = 0;
};

// Whether every parameter holds the values of the factory preset.
::testing::AssertionResult holdsPreset (VantorProcessor& p, const vt::PresetDocument& preset)
{
    for (const auto& info : vt::kParameterTable)
    {
        const auto index = vt::indexOf (info.param);
        const auto expected = vt::heldValue (vt::controlInfo (index), preset.values[index]);
        if (const auto held = p.apvts.getRawParameterValue (info.id)->load(); std::abs (held - expected) > 1e-6f * (info.end - info.start))
            return ::testing::AssertionFailure() << info.id << " is " << held << ", " << preset.name << " has " << expected;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// A host's program list is the factory presets, in the preset bar's order;
// their names are fixed.
TEST (Programs, AreTheFactoryPresetsInThePresetBarsOrder)
{
    const PrivateUserFolders folders;
    VantorProcessor p;
    const auto& entries = p.getPresetManager().entries();
    const auto& factory = vt::factoryPresets();
    ASSERT_EQ (p.getNumPrograms(), (int) factory.size());
    ASSERT_GT (p.getNumPrograms(), 1) << "a host lists programs only when there are two or more";
    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        EXPECT_EQ (p.getProgramName (i), entries[(size_t) i].name);
        EXPECT_TRUE (entries[(size_t) i].isFactory);
    }
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (p.getNumPrograms()), "");
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getProgramName (0), factory.front().name);
}

// Choosing a program loads that preset as the preset bar does: every value,
// the bar's current preset, and the host hears which program is current.
TEST (Programs, ChoosingOneLoadsThatPreset)
{
    const PrivateUserFolders folders;
    VantorProcessor p;
    const ProgramWatch watch (p);
    const auto& factory = vt::factoryPresets();
    for (int i = p.getNumPrograms() - 1; i >= 0; --i)
    {
        SCOPED_TRACE (factory[(size_t) i].name);
        const auto changesBefore = watch.changes;
        p.setCurrentProgram (i);
        EXPECT_TRUE (holdsPreset (p, factory[(size_t) i]));
        EXPECT_EQ (p.getPresetManager().currentName(), factory[(size_t) i].name);
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_GT (watch.changes, changesBefore);
    }

    // Programs a host cannot have listed change nothing.
    for (const auto outside : { -1, p.getNumPrograms() })
    {
        p.setCurrentProgram (outside);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (holdsPreset (p, factory.front()));
    }
}

// The current program is the preset bar's factory preset, however it was
// chosen; while the bar shows a user preset the last factory one stays.
TEST (Programs, TheCurrentProgramFollowsThePresetBar)
{
    const PrivateUserFolders folders;
    VantorProcessor p;
    const ProgramWatch watch (p);
    auto& presets = p.getPresetManager();
    constexpr size_t chosen = 5;
    ASSERT_TRUE (presets.load (chosen));
    EXPECT_EQ (p.getCurrentProgram(), (int) chosen);
    EXPECT_GT (watch.changes, 0);

    setPlainValue (p, "drive", 0.123f);
    ASSERT_EQ (presets.save ("Mine", false), vt::SaveOutcome::saved);
    ASSERT_FALSE (presets.entries()[*presets.currentIndex()].isFactory);
    EXPECT_EQ (p.getCurrentProgram(), (int) chosen);

    // A restored state whose values are a factory preset's makes it current.
    constexpr size_t restored = 2;
    VantorProcessor source;
    source.setCurrentProgram ((int) restored);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (p.getCurrentProgram(), (int) restored);
}
