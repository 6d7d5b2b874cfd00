/*
 * Sizes the reverb's buffers for a sample rate. Once per block, it turns size, decay and damp into
 * the feedback gain, damping coefficient and line delays that process() reads each sample.
 */
#include "SpaceReverb.h"

#include <algorithm>

void SpaceReverb::prepare (double newSampleRate)
{
    constexpr std::array<float, kNumLines> lineSeconds{ 0.041f, 0.031f, 0.053f, 0.059f };
    sampleRate = (float) newSampleRate;

    // This leaves room for the longest line scaled by the maximum size of 1.8: 59 ms × 1.8 ≈ 106
    // ms, under 120 ms.
    lineSize = (int) (newSampleRate * 0.12) + 8;
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        lines[i].assign ((size_t) lineSize, 0.0f);
        writeIndex[i] = 0;
        baseDelay[i] = delay[i] = sampleRate * lineSeconds[i];
        damping[i].reset();
        // Each line's modulator starts 1.7 radians after the last, so the four lines never swing
        // in step.
        lfoPhase[i] = 1.7f * (float) i;
    }

    preDelayLine.assign ((size_t) ((int) (newSampleRate * 0.2) + 8), 0.0f);
    preDelayIndex = 0;
    preDelaySamples = 0;
    lfoIncrement = kTwoPi * 0.8f / sampleRate;
}

void SpaceReverb::update (float size, float decay, float damp) noexcept
{
    size = std::clamp (size, 0.0f, 1.0f);
    decay = std::clamp (decay, 0.0f, 1.0f);
    damp = std::clamp (damp, 0.0f, 1.0f);

    // Decay 0 to 1 maps to a loop gain of 0.5 to 0.98.
    feedback = 0.5f + 0.48f * decay;

    // The pre-delay is a fixed 30 ms, clamped only to fit its line.
    auto preDelay = 0.03f * sampleRate;
    preDelay = std::min (preDelay, (float) preDelayLine.size() - 4.0f);
    preDelay = std::max (preDelay, 0.0f);
    preDelaySamples = (int) preDelay;

    const auto cutoff = std::max (std::min (600.0f + 11000.0f * (1.0f - damp), 0.49f * sampleRate), 1.0f);
    const auto k = OnePole::coefficientFor (cutoff, sampleRate);
    for (auto& filter : damping)
        filter.coefficient = k;

    // Size 0 to 1 scales the base delays by 0.5 to 1.8.
    const auto scale = 0.5f + 1.3f * size;
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        auto d = baseDelay[i] * scale;
        d = std::min (d, (float) (lineSize - 6));
        delay[i] = std::max (d, 8.0f); // the lower bound wins if the two cross
    }
}
