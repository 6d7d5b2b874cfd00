// The shipped processor against the per-sample reference engine it was made
// fast from, side by side on the same input, parameters and presses.

#include "HostSupport.h"
#include "reference/ReferenceEngine.h"
#include "VectorTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
// One parameter set to a plain value by its ID during a run.
struct Change
{
    double seconds; // applied before the first block that starts at or after this time
    const char* id;
    float value;
};

// A run with defaults of 48 kHz, 512-sample blocks, stereo and ten seconds. Without bpm no play
// head is attached. Heal and clear presses are listed in seconds.
struct EquivalenceCase
{
    const char* name;
    double rate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    double seconds = 10.0;
    std::vector<Change> changes;
    std::optional<double> bpm;
    std::vector<double> healTimes, clearTimes;

    // Replays the changes in order from wow 0.2 and flutter 0.15, so the last change to each wins
    // whatever its time. Only when both end at zero does the case use the tight sample-by-sample
    // bound.
    bool modulationOff() const
    {
        auto wow = 0.2f, flutter = 0.15f;
        for (const auto& change : changes)
        {
            wow = juce::String (change.id) == "wow" ? change.value : wow;
            flutter = juce::String (change.id) == "flutter" ? change.value : flutter;
        }
        return wow == 0.0f && flutter == 0.0f;
    }

    // Lets gtest print the case by its name in failure messages.
    friend void PrintTo (const EquivalenceCase& c, std::ostream* os) { *os << c.name; }
};

// Quiet noise with a loud click every half second, different on each channel.
std::vector<std::vector<float>> noiseAndClicks (int channels, int length, double rate)
{
    // Channel c clicks at 0.9 where n modulo the half-second spacing equals c * 100. At 48 kHz
    // channel 0 clicks at 0, 24000, 48000 and so on, and channel 1 clicks 100 samples after each
    // of those. Every other sample is noise scaled to 0.25.
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) length));
    vt::Xorshift32 noise;
    const auto clickSpacing = (int) (0.5 * rate);
    for (int n = 0; n < length; ++n)
        for (int c = 0; c < channels; ++c)
            input[(size_t) c][(size_t) n] = n % clickSpacing == c * 100 ? 0.9f : 0.25f * noise.bipolar();
    return input;
}

// A press counts in the block that holds its rounded sample. Heal at 3.0 s and 44100 Hz is sample
// 132300, which falls in the 64-sample block starting at 132288 (132288 to 132351).
bool pressedIn (const std::vector<double>& times, int blockStart, int blockLength, double rate)
{
    for (const auto time : times)
        if (const auto sample = (int) std::llround (time * rate); sample >= blockStart && sample < blockStart + blockLength)
            return true;
    return false;
}

// Accumulates the largest absolute difference, the sum of squared differences and the reference's
// own energy.
struct Difference
{
    double largest = 0.0, squared = 0.0, outputSquared = 0.0;
    long count = 0;

    void add (float shipped, float reference)
    {
        const auto d = (double) shipped - (double) reference;
        largest = std::max (largest, std::abs (d));
        squared += d * d;
        outputSquared += (double) reference * reference;
        ++count;
    }
    // The RMS of the difference relative to the RMS of the reference. The 1e-30 floor stops a
    // silent reference from dividing by zero.
    double relativeRms() const { return std::sqrt (squared / std::max (outputSquared, 1e-30)); }
};

void expectShippedMatchesReference (const EquivalenceCase& c)
{
    const auto length = (int) (c.seconds * c.rate);
    // The processor overwrites audio in place, and the reference overwrites its own copy of the
    // same input.
    auto audio = noiseAndClicks (c.channels, length, c.rate);
    auto expected = audio;

    VantorProcessor processor;
    processor.session().setSeed (vt::Xorshift32::kSeed); // the reference engine's
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (c.channels);
    ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
    vt::test::TempoPlayHead playHead (c.bpm);
    if (c.bpm)
        processor.setPlayHead (&playHead);
    processor.prepareToPlay (c.rate, c.blockSize);
    vt::reference::Engine reference;
    reference.prepare (c.rate);

    // Differences over the whole run and over its last ten seconds apart, so
    // that a slow drift shows even when the start is close.
    Difference whole, lastTenSeconds;
    // Ten-second runs start this at 0, so both measures cover every sample. Five-second runs make
    // it negative, with the same result. A sixty-second run covers only the span from 50 s to 60
    // s.
    const auto lastTenStart = length - (int) (10.0 * c.rate);

    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += c.blockSize)
    {
        const auto blockLength = std::min (c.blockSize, length - start);
        // A change lands in the first block whose start is at or after its time, that is, at in
        // (start - blockSize, start]. Loop time at 2.0 s and 48 kHz is sample 96000, which lands
        // at block start 96256 (188 × 512), since 95744 < 96000 ≤ 96256.
        for (const auto& change : c.changes)
            if (const auto at = (int) std::llround (change.seconds * c.rate); at > start - c.blockSize && at <= start)
                vt::test::setPlainValue (processor, change.id, change.value);

        vt::reference::Engine::Block block;
        // The reference receives the processor's own raw parameter values, matched by ID through
        // kParameterTable, so both engines see the same values each block.
        for (auto* parameter : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            for (const auto& info : vt::kParameterTable)
                if (id == info.id)
                    block.values.set (info.param, processor.apvts.getRawParameterValue (id)->load());
        }
        block.bpm = c.bpm.value_or (120.0);
        block.heal = pressedIn (c.healTimes, start, blockLength, c.rate);
        block.clear = pressedIn (c.clearTimes, start, blockLength, c.rate);
        // Both engines get the same presses in the same block.
        processor.session().healRequested = block.heal;
        processor.session().clearRequested = block.clear;

        std::vector<float*> channels;
        for (auto& channel : audio)
            channels.push_back (channel.data() + start);
        // The buffer refers to the audio vectors without copying, so processBlock writes straight
        // into audio.
        juce::AudioBuffer<float> buffer (channels.data(), c.channels, blockLength);
        processor.processBlock (buffer, midi);
        // For mono the reference gets nullptr as its second channel.
        reference.process (expected[0].data() + start, c.channels > 1 ? expected[1].data() + start : nullptr, blockLength, block);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int n = start; n < start + blockLength; ++n)
            {
                const auto shipped = audio[(size_t) ch][(size_t) n], model = expected[(size_t) ch][(size_t) n];
                // Stops the whole comparison at the first non-finite output sample.
                ASSERT_TRUE (std::isfinite (shipped)) << "channel " << ch << ", sample " << n;
                whole.add (shipped, model);
                if (n >= lastTenStart)
                    lastTenSeconds.add (shipped, model);
            }
    }
    processor.setPlayHead (nullptr);

    // A mean square above 1e-4 means the reference's RMS is above 0.01.
    EXPECT_GT (whole.outputSquared / (double) whole.count, 1e-4) << "the case must make sound";
    for (const auto* part : { &whole, &lastTenSeconds })
    {
        // With wow and flutter both off, each sample must match to 1e-5. Otherwise the whole run
        // and the last stretch each need a relative RMS difference of at most 1 %.
        if (c.modulationOff())
        {
            EXPECT_LE (part->largest, 1e-5) << (part == &whole ? "whole run" : "last ten seconds");
        }
        else
        {
            EXPECT_LE (part->relativeRms(), 0.01) << (part == &whole ? "whole run" : "last ten seconds");
        }
    }
    // The level meter follows the same output.
    EXPECT_NEAR (processor.session().displayLevel.load(), reference.getPeakLevel(),
                 c.modulationOff() ? 1e-5 : 0.02 * reference.getPeakLevel());
}

using ShippedMatchesReference = ::testing::TestWithParam<EquivalenceCase>;

TEST_P (ShippedMatchesReference, WithinTheBound)
{
    expectShippedMatchesReference (GetParam());
}

// Wow and flutter both set to zero from the start.
const Change noModulation[] = { { 0.0, "wow", 0.0f }, { 0.0, "flutter", 0.0f } };

std::vector<Change> without (std::vector<Change> changes)
{
    // These are put first, so a later change to wow or flutter in the list still wins.
    changes.insert (changes.begin(), std::begin (noModulation), std::end (noModulation));
    return changes;
}

// Each instance is named after its case, which gtest requires to be a valid identifier.
INSTANTIATE_TEST_SUITE_P (
    Engine, ShippedMatchesReference,
    ::testing::Values (
        EquivalenceCase{ "Defaults" }, EquivalenceCase{ "NoModulation", 48000.0, 512, 2, 10.0, without ({}) },
        EquivalenceCase{ "HeavyWearWithHealAndClear",
                         44100.0,
                         64,
                         2,
                         10.0,
                         { { 0.0, "disRate", 1.0f }, { 0.0, "disDepth", 1.0f }, { 0.0, "hiss", 1.0f }, { 0.0, "loopTime", 700.0f } },
                         std::nullopt,
                         { 3.0, 7.5 },
                         { 6.0 } },
        EquivalenceCase{ "TempoSync", 48000.0, 4096, 2, 10.0, { { 0.0, "loopSync", 1.0f }, { 0.0, "loopDiv", 1.0f } }, 133.0 },
        EquivalenceCase{ "LargestReverbAt96k",
                         96000.0,
                         512,
                         2,
                         10.0,
                         { { 0.0, "revMix", 1.0f }, { 0.0, "revSize", 1.0f }, { 0.0, "revDecay", 1.0f }, { 0.0, "revDamp", 0.0f } } },
        EquivalenceCase{ "FeedbackAboveOneThenFrozen", 48000.0, 512, 2, 10.0,
                         without ({ { 0.0, "feedback", 1.05f }, { 0.0, "loopTime", 400.0f }, { 4.0, "freeze", 1.0f } }) },
        EquivalenceCase{ "FullDrive", 48000.0, 512, 2, 10.0, without ({ { 0.0, "drive", 1.0f } }) },
        EquivalenceCase{ "ToneLowest", 48000.0, 512, 2, 10.0, without ({ { 0.0, "tone", 500.0f } }) },
        EquivalenceCase{ "ToneHighestAt44k", 44100.0, 512, 2, 10.0, without ({ { 0.0, "tone", 18000.0f } }) },
        EquivalenceCase{ "At192k", 192000.0, 512, 2, 10.0, { { 0.0, "wow", 1.0f }, { 0.0, "flutter", 1.0f } } },
        EquivalenceCase{ "BlocksOfOne", 44100.0, 1, 2, 10.0, { { 0.0, "loopTime", 300.0f } } },
        EquivalenceCase{ "BlocksOfOneNoModulation", 44100.0, 1, 2, 10.0, without ({ { 0.0, "loopTime", 300.0f } }) },
        EquivalenceCase{ "Mono", 48000.0, 64, 1, 10.0, { { 0.0, "hiss", 0.7f } } },
        // A loop shorter than the read head's swing, and loops changing length on the way.
        EquivalenceCase{ "ShortLoopWithFullWow", 48000.0, 512, 2, 10.0, { { 0.0, "loopTime", 50.0f }, { 0.0, "wow", 1.0f } } },
        EquivalenceCase{ "LoopLengthsChanging", 48000.0, 512, 2, 10.0,
                         without ({ { 0.0, "loopTime", 50.0f },
                                    { 2.0, "loopTime", 16000.0f },
                                    { 4.0, "loopTime", 120.0f },
                                    { 6.0, "loopSync", 1.0f },
                                    { 6.0, "loopDiv", 5.0f } }),
                         80.0 },
        EquivalenceCase{ "SixtySecondsWorn",
                         48000.0,
                         512,
                         2,
                         60.0,
                         { { 0.0, "feedback", 1.0f }, { 0.0, "disRate", 0.6f }, { 0.0, "disDepth", 0.8f }, { 0.0, "hiss", 0.3f } } },
        EquivalenceCase{ "SixtySecondsNoModulation", 48000.0, 512, 2, 60.0,
                         without ({ { 0.0, "feedback", 1.0f }, { 0.0, "disRate", 0.6f }, { 0.0, "disDepth", 0.8f } }) }),
    [] (const auto& info) { return std::string (info.param.name); });

// The vector maths picks its instruction set at run time; every one it can use
// here keeps the bound.
TEST (Engine, EveryInstructionSetMatchesTheReference)
{
    // Runs the same comparison once under each vector target, using shorter five-second runs.
    onEveryVectorTarget (
        []
        {
            expectShippedMatchesReference ({ "Defaults", 48000.0, 512, 2, 5.0 });
            expectShippedMatchesReference ({ "NoModulation", 44100.0, 100, 2, 5.0, without ({ { 0.0, "hiss", 0.5f } }) });
        });
}
} // namespace
