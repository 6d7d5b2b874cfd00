#include "SpaceReverb.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST (SpaceReverb, SizesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int lineSize;
        int preDelayLineSize;
        int preDelay;
    };
    const Case cases[] = { { 48000.0, 5768, 9608, 1440 }, { 44100.0, 5300, 8828, 1323 } };
    for (const auto& c : cases)
    {
        SpaceReverb reverb;
        reverb.prepare (c.rate);
        reverb.update (0.7f, 0.75f, 0.5f);
        EXPECT_EQ (reverb.getLineSize(), c.lineSize) << c.rate;
        EXPECT_EQ (reverb.getPreDelayLineSize(), c.preDelayLineSize) << c.rate;
        EXPECT_EQ (reverb.getPreDelaySamples(), c.preDelay) << c.rate;
    }
}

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

TEST (SpaceReverb, DecayAndDampingCoefficients)
{
    struct Case
    {
        double rate;
        float decay;
        float damp;
        float feedback;
        float cutoff;
    };
    const Case cases[] = {
        { 48000.0, 0.0f, 0.0f, 0.5f, 11600.0f },
        { 48000.0, 1.0f, 0.5f, 0.98f, 6100.0f },
        { 48000.0, 0.75f, 1.0f, 0.86f, 600.0f },
        { 22050.0, 0.5f, 0.0f, 0.74f, 10804.5f }, // limited below Nyquist
    };
    for (const auto& c : cases)
    {
        SpaceReverb reverb;
        reverb.prepare (c.rate);
        reverb.update (0.7f, c.decay, c.damp);
        EXPECT_FLOAT_EQ (reverb.getFeedback(), c.feedback);
        EXPECT_NEAR (reverb.getDampingCoefficient(), std::exp (-6.283185307179586 * c.cutoff / c.rate), 1e-6);
    }
}

TEST (SpaceReverb, ImpulseArrivesAfterPreDelayAndLineDelay)
{
    SpaceReverb reverb;
    reverb.prepare (48000.0);
    reverb.update (0.7f, 0.75f, 0.5f);
    std::vector<float> input (6000, 0.0f);
    input[0] = 1.0f;
    const auto out = render (reverb, input);

    EXPECT_NEAR (firstNonZero (out.right), 3538, 3); // line 1, 31 ms
    EXPECT_NEAR (firstNonZero (out.left), 4215, 3);  // line 0, 41 ms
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
