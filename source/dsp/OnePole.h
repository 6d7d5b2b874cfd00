#pragma once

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
} // namespace vt
