#include "HostSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include <cmath>
#include <limits>
#include <optional>

using namespace vt::test;

namespace
{
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (c, n, level * (2.0f * random.nextFloat() - 1.0f));
}

void process (VantorProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Feeds blocks of 512 samples of stereo noise, filling the loop and wearing the tape.
void processNoise (VantorProcessor& p, juce::int64 seed, int blocks)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        process (p, buffer);
    }
}
} // namespace

TEST (Pipeline, FirstBlockFadesInOverFiftyMilliseconds)
{
    VantorProcessor p;
    setPlainValue (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 4800);
    auto buffer = constantBuffer (2, 4800, 0.5f);
    process (p, buffer);

    // With mix 0 the output is tanh(gain * dry) and the gain ramps from 0 over 2400 samples.
    const auto* out = buffer.getReadPointer (0);
    EXPECT_NEAR (out[0], std::tanh (0.5f / 2400.0f), 1e-6f);
    EXPECT_NEAR (out[1199], std::tanh (0.25f), 1e-5f);
    EXPECT_NEAR (out[2398], std::tanh (0.5f * 2399.0f / 2400.0f), 1e-4f);
    EXPECT_FLOAT_EQ (out[2399], std::tanh (0.5f));
    EXPECT_FLOAT_EQ (out[4799], std::tanh (0.5f));

    // A later prepare snaps to the targets: no second fade.
    p.prepareToPlay (48000.0, 4800);
    auto again = constantBuffer (2, 16, 0.5f);
    process (p, again);
    EXPECT_FLOAT_EQ (again.getSample (0, 0), std::tanh (0.5f));
}

TEST (Pipeline, LoopLengthFromTempo)
{
    struct Case
    {
        std::optional<std::optional<double>> playHead;
        int division;
        double expectedMs;
    };
    const Case cases[] = {
        { std::nullopt, 2, 2000.0 }, // no play head: 120 bpm
        { std::nullopt, 0, 500.0 },
        { std::nullopt, 5, 16000.0 },
        { std::optional<double>{}, 2, 2000.0 }, // a play head without tempo
        { std::optional<double>{ 120.0 }, 3, 4000.0 },
        { std::optional<double>{ 90.0 }, 0, 60000.0 / 90.0 },
        { std::optional<double>{ 10.0 }, 0, 3000.0 },                                     // counts as 20 bpm
        { std::optional<double>{ 80.0 }, 5, 24000.0 },                                    // asks for more than the ring holds
        { std::optional<double>{ std::numeric_limits<double>::quiet_NaN() }, 2, 2000.0 }, // not a tempo: 120 bpm
        { std::optional<double>{ std::numeric_limits<double>::infinity() }, 2, 2000.0 },
        { std::optional<double>{ -std::numeric_limits<double>::infinity() }, 0, 500.0 },
        { std::optional<double>{ -50.0 }, 0, 3000.0 }, // finite: counts as 20 bpm
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "division " << c.division << ", ms " << c.expectedMs);
        VantorProcessor p;
        std::unique_ptr<TempoPlayHead> tempo;
        if (c.playHead)
        {
            tempo = std::make_unique<TempoPlayHead> (*c.playHead);
            p.setPlayHead (tempo.get());
        }
        setPlainValue (p, "loopSync", 1.0f);
        setPlainValue (p, "loopDiv", (float) c.division);
        p.prepareToPlay (44100.0, 256);
        auto buffer = constantBuffer (2, 256, 0.0f);
        process (p, buffer);

        const auto expectedSamples = (float) (c.expectedMs * 0.001 * 44100.0);
        EXPECT_FLOAT_EQ (p.session().getBlockControls().loopSamples, expectedSamples);
        EXPECT_FLOAT_EQ (p.session().getEngine().getTapeLoop().getLoopLength(), std::min (expectedSamples, 882000.0f));
    }
}

TEST (Pipeline, FreeLoopTimeWhenSyncIsOff)
{
    VantorProcessor p;
    setPlainValue (p, "loopTime", 50.0f);
    p.prepareToPlay (44100.0, 64);
    auto buffer = constantBuffer (2, 64, 0.0f);
    process (p, buffer);
    EXPECT_FLOAT_EQ (p.session().getEngine().getTapeLoop().getLoopLength(), 2205.0f);
}

TEST (Pipeline, PlayheadSpansTheClampedLoop)
{
    VantorProcessor p;
    setPlainValue (p, "loopSync", 1.0f);
    setPlainValue (p, "loopDiv", 5.0f);
    TempoPlayHead tempo (80.0);
    p.setPlayHead (&tempo);
    p.prepareToPlay (8000.0, 4000);
    auto buffer = constantBuffer (2, 4000, 0.0f);
    for (int b = 0; b < 20; ++b) // 10 s of the 20 s loop
        process (p, buffer);
    EXPECT_NEAR (p.session().displayPlayhead.load(), 0.5f, 1e-4f);
}

TEST (Pipeline, EmptyBlockLeavesRequestsPending)
{
    VantorProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.session().healRequested = true;
    p.session().clearRequested = true;

    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    juce::AudioBuffer<float> noChannels (0, 64);
    process (p, noChannels);
    EXPECT_TRUE (p.session().healRequested.load());
    EXPECT_TRUE (p.session().clearRequested.load());

    auto one = constantBuffer (2, 1, 0.0f);
    process (p, one);
    EXPECT_FALSE (p.session().healRequested.load());
    EXPECT_FALSE (p.session().clearRequested.load());
}

TEST (Pipeline, HealAndClearInTheSameBlock)
{
    VantorProcessor p;
    setPlainValue (p, "disRate", 1.0f);
    setPlainValue (p, "disDepth", 1.0f);
    setPlainValue (p, "loopTime", 100.0f);
    p.prepareToPlay (44100.0, 512);
    processNoise (p, 7, 200);
    juce::AudioBuffer<float> buffer (2, 512);
    ASSERT_GT (p.session().displayAge.load(), 0.3f);
    const auto& left = p.session().getEngine().getTapeLoop().getLeft();
    ASSERT_TRUE (std::any_of (left.begin(), left.end(), [] (float v) { return v != 0.0f; }));

    p.session().healRequested = true;
    p.session().clearRequested = true;
    buffer.clear();
    process (p, buffer);

    // Healed first, then only this block's own events smoothed by 5 %.
    EXPECT_LT (p.session().displayAge.load(), 0.01f);
    EXPECT_GT (p.session().displayAge.load(), 0.0f);
    // Cleared once its fade-out from the block's start ended: the heads
    // restarted there and silence was recorded since.
    const auto fadeSamples = (int) std::lround (vt::LoopTransitions::kClearFadeSeconds * 44100.0);
    const auto written = 512 - fadeSamples;
    EXPECT_EQ (p.session().getEngine().getTapeLoop().getWriteIndex(), written);
    EXPECT_TRUE (std::all_of (left.begin() + written, left.end(), [] (float v) { return v == 0.0f; }));
}

TEST (Pipeline, MonoRunsTheRightPathOnTheLeftInput)
{
    // A mono buffer must give the left output of a stereo buffer whose channels
    // both carry the mono input; a third channel is left alone.
    VantorProcessor mono, stereo, three;
    for (auto* p : { &mono, &stereo, &three })
    {
        p->session().setSeed (vt::Xorshift32::kSeed); // the same draws in all three
        setPlainValue (*p, "hiss", 1.0f);
        setPlainValue (*p, "loopTime", 60.0f);
        setPlainValue (*p, "revMix", 0.8f);
        p->prepareToPlay (44100.0, 300);
    }

    juce::Random random (3);
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> m (1, 300);
        fillNoise (m, random, 0.7f);
        juce::AudioBuffer<float> s (2, 300), t (3, 300);
        for (int c = 0; c < 2; ++c)
        {
            s.copyFrom (c, 0, m, 0, 0, 300);
            t.copyFrom (c, 0, m, 0, 0, 300);
        }
        for (int n = 0; n < 300; ++n)
            t.setSample (2, n, 0.25f + (float) n);

        process (mono, m);
        process (stereo, s);
        process (three, t);

        for (int n = 0; n < 300; ++n)
        {
            ASSERT_EQ (m.getSample (0, n), s.getSample (0, n)) << b << ":" << n;
            ASSERT_EQ (t.getSample (0, n), s.getSample (0, n));
            ASSERT_EQ (t.getSample (1, n), s.getSample (1, n));
            ASSERT_EQ (t.getSample (2, n), 0.25f + (float) n);
        }
    }
}

TEST (Pipeline, NonFiniteInputNeverCirculates)
{
    VantorProcessor p;
    setPlainValue (p, "loopTime", 50.0f);
    setPlainValue (p, "feedback", 1.05f);
    setPlainValue (p, "revMix", 1.0f);
    p.prepareToPlay (44100.0, 256);

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    juce::AudioBuffer<float> buffer (2, 256);
    for (auto value : bad)
    {
        buffer.clear();
        for (int n = 0; n < 256; n += 3)
            buffer.setSample (n % 2, n, value);
        process (p, buffer);
    }

    // Silence afterwards: whatever was recorded is finite, so the output is too.
    for (int b = 0; b < 400; ++b)
    {
        buffer.clear();
        process (p, buffer);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 256; ++n)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, n))) << b;
    }
    for (auto v : p.session().getEngine().getTapeLoop().getLeft())
        ASSERT_TRUE (std::isfinite (v));
    for (int line = 0; line < 4; ++line)
        for (auto v : p.session().getEngine().getSpaceReverb().getLine (line))
            ASSERT_TRUE (std::isfinite (v));
}

// A sample that is not a finite number goes in as silence, so the output is
// exactly that of the same input with zeros in its place, in mono and stereo.
TEST (Pipeline, NonFiniteInputSamplesAreSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        VantorProcessor withBadSamples, withZeros;
        for (auto* p : { &withBadSamples, &withZeros })
        {
            p->session().setSeed (vt::Xorshift32::kSeed); // the same draws in both
            setPlainValue (*p, "loopTime", 50.0f);
            setPlainValue (*p, "revMix", 0.5f);
            p->prepareToPlay (44100.0, 256);
        }
        juce::Random random (7);
        for (int b = 0; b < 40; ++b)
        {
            juce::AudioBuffer<float> zeros (channels, 256);
            fillNoise (zeros, random, 0.5f);
            auto badSamples = zeros;
            int placed = 0;
            // Every other block carries some, on every channel.
            for (int n = b % 2 == 0 ? 5 + b : 256; n < 256; n += 37, ++placed)
            {
                const auto channel = placed % channels;
                badSamples.setSample (channel, n, bad[placed % 3]);
                zeros.setSample (channel, n, 0.0f);
            }
            process (withBadSamples, badSamples);
            process (withZeros, zeros);
            EXPECT_EQ (withBadSamples.session().getNonFiniteInputSamples(), placed) << b;
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < 256; ++n)
                    ASSERT_EQ (badSamples.getSample (c, n), zeros.getSample (c, n)) << b << ":" << c << ":" << n;
        }
    }
}

// Automation may deliver values that are not numbers. Each parameter then keeps
// its last finite value, so the output is what it would have been without them.
TEST (Pipeline, NonFiniteParameterValuesKeepTheLastFiniteOnes)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (auto value : bad)
    {
        SCOPED_TRACE (value);
        VantorProcessor reference, damaged;
        for (auto* p : { &reference, &damaged })
        {
            p->session().setSeed (vt::Xorshift32::kSeed); // the same draws in both
            setPlainValue (*p, "loopTime", 300.0f);
            setPlainValue (*p, "disRate", 0.7f);
            setPlainValue (*p, "disDepth", 0.6f);
            p->prepareToPlay (44100.0, 512);
            processNoise (*p, 5, 4);
        }
        for (auto* parameter : damaged.getParameters())
            damaged.apvts.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID)->store (value);

        juce::Random random (9);
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        for (int block = 0; block < 100; ++block)
        {
            fillNoise (a, random, 0.5f);
            b.makeCopyOf (a);
            process (reference, a);
            process (damaged, b);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 512; ++n)
                    ASSERT_EQ (b.getSample (c, n), a.getSample (c, n)) << "block " << block << ", channel " << c << ", sample " << n;
        }
    }
}

TEST (Pipeline, OutputStaysWithinOneAtFullGain)
{
    VantorProcessor p;
    setPlainValue (p, "outGain", 12.0f);
    setPlainValue (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        for (int n = 0; n < 512; ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, (n / 64) % 2 == 0 ? 1.0f : -1.0f);
        process (p, buffer);
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_LE (peak, 1.0f);
    EXPECT_GT (peak, 0.999f);
    EXPECT_GT (p.session().displayLevel.load(), 0.99f);
}

TEST (Pipeline, PublishesFreezeAndWear)
{
    VantorProcessor p;
    setPlainValue (p, "freeze", 1.0f);
    setPlainValue (p, "disRate", 1.0f);
    p.prepareToPlay (44100.0, 512);
    auto buffer = constantBuffer (2, 512, 0.0f);
    for (int b = 0; b < 50; ++b)
        process (p, buffer);
    EXPECT_TRUE (p.session().displayFrozen.load());

    const auto& wear = p.session().getEngine().getTapeWear();
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
        ASSERT_EQ (p.session().displayWear[(size_t) bin].load(), wear.getSmoothed (bin * 600 / 256)) << bin;
    EXPECT_EQ (p.session().displayAge.load(), wear.getAge());
    EXPECT_GT (p.session().displayAge.load(), 0.0f);
}

// Small blocks publish the wear map less often than every block, but never
// lag more than the publishing interval behind the tape.
TEST (Pipeline, PublishesTheWearOfSmallBlocksWithinItsInterval)
{
    constexpr int blockSize = 64;
    constexpr auto blocksPerPublish = vt::Session::kWearPublishingSamples / blockSize;
    VantorProcessor p;
    setPlainValue (p, "disRate", 1.0f);
    p.prepareToPlay (48000.0, blockSize);
    auto buffer = constantBuffer (2, blockSize, 0.1f);
    std::vector<std::array<float, vt::kDisplayBins>> recentMaps;
    const auto& wear = p.session().getEngine().getTapeWear();
    auto publishesSeen = 0;
    for (int b = 0; b < 2000; ++b)
    {
        process (p, buffer);
        std::array<float, vt::kDisplayBins> map{};
        for (int bin = 0; bin < vt::kDisplayBins; ++bin)
            map[(size_t) bin] = wear.getSmoothed (bin * vt::TapeWear::kWearSegments / vt::kDisplayBins);
        recentMaps.push_back (map);
        if (recentMaps.size() > (size_t) blocksPerPublish)
            recentMaps.erase (recentMaps.begin());

        std::array<float, vt::kDisplayBins> published{};
        for (int bin = 0; bin < vt::kDisplayBins; ++bin)
            published[(size_t) bin] = p.session().displayWear[(size_t) bin].load();
        ASSERT_NE (std::find (recentMaps.begin(), recentMaps.end(), published), recentMaps.end()) << "block " << b;
        publishesSeen += published == map ? 1 : 0;
    }
    EXPECT_GT (wear.getAge(), 0.0f);
    EXPECT_GE (publishesSeen, 2000 / blocksPerPublish);
}

TEST (Pipeline, LoadingStateKeepsTheLoopAndTheWear)
{
    VantorProcessor p;
    setPlainValue (p, "disRate", 1.0f);
    p.prepareToPlay (44100.0, 512);
    processNoise (p, 11, 30);
    const auto loopBefore = p.session().getEngine().getTapeLoop().getLeft();
    const auto ageBefore = p.session().getEngine().getTapeWear().getAge();

    VantorProcessor other;
    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (p.session().getEngine().getTapeLoop().getLeft(), loopBefore);
    EXPECT_EQ (p.session().getEngine().getTapeWear().getAge(), ageBefore);
    EXPECT_FALSE (p.session().healRequested.load() || p.session().clearRequested.load());
}

// One sample worked by hand. After a restart the smoothers sit at their
// targets (mix 0.5, space 0.35, gain 1) and the generator at its seed; with an
// empty loop and hiss 1 the wet signal is hiss alone: the first draw goes to the
// drift, the second to the left hiss (0.16593), the third to the right
// (0.48678), each times 0.02. The reverb is still silent, so each output is
// tanh(dry (1 - mix) + mix (1 - space) wet).
TEST (Pipeline, FirstSampleWorkedByHand)
{
    VantorProcessor p;
    p.session().setSeed (vt::Xorshift32::kSeed); // the draws worked out above
    setPlainValue (p, "hiss", 1.0f);
    p.prepareToPlay (48000.0, 64);
    auto settle = constantBuffer (2, 64, 0.0f);
    process (p, settle);
    p.restart();

    juce::AudioBuffer<float> buffer (2, 1);
    buffer.setSample (0, 0, 0.2f);
    buffer.setSample (1, 0, -0.1f);
    process (p, buffer);

    const auto wetL = 0.02f * 0.16592538f, wetR = 0.02f * 0.48678124f;
    EXPECT_NEAR (buffer.getSample (0, 0), std::tanh (0.2f * 0.5f + 0.5f * 0.65f * wetL), 1e-7f);
    EXPECT_NEAR (buffer.getSample (1, 0), std::tanh (-0.1f * 0.5f + 0.5f * 0.65f * wetR), 1e-7f);
}

// The reverb's left output goes left and its right output right: with the loop
// feeding a click into the space alone, the right side hears it first, through
// line 1 (31 ms x 1.41 at size 0.7) after the 30 ms pre-delay, and the left
// side through line 0 (41 ms x 1.41), both after the 100 ms loop.
TEST (Pipeline, SpaceReachesEachSideThroughItsOwnLines)
{
    VantorProcessor p;
    for (auto [id, value] : std::initializer_list<std::pair<const char*, float>>{ { "mix", 1.0f },
                                                                                  { "revMix", 1.0f },
                                                                                  { "loopTime", 100.0f },
                                                                                  { "feedback", 0.0f },
                                                                                  { "wow", 0.0f },
                                                                                  { "flutter", 0.0f },
                                                                                  { "hiss", 0.0f } })
        setPlainValue (p, id, value);
    p.prepareToPlay (48000.0, 512);
    auto settle = constantBuffer (2, 4800, 0.0f);
    process (p, settle); // the smoothers reach their targets; nothing else moves
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 24000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    process (p, buffer);

    const auto firstAudible = [&buffer] (int channel)
    {
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (std::abs (buffer.getSample (channel, n)) > 1e-6f)
                return n;
        return -1;
    };
    EXPECT_NEAR (firstAudible (1), 4800 + 1440 + 0.031 * 1.41 * 48000, 4);
    EXPECT_NEAR (firstAudible (0), 4800 + 1440 + 0.041 * 1.41 * 48000, 4);
}
