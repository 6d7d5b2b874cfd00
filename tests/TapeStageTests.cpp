#include "NoiseResponse.h"
#include "OnePole.h"
#include "reference/TapeWear.h"
#include "TapeColour.h"
#include "TapeLoop.h"
#include "TapeWear.h"
#include "Xorshift32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace vt;

namespace
{
// The block over which a small change of loop length glides.
constexpr int kBlockSamples = 512;

// A generator advanced by a number of steps from the fixed seed.
std::uint32_t stateAfter (int steps)
{
    Xorshift32 reference;
    for (int i = 0; i < steps; ++i)
        reference.next();
    return reference.getState();
}

float recorded (float x)
{
    return 1.25f * std::tanh (0.8f * x);
}
} // namespace

TEST (Xorshift32, KnownSequenceFromTheSeed)
{
    // Worked out independently with 32-bit shifts 13, 17, 5 from 47697.
    const std::uint32_t expected[] = { 4263030644u, 2503805807u, 3192838567u, 3392890970u, 1094648706u };
    Xorshift32 random;
    for (auto value : expected)
        EXPECT_EQ (random.next(), value);

    random.reset();
    EXPECT_FLOAT_EQ (random.uniform(), 0.9925641417503357f);
    EXPECT_FLOAT_EQ (random.bipolar(), 2.0f * 0.582962691783905f - 1.0f);
}

// The longest loop is 20 s at any rate: asked for more, a loop plays a click
// back exactly 20 s after it was recorded.
TEST (TapeLoop, TwentySecondsIsTheLongestLoop)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const auto twentySeconds = (int) (rate * 20.0);
        TapeLoop loop;
        loop.prepare (rate);
        loop.update (1.5f * (float) twentySeconds, 0.0f, false, kBlockSamples);

        int arrival = -1;
        for (int n = 0; n <= twentySeconds && arrival < 0; ++n)
        {
            if (loop.read ({ 0.0f, 0.0f }).left != 0.0f)
                arrival = n;
            loop.write ({ 0.0f, 0.0f }, { n == 0 ? 1.0f : 0.0f, 0.0f });
        }
        EXPECT_EQ (arrival, twentySeconds);
    }
}

TEST (TapeLoop, LoopLengthIsClamped)
{
    struct Case
    {
        float requested;
        float used;
    };
    const Case cases[] = {
        { 705600.0f, 705600.0f },       // 16 s
        { 2205.0f, 2205.0f },           // 50 ms
        { 10.0f, 64.0f },               // below the minimum
        { 24.0f * 44100.0f, 882000.0f } // a 24 s sync length runs at exactly 20 s
    };
    TapeLoop loop;
    loop.prepare (44100.0);
    for (const auto& c : cases)
    {
        loop.update (c.requested, 0.9f, false, kBlockSamples);
        EXPECT_FLOAT_EQ (loop.getLoopLength(), c.used) << c.requested;
    }
}

TEST (TapeLoop, PlaysBackExactlyOneLoopLater)
{
    constexpr int loopLength = 100;
    TapeLoop loop;
    loop.prepare (1000.0);
    loop.update ((float) loopLength, 0.0f, false, kBlockSamples);

    std::vector<float> input (450);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin (0.1f * (float) n) * 0.9f;

    for (size_t n = 0; n < input.size(); ++n)
    {
        const auto played = loop.read ({ 0.0f, 0.0f });
        const auto expected = n < (size_t) loopLength ? 0.0f : recorded (input[n - loopLength]);
        ASSERT_FLOAT_EQ (played.left, expected) << n;
        ASSERT_FLOAT_EQ (played.right, expected) << n;
        // Feedback 0: nothing of older passes comes back.
        loop.write (played, { input[n], input[n] });
    }
}

TEST (TapeLoop, FreezeHoldsOrFadesByFeedback)
{
    struct Case
    {
        float feedback;
        float maxAfterPasses;
        float minAfterPasses;
    };
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 1.05f, 1.25f, 0.4f } };
    constexpr int loopLength = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        TapeLoop loop;
        loop.prepare (1000.0);
        loop.update ((float) loopLength, c.feedback, false, kBlockSamples);
        vt::Stereo played;
        for (int n = 0; n < loopLength; ++n)
        {
            played = loop.read ({ 0.0f, 0.0f });
            loop.write (played, { 0.8f, -0.8f });
        }

        loop.update ((float) loopLength, c.feedback, true, kBlockSamples);
        auto peak = 0.0f;
        for (int n = 0; n < 200 * loopLength; ++n)
        {
            played = loop.read ({ 0.0f, 0.0f });
            // Input keeps coming but a frozen loop records none of it.
            loop.write (played, { 1.0f, 1.0f });
            if (n >= 199 * loopLength)
                peak = std::max ({ peak, std::abs (played.left), std::abs (played.right) });
        }
        EXPECT_LE (peak, c.maxAfterPasses);
        EXPECT_GE (peak, c.minAfterPasses);
        EXPECT_LT (peak, 1.25f);
    }
}

TEST (TapeLoop, ClearFadesOutThenSilencesAndRestartsTheHeads)
{
    TapeLoop loop;
    loop.prepare (1000.0); // the 10 ms fade is 10 samples
    loop.update (100.0f, 0.9f, false, kBlockSamples);
    vt::Stereo played;
    for (int n = 0; n < 350; ++n)
    {
        played = loop.read ({ 0.0f, 0.0f });
        loop.write (played, { 0.5f, 0.5f });
    }
    const auto unfaded = loop.read ({ 0.0f, 0.0f }).left;
    ASSERT_GT (unfaded, 0.1f);
    loop.clear();
    auto previous = unfaded;
    for (int n = 0; n < 10; ++n)
    {
        played = loop.read ({ 0.0f, 0.0f });
        if (n == 0)
            EXPECT_EQ (played.left, unfaded) << "the fade starts at full level";
        EXPECT_LE (played.left, previous) << n;
        EXPECT_GT (played.left, 0.0f) << n;
        previous = played.left;
        loop.write (played, { 0.5f, 0.5f });
    }
    EXPECT_EQ (loop.getWriteIndex(), 0);
    EXPECT_EQ (loop.getTapePosition(), 0.0f);
    for (int n = 0; n < 100; ++n)
    {
        played = loop.read ({ 3.7f, -12.2f });
        ASSERT_EQ (played.left, 0.0f);
        ASSERT_EQ (played.right, 0.0f);
        loop.write (played, { 0.0f, 0.0f });
    }
}

TEST (TapeLoop, WhatIsRecordedAfterAClearFadesIn)
{
    // From silence to the plain recording over as long as the fade-out took
    // (10 samples at 1 kHz), so the first pass starts without a step.
    TapeLoop loop;
    loop.prepare (1000.0);
    loop.update (100.0f, 0.0f, false, kBlockSamples);
    loop.clear();
    for (int n = 0; n < 10; ++n) // the fade-out, then the erase
        loop.write (loop.read ({}), { 0.5f, 0.5f });
    ASSERT_EQ (loop.getWriteIndex(), 0);
    for (int n = 0; n < 30; ++n)
        loop.write (loop.read ({}), { 0.5f, 0.5f });

    const auto& recorded = loop.getLeft();
    EXPECT_EQ (recorded[0], 0.0f);
    for (size_t n = 1; n < 10; ++n)
        EXPECT_GT (recorded[n], recorded[n - 1]) << n;
    EXPECT_LT (recorded[9], recorded[10]);
    for (size_t n = 10; n < 30; ++n)
        ASSERT_EQ (recorded[n], recorded[10]) << n;
}

TEST (TapeLoop, ChangesOfLengthReachTheReadHeadWithoutAStep)
{
    // A held 220 Hz sine recorded without feedback; the loop's length changes
    // at block starts. What is played must bend no more sharply than the
    // sine itself does (largest second difference, within a factor of two).
    constexpr double rate = 44100.0;
    struct Case
    {
        const char* name;
        int blockSize;
        float from, to;          // loop length in samples
        int blocks;              // over which it ramps from one to the other (1: a jump)
        bool alternates = false; // jumps back and forth every block instead
    };
    const Case cases[] = {
        { "ramp 2 s to 0.5 s over 10 s, blocks of 512", 512, 88200.0f, 22050.0f, 861 },
        { "the same ramp in blocks of 64", 64, 88200.0f, 22050.0f, 6891 },
        { "ramp up in blocks of 1", 1, 22050.0f, 22100.0f, 1000 },
        { "jump to a longer loop", 512, 22050.0f, 88200.0f, 1 },
        { "jump to a shorter loop", 64, 88200.0f, 3000.0f, 1 },
        { "jumps every block, during crossfades", 64, 40000.0f, 10000.0f, 41, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapeLoop loop;
        loop.prepare (rate);
        loop.update (c.from, 0.0f, false, c.blockSize);
        double phase = 0.0;
        const auto sine = [&phase]
        {
            const auto x = 0.1f * (float) std::sin (phase);
            phase += 2.0 * 3.141592653589793 * 220.0 / rate;
            return x;
        };
        for (int n = 0; n < (int) c.from + 1000; ++n) // fill the loop
        {
            const auto x = sine();
            loop.write ({}, { x, x });
        }

        // Every block starts with the loop's length, as the engine updates it.
        std::vector<float> played;
        const auto playBlock = [&] (float length)
        {
            loop.update (length, 0.0f, false, c.blockSize);
            for (int n = 0; n < c.blockSize; ++n)
            {
                played.push_back (loop.read ({}).left);
                const auto x = sine();
                loop.write ({}, { x, x });
            }
        };
        while (played.size() < 4096) // settled, for the sine's own bend
            playBlock (c.from);
        const auto settledSamples = played.size();
        for (int b = 1; b <= c.blocks; ++b)
            playBlock (c.alternates ? (b % 2 == 0 ? c.from : c.to) : c.from + (c.to - c.from) * (float) b / (float) c.blocks);
        while (played.size() < settledSamples + (size_t) c.blocks * (size_t) c.blockSize + 8192) // and settled again
            playBlock (c.to);

        auto settled = 0.0f, changing = 0.0f;
        for (size_t n = 1; n + 1 < played.size(); ++n)
        {
            const auto bend = std::abs (played[n + 1] - 2.0f * played[n] + played[n - 1]);
            auto& largest = n < settledSamples ? settled : changing;
            largest = std::max (largest, bend);
        }
        ASSERT_GT (settled, 0.0f);
        EXPECT_LE (changing, 2.0f * settled);
    }
}

TEST (TapeLoop, NonFiniteValuesNeverEnterTheRing)
{
    TapeLoop loop;
    loop.prepare (1000.0);
    loop.update (64.0f, 1.0f, false, kBlockSamples);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e-30f };
    for (auto x : bad)
    {
        const auto played = loop.read ({ 0.0f, 0.0f });
        loop.write (played, { x, x });
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (std::isfinite (loop.getLeft()[(size_t) i])) << i;
        EXPECT_LE (std::abs (loop.getLeft()[(size_t) i]), 1.25f);
    }
    EXPECT_EQ (loop.getLeft()[0], 0.0f); // NaN
    EXPECT_EQ (loop.getLeft()[3], 0.0f); // below 1e-20 after saturation
}

// Offline the ring's pages come on first use: the tape must hold and play what
// a ring mapped up front does, and every prepare, at the same rate as before
// or another, must start from silence again, a restart's reset too.
TEST (TapeLoop, PagesMappedOnFirstUseHoldTheSameTape)
{
    struct Run
    {
        std::vector<float> played;
        bool silentAfterEachPrepare = true;
    };
    const auto run = [] (TapeMemory memory)
    {
        Run result;
        TapeLoop loop;
        std::uint32_t noise = 12345;
        const auto recordAndPlay = [&] (int samples, float loopSamples)
        {
            loop.update (loopSamples, 0.95f, false, kBlockSamples);
            for (int i = 0; i < samples; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const auto x = (float) (noise >> 8) / (float) (1u << 24) - 0.5f;
                const auto played = loop.read ({ 0.3f, -0.2f });
                result.played.push_back (played.left);
                result.played.push_back (played.right);
                loop.write (played, { x, -x });
            }
        };
        const auto silent = [&loop]
        {
            const auto isZero = [] (float x) { return x == 0.0f; };
            return std::all_of (loop.getLeft().begin(), loop.getLeft().end(), isZero) &&
                   std::all_of (loop.getRight().begin(), loop.getRight().end(), isZero);
        };
        for (const auto rate : { 4000.0, 4000.0, 3000.0 })
        {
            loop.prepare (rate, memory);
            result.silentAfterEachPrepare = result.silentAfterEachPrepare && silent();
            recordAndPlay (3000, 700.0f);
            recordAndPlay (2000, 1900.0f); // older takes come back
        }
        loop.reset();
        result.silentAfterEachPrepare = result.silentAfterEachPrepare && silent();
        recordAndPlay (1000, 300.0f);
        return result;
    };

    const auto upFront = run (TapeMemory::mappedUpFront);
    const auto onFirstUse = run (TapeMemory::mappedOnFirstUse);
    EXPECT_TRUE (upFront.silentAfterEachPrepare);
    EXPECT_TRUE (onFirstUse.silentAfterEachPrepare);
    ASSERT_EQ (onFirstUse.played.size(), upFront.played.size());
    EXPECT_TRUE (onFirstUse.played == upFront.played);
    EXPECT_TRUE (std::any_of (upFront.played.begin(), upFront.played.end(), [] (float x) { return x != 0.0f; }));
}

TEST (TapeLoop, ShorterLoopWalksThePositionBack)
{
    TapeLoop loop;
    loop.prepare (44100.0);
    loop.update (705600.0f, 0.9f, false, kBlockSamples); // 16 s
    vt::Stereo played;
    for (int n = 0; n < 400000; ++n)
    {
        played = loop.read ({ 0.0f, 0.0f });
        loop.write (played, { 0.0f, 0.0f });
    }
    ASSERT_FLOAT_EQ (loop.getTapePosition(), 400000.0f);

    loop.update (2205.0f, 0.9f, false, kBlockSamples); // 50 ms
    TapeWear wear;
    wear.reset();
    int samplesToComeBack = 0;
    while (loop.getTapePosition() >= 2205.0f && samplesToComeBack < 1000)
    {
        played = loop.read ({ 0.0f, 0.0f });
        EXPECT_TRUE (std::isfinite (wear.gain (loop.getTapeFraction())));
        loop.write (played, { 0.0f, 0.0f });
        ++samplesToComeBack;
    }
    // It drops by the loop length less one per sample.
    EXPECT_EQ (samplesToComeBack, 181);
}

TEST (TapeColour, ModulationOffAdvancesTheDriftAnyway)
{
    TapeColour colour;
    colour.prepare (48000.0);
    colour.update ({ 0.0f, 0.0f, 8000.0f, 0.2f, 0.0f, 0.0f });
    Xorshift32 random;
    for (int n = 0; n < 1000; ++n)
    {
        const auto offsets = colour.modulate (random);
        ASSERT_EQ (offsets.left, 0.0f);
        ASSERT_EQ (offsets.right, 0.0f);
    }
    EXPECT_NE (colour.getDrift(), 0.0f);
    EXPECT_EQ (random.getState(), stateAfter (1000));
}

TEST (TapeColour, ModulationDepthsInSamples)
{
    // At wow 1 the swing stays within 6 ms (plus the small drift), flutter within 1.2 ms.
    TapeColour colour;
    colour.prepare (48000.0);
    colour.update ({ 1.0f, 1.0f, 8000.0f, 0.2f, 0.0f, 0.0f });
    Xorshift32 random;
    auto peak = 0.0f;
    for (int n = 0; n < 48000 * 2; ++n)
    {
        const auto offsets = colour.modulate (random);
        peak = std::max ({ peak, std::abs (offsets.left), std::abs (offsets.right) });
    }
    EXPECT_GT (peak, 300.0f);
    EXPECT_LT (peak, (288.0f * 1.05f) + 57.6f);
}

TEST (TapeColour, HissDrawsOnlyWhileActive)
{
    struct Case
    {
        float hiss;
        int drawsPerSample;
    };
    const Case cases[] = { { 0.0f, 0 }, { 0.0001f, 0 }, { 1.0f, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hiss);
        TapeColour colour;
        colour.prepare (44100.0);
        colour.update ({ 0.2f, 0.15f, 18000.0f, 0.0f, c.hiss, 0.0f });
        Xorshift32 random;
        auto peak = 0.0f, differences = 0.0f;
        for (int n = 0; n < 1000; ++n)
        {
            const auto wet = colour.colour (random, { 0.0f, 0.0f });
            peak = std::max ({ peak, std::abs (wet.left), std::abs (wet.right) });
            differences += std::abs (wet.left - wet.right);
        }
        EXPECT_EQ (random.getState(), stateAfter (1000 * c.drawsPerSample));
        EXPECT_LE (peak, 0.02f * c.hiss);
        EXPECT_EQ (differences > 0.0f, c.drawsPerSample > 0); // independent channels
    }
}

// The level of a quiet sine through the colour stage, in decibels, once the
// filters have settled: with drive and hiss at zero, the tone filter's response.
double colourGainDb (TapeColour& colour, double rate, double frequency)
{
    Xorshift32 random;
    const auto length = (int) rate;
    double in = 0.0, out = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const auto x = 1.0e-3f * (float) std::sin (6.283185307179586 * frequency * n / rate);
        const auto y = colour.colour (random, { x, x }).left;
        if (n >= length / 2)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    return 10.0 * std::log10 (out / in);
}

// The tone's corner, darkened by the tape's age, is where the level falls by 3 dB,
// and an octave above it falls by 7 dB as a one-pole low-pass does.
TEST (TapeColour, ToneCornerFollowsToneAndAge)
{
    struct Case
    {
        double rate;
        float tone, age;
        double corner;
    };
    const Case cases[] = { { 48000.0, 1000.0f, 0.0f, 1000.0 }, { 48000.0, 2000.0f, 0.5f, 1400.0 }, { 44100.0, 4000.0f, 1.0f, 1600.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tone << " Hz at age " << c.age << ", " << c.rate << " Hz");
        TapeColour colour;
        colour.prepare (c.rate);
        colour.update ({ 0.0f, 0.0f, c.tone, 0.0f, 0.0f, c.age });
        EXPECT_NEAR (colourGainDb (colour, c.rate, c.corner), -3.01, 0.1);
        EXPECT_NEAR (colourGainDb (colour, c.rate, 2.0 * c.corner), -6.99, 0.3);
    }
}

// Above 0.49 times the sample rate the tone stops moving: 18 kHz at 22.05 kHz
// sounds exactly like the limit itself, while at 44.1 kHz the two differ.
TEST (TapeColour, ToneStopsJustBelowNyquist)
{
    const auto render = [] (double rate, float tone)
    {
        TapeColour colour;
        colour.prepare (rate);
        colour.update ({ 0.0f, 0.0f, tone, 0.0f, 0.0f, 0.0f });
        Xorshift32 random;
        return test::noiseResponse (2000, 2000, [&] (float x) { return colour.colour (random, { x, 0.0f }).left; });
    };
    EXPECT_EQ (render (22050.0, 18000.0f), render (22050.0, 10804.5f));
    EXPECT_NE (render (44100.0, 18000.0f), render (44100.0, 10804.5f));
}

TEST (TapeColour, DriveLimitsTheLevel)
{
    struct Case
    {
        float drive;
        float limit;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.25f } };
    for (const auto& c : cases)
    {
        TapeColour colour;
        colour.prepare (44100.0);
        colour.update ({ 0.0f, 0.0f, 18000.0f, c.drive, 0.0f, 0.0f });
        Xorshift32 random, noise;
        auto peak = 0.0f;
        for (int n = 0; n < 4410; ++n)
        {
            const auto loudLeft = 50.0f * noise.bipolar();
            const auto wet = colour.colour (random, { loudLeft, 50.0f * noise.bipolar() });
            peak = std::max ({ peak, std::abs (wet.left), std::abs (wet.right) });
        }
        EXPECT_LE (peak, c.limit) << c.drive;
        EXPECT_GT (peak, 0.95f * c.limit) << c.drive;
    }
}

TEST (TapeColour, DcBlockerRemovesAConstant)
{
    TapeColour colour;
    colour.prepare (44100.0);
    colour.update ({ 0.0f, 0.0f, 18000.0f, 0.0f, 0.0f, 0.0f });
    Xorshift32 random;
    vt::Stereo wet;
    auto previous = 1.0f;
    for (int n = 0; n < 44100; ++n)
    {
        wet = colour.colour (random, { 0.5f, 0.5f });
        // Decays without overshoot once the tone filter has risen.
        if (n > 10)
        {
            ASSERT_LE (wet.left, previous) << n;
        }
        previous = wet.left;
    }
    // Time constant of 35 Hz: after 100 ms it is well under a thousandth of the step.
    EXPECT_LT (std::abs (wet.left), 1e-4f);
}

TEST (TapeWear, EventDrawsPerBlock)
{
    struct Case
    {
        float rate;
        float depth;
        int blockSize;
        std::vector<int> possibleDraws;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 512, { 30 } },   // 15 events of two draws
        { 1.0f, 1.0f, 64, { 2 } },     // one event
        { 0.1f, 0.0f, 512, { 1, 3 } }, // a decision draw, maybe an event
        { 0.0f, 0.5f, 512, { 1 } },    // a decision draw that never fires
        { 0.0f, 0.0f, 512, { 0 } },    // skipped entirely
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << "/" << c.depth << "/" << c.blockSize);
        TapeWear wear;
        wear.reset();
        Xorshift32 random;
        wear.update (c.rate, c.depth, c.blockSize, random);
        bool matched = false;
        for (auto draws : c.possibleDraws)
            matched = matched || random.getState() == stateAfter (draws);
        EXPECT_TRUE (matched);
    }
}

TEST (TapeWear, LowRateWearsOncePerBlockWithHalfTheRateAsChance)
{
    TapeWear wear;
    wear.reset();
    Xorshift32 random;
    int events = 0;
    constexpr int blocks = 20000;
    for (int b = 0; b < blocks; ++b)
    {
        const auto before = random.getState();
        wear.update (0.1f, 0.0f, 512, random);
        Xorshift32 replay;
        replay.seed (before);
        replay.next();
        events += random.getState() != replay.getState() ? 1 : 0;
    }
    EXPECT_NEAR ((double) events / blocks, 0.05, 0.006);
}

TEST (TapeWear, EventsWrapAtBothEndsOfTheMap)
{
    // Find generator states whose next step lands on the segment wanted.
    auto stateLandingOn = [] (std::uint32_t segment)
    {
        for (std::uint32_t s = 1;; ++s)
        {
            Xorshift32 probe;
            probe.seed (s);
            if (probe.next() % 600u == segment)
                return s;
        }
    };

    struct Case
    {
        std::uint32_t segment;
        int before;
        int after;
    };
    const Case cases[] = { { 0, 599, 1 }, { 599, 598, 0 }, { 300, 299, 301 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.segment);
        TapeWear wear;
        wear.reset();
        Xorshift32 random;
        random.seed (stateLandingOn (c.segment));
        wear.update (1.0f, 0.0f, 64, random); // exactly one event

        const auto amount = wear.getTarget ((int) c.segment);
        EXPECT_GE (amount, 0.02f);
        EXPECT_LT (amount, 0.22f);
        EXPECT_FLOAT_EQ (wear.getTarget (c.before), amount / 2.0f);
        EXPECT_FLOAT_EQ (wear.getTarget (c.after), amount / 2.0f);
        float total = 0.0f;
        for (int k = 0; k < TapeWear::kWearSegments; ++k)
            total += wear.getTarget (k);
        EXPECT_FLOAT_EQ (total, 2.0f * amount);
        EXPECT_FLOAT_EQ (wear.getSmoothed ((int) c.segment), 0.05f * amount);
    }
}

TEST (TapeWear, SaturatesAtOneAndAgeFollowsTheSmoothedMap)
{
    TapeWear wear;
    wear.reset();
    Xorshift32 random;
    for (int b = 0; b < 3000; ++b)
        wear.update (1.0f, 1.0f, 2048, random);
    float maxTarget = 0.0f;
    for (int k = 0; k < TapeWear::kWearSegments; ++k)
        maxTarget = std::max (maxTarget, wear.getTarget (k));
    EXPECT_EQ (maxTarget, 1.0f);
    EXPECT_NEAR (wear.getAge(), 1.0f, 1e-3f);

    // Fully worn tape at full depth plays silence.
    float gain = 1.0f;
    for (int n = 0; n < 2000; ++n)
        gain = wear.gain ((float) n / 2000.0f);
    EXPECT_LT (gain, 1e-6f);
}

TEST (TapeWear, SettingsAtZeroFreezeTheMap)
{
    TapeWear wear;
    wear.reset();
    Xorshift32 random;
    for (int b = 0; b < 20; ++b)
        wear.update (1.0f, 0.0f, 512, random);
    const auto age = wear.getAge();
    const auto smoothed = wear.getSmoothed (10);
    ASSERT_GT (age, 0.0f);

    const auto state = random.getState();
    for (int b = 0; b < 20; ++b)
        wear.update (0.0f, 0.0f, 512, random);
    EXPECT_EQ (wear.getAge(), age);
    EXPECT_EQ (wear.getSmoothed (10), smoothed);
    EXPECT_EQ (random.getState(), state);

    // Depth 0 keeps the gain at 1 however worn the tape is.
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (wear.gain ((float) n / 1000.0f), 1.0f);

    wear.heal();
    EXPECT_EQ (wear.getAge(), 0.0f);
    EXPECT_EQ (wear.getTarget (10), 0.0f);
}

// A map that stood still through a smoothing, with no event moving its
// target since, is left alone; it must stay bit for bit what a map smoothed
// every block gives (the reference's): through wearing out completely, events
// on a worn-out map, a heal, wear without events and events that find a map
// settled without them.
TEST (TapeWear, SettledMapStaysWhatSmoothingEveryBlockGives)
{
    struct Stretch
    {
        const char* what;
        float rate, depth;
        int blocks;
        bool healFirst, endsStandingStill;
    };
    const Stretch stretches[] = {
        { "wearing out completely", 1.0f, 1.0f, 20000, false, true },
        { "events on a worn-out map", 1.0f, 0.3f, 200, false, true },
        { "healed and worn a little", 1.0f, 1.0f, 300, true, false },
        { "no events", 0.0f, 0.5f, 1500, false, true },
        { "events on a map settled without them", 0.2f, 1.0f, 500, false, false },
    };
    // Each stretch that ends standing still has stood still for this many blocks.
    constexpr int kStandingBlocks = 50;
    const auto bits = [] (float value)
    {
        std::uint32_t word;
        std::memcpy (&word, &value, sizeof word);
        return word;
    };

    TapeWear wear;
    wear.reset();
    reference::TapeWear smoothedEveryBlock;
    smoothedEveryBlock.prepare();
    Xorshift32 random;
    reference::Xorshift32 referenceRandom;
    for (const auto& stretch : stretches)
    {
        SCOPED_TRACE (stretch.what);
        if (stretch.healFirst)
        {
            wear.heal();
            smoothedEveryBlock.heal();
        }
        std::vector<float> standing;
        for (int b = 0; b < stretch.blocks; ++b)
        {
            wear.update (stretch.rate, stretch.depth, 64, random);
            smoothedEveryBlock.update (stretch.rate, stretch.depth, 64, referenceRandom);
            ASSERT_EQ (random.getState(), referenceRandom.getState()) << "block " << b;
            ASSERT_EQ (bits (wear.getAge()), bits (smoothedEveryBlock.getAge())) << "block " << b;
            for (int k = 0; k < TapeWear::kWearSegments; ++k)
            {
                ASSERT_EQ (bits (wear.getTarget (k)), bits (smoothedEveryBlock.getTarget (k))) << "block " << b << ", segment " << k;
                ASSERT_EQ (bits (wear.getSmoothed (k)), bits (smoothedEveryBlock.getSmoothed (k))) << "block " << b << ", segment " << k;
            }
            if (b == stretch.blocks - kStandingBlocks)
                for (int k = 0; k < TapeWear::kWearSegments; ++k)
                    standing.push_back (smoothedEveryBlock.getSmoothed (k));
        }
        // Else the case would never meet a settled map.
        if (stretch.endsStandingStill)
        {
            for (int k = 0; k < TapeWear::kWearSegments; ++k)
                ASSERT_EQ (bits (smoothedEveryBlock.getSmoothed (k)), bits (standing[(size_t) k])) << "segment " << k;
        }
    }
}

// Maps restored over a map that had stood still smooth on from what was
// restored: the smoothing left alone for the old map runs for the new one.
TEST (TapeWear, RestoredMapsSmoothOnOverASettledMap)
{
    TapeWear wear;
    wear.reset();
    Xorshift32 random;
    for (int b = 0; b < 300; ++b)
        wear.update (1.0f, 1.0f, 64, random);
    // No events for long enough that the smoothed map reaches its target and stands.
    for (int b = 0; b < 1500; ++b)
        wear.update (0.0f, 1.0f, 64, random);
    TapeWear::Map target, smoothed;
    wear.copyMaps (target, smoothed);
    ASSERT_GT (wear.getAge(), 0.0f);

    wear.restoreMaps (target, TapeWear::Map{});
    ASSERT_EQ (wear.getAge(), 0.0f);
    wear.update (0.0f, 1.0f, 64, random);
    auto sum = 0.0f;
    for (int k = 0; k < TapeWear::kWearSegments; ++k)
    {
        const auto expected = 0.05f * target[(size_t) k];
        ASSERT_EQ (wear.getSmoothed (k), expected) << "segment " << k;
        sum += expected;
    }
    EXPECT_EQ (wear.getAge(), sum / (float) TapeWear::kWearSegments);
}

TEST (TapeWear, FractionsAtTheEndOfTheLoopStayInTheMap)
{
    TapeWear worn;
    worn.reset();
    Xorshift32 random;
    random.seed (12345);
    for (int b = 0; b < 50; ++b)
        worn.update (1.0f, 1.0f, 512, random);

    // Just below 1 interpolates from the last segment towards segment 0; exactly 1 is segment 0.
    const auto almostOne = std::nextafter (1.0f, 0.0f);
    const auto last = worn.getSmoothed (599), first = worn.getSmoothed (0);
    const std::pair<float, float> cases[] = { { almostOne, last + (first - last) * (almostOne * 600.0f - 599.0f) },
                                              { 1.0f, first },
                                              { 2.5f, worn.getSmoothed (300) } };
    for (const auto& [fraction, wear] : cases)
    {
        auto copy = worn;
        float gain = 0.0f;
        for (int n = 0; n < 2000; ++n)
            gain = copy.gain (fraction);
        EXPECT_NEAR (gain, (1.0f - wear) * (1.0f - wear), 1e-4f) << fraction;
    }
}

// Worked by hand from the generator's first values: one event at rate 1 in a
// block of 64 (1.92 events, truncated) lands on segment 4263030644 mod 600 = 44
// with 0.02 + 0.2 x 0.58296 = 0.13659, half that on each neighbour; the map
// follows by 5 %. Half-way between segments 44 and 45 at depth 0.5 the gain
// settles at 1 - 0.5 (1 - (1 - w)^2) with w = (0.0068296 + 0.0034148) / 2.
TEST (TapeWear, GainAtAnIntermediateDepthWorkedByHand)
{
    TapeWear wear;
    wear.reset();
    Xorshift32 random;
    wear.update (1.0f, 0.5f, 64, random);
    EXPECT_NEAR (wear.getSmoothed (44), 0.0068296f, 1e-6f);
    EXPECT_NEAR (wear.getSmoothed (45), 0.0034148f, 1e-6f);
    EXPECT_NEAR (wear.getSmoothed (43), 0.0034148f, 1e-6f);

    const auto fraction = 44.5f / 600.0f;
    const auto w = 0.0051222f;
    const auto settled = 1.0f - 0.5f * (1.0f - (1.0f - w) * (1.0f - w));
    EXPECT_NEAR (wear.gain (fraction), 1.0f + 0.02f * (settled - 1.0f), 1e-6f); // the first step of the smoothing
    for (int n = 0; n < 2000; ++n)
        wear.gain (fraction);
    EXPECT_NEAR (wear.gain (fraction), settled, 3e-6f); // w is rounded to five places above
}

// Between two recorded samples the loop reads on the straight line joining
// them, here a quarter of the way from 0.4 to -0.2 (after the record head's
// saturation, 1.25 tanh(0.8 x)).
TEST (TapeLoop, ReadsBetweenTwoSamplesOnTheLineJoiningThem)
{
    TapeLoop loop;
    loop.prepare (1000.0);
    loop.update (100.0f, 0.0f, false, kBlockSamples);
    const float inputs[] = { 0.4f, -0.2f };
    for (int n = 0; n < 100; ++n)
        loop.write ({}, { n < 2 ? inputs[n] : 0.0f, 0.0f });

    // The loop now reads sample 0 at offset 0, so +0.25 lies a quarter of the way to sample 1.
    const auto a = 1.25f * std::tanh (0.8f * 0.4f), b = 1.25f * std::tanh (0.8f * -0.2f);
    EXPECT_NEAR (loop.read ({ 0.25f, 0.0f }).left, a + 0.25f * (b - a), 1e-6f);
    EXPECT_NEAR (loop.read ({ 0.75f, 0.0f }).left, a + 0.75f * (b - a), 1e-6f);
    EXPECT_EQ (loop.read ({ 0.25f, 0.0f }).right, 0.0f);
}

// The right head lags the left one's wow by 0.4 rad and drifts the other way;
// its flutter runs at 1.07 times the left phase. Worked from the phases after
// a number of steps and the drift from the generator's first draw.
TEST (TapeColour, RightChannelModulationWorkedByHand)
{
    constexpr double rate = 48000.0;
    const auto wowDepth = 0.006 * rate, flutterDepth = 0.0012 * rate;
    const auto wowStep = 6.283185307179586 * 0.7 / rate, flutterStep = 6.283185307179586 * 8.0 / rate;

    TapeColour wowOnly, flutterOnly;
    wowOnly.prepare (rate);
    wowOnly.update ({ 1.0f, 0.0f, 8000.0f, 0.0f, 0.0f, 0.0f });
    flutterOnly.prepare (rate);
    flutterOnly.update ({ 0.0f, 1.0f, 8000.0f, 0.0f, 0.0f, 0.0f });

    Xorshift32 random;
    const auto first = wowOnly.modulate (random);
    const auto drift = 0.98512828 * 0.0003; // the first draw, through the drift's slow one-pole
    EXPECT_NEAR (first.left, wowDepth * (std::sin (wowStep) + drift), 1e-3);
    EXPECT_NEAR (first.right, wowDepth * (std::sin (wowStep + 0.4) - drift), 1e-3);

    Xorshift32 other;
    Stereo offsets;
    for (int n = 1; n <= 3000; ++n) // 0.5 turns of the flutter, before any wrap
        offsets = flutterOnly.modulate (other);
    EXPECT_NEAR (offsets.left, flutterDepth * std::sin (3000 * flutterStep), 2e-3);
    EXPECT_NEAR (offsets.right, flutterDepth * std::sin (1.07 * 3000 * flutterStep), 2e-3);
}
