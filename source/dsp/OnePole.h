#pragma once

#include <limits>

namespace vt
{
// One-pole low-pass: state <- (1 - a) * input + a * state, output the new state.
// Used by the tape's tone filter and DC blocker and by the reverb's damping.
struct OnePole
{
    // Cutoffs are kept below this fraction of the sample rate, just under
    // Nyquist, where the coefficient still describes a low-pass.
    static constexpr float kHighestCutoffRatio = 0.49f;

    float coefficient = 0.0f;
    float state = 0.0f;

    float process (float input) noexcept
    {
        state = (1.0f - coefficient) * input + coefficient * state;
        return state;
    }

    void reset() noexcept { state = 0.0f; }

    // a = exp(-2 pi fc / fs); the caller limits the cutoff to what it allows.
    static float coefficientFor (float cutoffHz, float sampleRate) noexcept;
};

// A one-pole coefficient worked out again only when its cutoff moves: the
// exponential is a noticeable share of a small block's work, and a block's
// cutoff is mostly the last one's.
class OnePoleCoefficient
{
public:
    // At a new rate, the next cutoff is worked out whatever it is.
    void prepare (float newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        cutoffHz = std::numeric_limits<float>::quiet_NaN();
    }

    // coefficientFor (cutoff, the rate). Cutoffs equal as floats give the
    // same coefficient (the two zeros both give 1); a NaN is never equal, so
    // it is worked out every time, as it would be without the cache.
    float forCutoff (float newCutoffHz) noexcept
    {
        if (newCutoffHz != cutoffHz)
        {
            cutoffHz = newCutoffHz;
            coefficient = OnePole::coefficientFor (newCutoffHz, sampleRate);
        }
        return coefficient;
    }

private:
    float sampleRate = 44100.0f;
    float cutoffHz = std::numeric_limits<float>::quiet_NaN();
    float coefficient = 0.0f;
};
} // namespace vt
