#include "VectorMath.h"
#include "VectorTargets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Distance in units in the last place between a float result and the exact value.
double ulpsFrom (float result, double exact)
{
    const auto rounded = (float) exact;
    const auto ulp = std::max ((double) std::nextafter (std::abs (rounded), std::numeric_limits<float>::infinity()) - std::abs (rounded),
                               (double) std::numeric_limits<float>::denorm_min());
    return std::abs ((double) result - exact) / ulp;
}

struct Sweep
{
    double from, to;
    int count;
};

std::vector<float> sweep (const Sweep& range)
{
    std::vector<float> values ((size_t) range.count);
    for (int i = 0; i < range.count; ++i)
        values[(size_t) i] = (float) (range.from + (range.to - range.from) * i / (range.count - 1));
    return values;
}
} // namespace

// Over everything the signal path feeds it, and far beyond.
TEST (VectorMath, TanhWithinFourUlpOfTheExactValue)
{
    onEveryVectorTarget (
        []
        {
            for (const auto& range : { Sweep{ -20.0, 20.0, 400001 }, Sweep{ -1e-3, 1e-3, 20001 }, Sweep{ -1e6, 1e6, 2001 } })
            {
                const auto inputs = sweep (range);
                auto outputs = inputs;
                vt::tanhInPlace (outputs.data(), (int) outputs.size());
                double worst = 0.0, worstAbsolute = 0.0;
                for (size_t i = 0; i < inputs.size(); ++i)
                {
                    worst = std::max (worst, ulpsFrom (outputs[i], std::tanh ((double) inputs[i])));
                    worstAbsolute = std::max (worstAbsolute, std::abs ((double) outputs[i] - std::tanh ((double) inputs[i])));
                }
                EXPECT_LE (worst, 4.0) << range.from << " to " << range.to;
                EXPECT_LE (worstAbsolute, 2.5e-7) << range.from << " to " << range.to;
            }

            float special[] = { 0.0f,
                                -0.0f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::max(),
                                1e-30f };
            vt::tanhInPlace (special, 7);
            EXPECT_EQ (special[0], 0.0f);
            EXPECT_EQ (special[2], 1.0f);
            EXPECT_EQ (special[3], -1.0f);
            EXPECT_TRUE (std::isnan (special[4]));
            EXPECT_EQ (special[5], 1.0f);
            EXPECT_FLOAT_EQ (special[6], 1e-30f);
        });
}

// Phases reach a little over two turns (the right flutter runs 1.07 times the left).
TEST (VectorMath, SineWithinThreeUlpOrAFewTenMillionthsOverThePhases)
{
    onEveryVectorTarget (
        []
        {
            const auto inputs = sweep ({ -8.0, 8.0, 400001 });
            auto outputs = inputs;
            vt::sinInPlace (outputs.data(), (int) outputs.size());
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                const auto exact = std::sin ((double) inputs[i]);
                // Near a zero of the sine the relative measure is meaningless; the absolute error stays tiny there.
                if (ulpsFrom (outputs[i], exact) > 3.0)
                    ASSERT_LE (std::abs ((double) outputs[i] - exact), 1e-7) << inputs[i];
            }
        });
}

// A value comes out the same wherever it stands in the array, on every target.
TEST (VectorMath, ResultDoesNotDependOnThePositionInTheArray)
{
    onEveryVectorTarget (
        []
        {
            std::vector<float> values (37, 0.7321f), single{ 0.7321f };
            vt::tanhInPlace (values.data(), (int) values.size());
            vt::tanhInPlace (single.data(), 1);
            for (auto v : values)
                ASSERT_EQ (v, single[0]);
        });
}
