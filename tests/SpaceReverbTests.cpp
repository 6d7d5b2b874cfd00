#include "NoiseResponse.h"
#include "SpaceReverb.h"
#include "VectorTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace vt;

namespace
{
struct Rendered
{
    std::vector<float> left, right;
};

Rendered render (SpaceReverb& reverb, const std::vector<float>& input)
{
    Rendered out;
    for (auto x : input)
    {
        const auto y = reverb.process (x);
        out.left.push_back (y.left);
        out.right.push_back (y.right);
    }
    return out;
}

int firstNonZero (const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int) i;
    return -1;
}
} // namespace

TEST (SpaceReverb, DelaysScaleWithSize)
{
    struct Case
    {
        float size;
        float scale;
    };
    const Case cases[] = { { 0.0f, 0.5f }, { 0.7f, 1.41f }, { 1.0f, 1.8f }, { 1.5f, 1.8f }, { -1.0f, 0.5f } };
    const float base[] = { 1968.0f, 1488.0f, 2544.0f, 2832.0f };

    SpaceReverb reverb;
    reverb.prepare (48000.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (reverb.getBaseDelay (i), base[i]);

    for (const auto& c : cases)
    {
        reverb.update (c.size, 0.75f, 0.5f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (reverb.getDelay (i), base[i] * c.scale, 1e-2f) << c.size << " line " << i;
    }
}

TEST (SpaceReverb, DecaySetsTheLoopGain)
{
    const std::pair<float, float> cases[] = { { 0.0f, 0.5f }, { 0.5f, 0.74f }, { 0.75f, 0.86f }, { 1.0f, 0.98f }, { 2.0f, 0.98f } };
    for (const auto& [decay, feedback] : cases)
    {
        SpaceReverb reverb;
        reverb.prepare (48000.0);
        reverb.update (0.7f, decay, 0.5f);
        EXPECT_FLOAT_EQ (reverb.getFeedback(), feedback) << decay;
    }
}

// Damping sweeps the lines' low-pass from 11.6 kHz down to 600 Hz: a sine at the
// corner comes through the reverb's damping filter 3 dB down.
TEST (SpaceReverb, DampingCornerIsWhereTheLevelFallsBy3dB)
{
    struct Case
    {
        double rate;
        float damp;
        double corner;
    };
    for (const auto& c : { Case{ 48000.0, 1.0f, 600.0 }, Case{ 96000.0, 0.5f, 6100.0 }, Case{ 192000.0, 0.0f, 11600.0 } })
    {
        SpaceReverb reverb;
        reverb.prepare (c.rate);
        reverb.update (0.7f, 0.75f, c.damp);
        OnePole damping{ reverb.getDampingCoefficient() };
        double in = 0.0, out = 0.0;
        for (int n = 0; n < (int) c.rate; ++n)
        {
            const auto x = std::sin (6.283185307179586 * c.corner * n / c.rate);
            const auto y = damping.process ((float) x);
            if (n >= (int) c.rate / 2)
            {
                in += x * x;
                out += (double) y * y;
            }
        }
        EXPECT_NEAR (10.0 * std::log10 (out / in), -3.01, 0.1) << c.corner << " Hz at " << c.rate << " Hz";
    }
}

// Near Nyquist the damping stops opening up: at 22.05 kHz no damping and a little
// damping sound the same, while at 48 kHz they differ.
TEST (SpaceReverb, DampingStopsJustBelowNyquist)
{
    const auto render = [] (double rate, float damp)
    {
        SpaceReverb reverb;
        reverb.prepare (rate);
        reverb.update (0.7f, 0.75f, damp);
        return test::noiseResponse (20000, 1000, [&reverb] (float x) { return reverb.process (x).left; });
    };
    EXPECT_EQ (render (22050.0, 0.0f), render (22050.0, 0.05f));
    EXPECT_NE (render (48000.0, 0.0f), render (48000.0, 0.05f));
}

// Echoes arrive after the 30 ms pre-delay plus a line's delay, which size
// stretches from half to 1.8 times its length: line 0 (41 ms) reaches the left
// side first, line 1 (31 ms) the right; at the largest size the lines hold it all.
TEST (SpaceReverb, EchoesArriveAfterPreDelayAndLineDelay)
{
    struct Case
    {
        double rate;
        float size;
        double scale;
    };
    for (const auto& c : { Case{ 48000.0, 0.7f, 1.41 }, Case{ 22050.0, 0.0f, 0.5 }, Case{ 22050.0, 1.0f, 1.8 }, Case{ 96000.0, 1.0f, 1.8 },
                           Case{ 192000.0, 1.0f, 1.8 } })
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << " at " << c.rate << " Hz");
        SpaceReverb reverb;
        reverb.prepare (c.rate);
        reverb.update (c.size, 0.75f, 0.5f);
        std::vector<float> input ((size_t) (0.2 * c.rate), 0.0f);
        input[0] = 1.0f;
        const auto out = render (reverb, input);

        // Within three samples: the modulation swings each line by up to 2.5.
        EXPECT_NEAR (firstNonZero (out.left), (0.030 + 0.041 * c.scale) * c.rate, 3.0);
        EXPECT_NEAR (firstNonZero (out.right), (0.030 + 0.031 * c.scale) * c.rate, 3.0);
    }
}

TEST (SpaceReverb, SilenceInSilenceOut)
{
    SpaceReverb reverb;
    reverb.prepare (44100.0);
    reverb.update (1.0f, 1.0f, 0.0f);
    const auto out = render (reverb, std::vector<float> (20000, 0.0f));
    EXPECT_EQ (firstNonZero (out.left), -1);
    EXPECT_EQ (firstNonZero (out.right), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (firstNonZero (reverb.getLine (i)), -1);
}

TEST (SpaceReverb, LinesStayBoundedAndFinite)
{
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = { { "loud", 10.0f },
                           { "infinite", std::numeric_limits<float>::infinity() },
                           { "NaN", std::numeric_limits<float>::quiet_NaN() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpaceReverb reverb;
        reverb.prepare (48000.0);
        reverb.update (1.0f, 1.0f, 0.0f);
        std::vector<float> input (48000);
        for (size_t n = 0; n < input.size(); ++n)
            input[n] = (n % 7 == 0) ? c.value : -c.value * 0.5f;
        const auto out = render (reverb, input);

        for (size_t n = 0; n < out.left.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (out.left[n]) && std::isfinite (out.right[n])) << n;
            ASSERT_LE (std::abs (out.left[n]), 1.6667f) << n;
            ASSERT_LE (std::abs (out.right[n]), 1.6667f) << n;
        }
        for (int i = 0; i < 4; ++i)
            for (auto v : reverb.getLine (i))
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.6667f);
    }
}

TEST (SpaceReverb, TailDiesAwayAtFullDecay)
{
    SpaceReverb reverb;
    reverb.prepare (48000.0);
    reverb.update (1.0f, 1.0f, 0.0f);
    std::vector<float> input (48000 * 20, 0.0f);
    for (size_t n = 0; n < 4800; ++n)
        input[n] = std::sin (0.05f * (float) n);
    const auto out = render (reverb, input);

    auto peakOf = [&out] (size_t from, size_t to)
    {
        float peak = 0.0f;
        for (auto n = from; n < to; ++n)
            peak = std::max ({ peak, std::abs (out.left[n]), std::abs (out.right[n]) });
        return peak;
    };
    const auto early = peakOf (0, 48000);
    const auto late = peakOf (out.left.size() - 48000, out.left.size());
    EXPECT_GT (early, 0.1f);
    EXPECT_LT (late, early * 0.05f);
}

// The Hadamard mix by hand: while only line 1's tap (b) carries sound, the
// lines are fed 0.5 (b, -b, b, -b), damped and saturated on the way in, and
// the right side hears 0.5 b while the left hears nothing.
TEST (SpaceReverb, MixingSignsWorkedByHand)
{
    constexpr double rate = 48000.0;
    SpaceReverb reverb;
    reverb.prepare (rate);
    reverb.update (0.0f, 1.0f, 1.0f); // shortest lines: line 1 arrives first, alone
    std::vector<float> input ((size_t) rate / 10, 0.0f);
    input[0] = 0.5f;
    const auto out = render (reverb, input);

    const auto arrival = firstNonZero (out.right);
    ASSERT_GT (arrival, 0);
    ASSERT_LT (arrival, firstNonZero (out.left)) << "line 1 (31 ms) reaches the right side before line 0 (41 ms) the left";
    const auto b = 2.0f * out.right[(size_t) arrival];

    // The sample written into each line as b comes out: the damping one-pole
    // passes (1 - a) of its first input, then 0.98 loop gain and the saturator.
    const auto passed = 1.0f - reverb.getDampingCoefficient();
    const float signs[] = { 1.0f, -1.0f, 1.0f, -1.0f };
    for (int line = 0; line < 4; ++line)
    {
        const auto written = reverb.getLine (line)[(size_t) arrival % (size_t) reverb.getLineSize()];
        const auto expected = 1.6667f * std::tanh (0.6f * 0.98f * passed * 0.5f * signs[line] * b);
        EXPECT_NEAR (written, expected, 1e-6f) << "line " << line;
    }
}

// The margin around the vector sine holds the C library's sine of every phase
// the modulation reaches (0 to a little past 2 pi), on every instruction set:
// every float from 2^-30 up, taken in steps of 29, and the smallest ones too.
TEST (SpaceReverb, SineMarginHoldsTheCLibrarysSine)
{
    const auto floatWithBits = [] (std::uint32_t bits)
    {
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    };
    std::vector<float> phases;
    for (std::uint32_t bits = 1; bits < 1000; ++bits)
        phases.push_back (floatWithBits (bits));
    for (auto phase = 0x1p-30f; phase < kTwoPi + 0.01f;)
    {
        phases.push_back (phase);
        std::uint32_t bits;
        std::memcpy (&bits, &phase, sizeof bits);
        phase = floatWithBits (bits + 29);
    }

    onEveryVectorTarget (
        [&phases]
        {
            auto sines = phases;
            sinInPlace (sines.data(), (int) sines.size());
            for (size_t i = 0; i < phases.size(); ++i)
            {
                const auto margin = std::abs (sines[i]) * SpaceReverb::kSineRelativeMargin + SpaceReverb::kSineAbsoluteMargin;
                const auto library = std::sin (phases[i]);
                ASSERT_TRUE (library >= sines[i] - margin && library <= sines[i] + margin)
                    << phases[i] << ": " << sines[i] << " against " << library;
            }
        });
}
