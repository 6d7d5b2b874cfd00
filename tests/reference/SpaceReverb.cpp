/*
 * In prepare, sizes the reverb's delay lines and pre-delay line for the sample rate and clears
 * them. Once per block, update maps the clamped size, decay and damp onto the feedback, the
 * pre-delay, one damping coefficient shared by all lines, and per-line delays scaled from their
 * base lengths.
 */
#include "SpaceReverb.h"

#include <algorithm>

namespace vt::reference
{
void SpaceReverb::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    lineSize = (int) (newSampleRate * kLineCapacitySeconds) + kGuardSamples;
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        lines[i].assign ((size_t) lineSize, 0.0f);
        writeIndex[i] = 0;
        baseDelay[i] = delay[i] = sampleRate * kLineSeconds[i];
        damping[i].reset();
        // Each line's LFO starts a fixed step further round than the one before.
        lfoPhase[i] = kLfoPhaseSpread * (float) i;
    }

    preDelayLine.assign ((size_t) ((int) (newSampleRate * kPreDelayCapacitySeconds) + kGuardSamples), 0.0f);
    preDelayIndex = 0;
    preDelaySamples = 0;
    lfoIncrement = kTwoPi * kLfoHz / sampleRate;
}

void SpaceReverb::update (float size, float decay, float damp) noexcept
{
    size = std::clamp (size, 0.0f, 1.0f);
    decay = std::clamp (decay, 0.0f, 1.0f);
    damp = std::clamp (damp, 0.0f, 1.0f);

    feedback = kMinFeedback + kFeedbackRange * decay;

    auto preDelay = kPreDelaySeconds * sampleRate;
    // The pre-delay is capped to leave headroom in its line, then floored at zero and truncated to
    // whole samples.
    preDelay = std::min (preDelay, (float) preDelayLine.size() - kPreDelayHeadroomSamples);
    preDelay = std::max (preDelay, 0.0f);
    preDelaySamples = (int) preDelay;

    // Damp 0 gives the brightest cutoff and damp 1 the darkest; the cutoff never exceeds the
    // filter's highest ratio of the rate and never drops below 1 Hz.
    const auto cutoff =
        std::max (std::min (kDarkestCutoffHz + kCutoffRangeHz * (1.0f - damp), OnePole::kHighestCutoffRatio * sampleRate), 1.0f);
    const auto k = OnePole::coefficientFor (cutoff, sampleRate);
    for (auto& filter : damping)
        filter.coefficient = k;

    const auto scale = kSmallestSizeScale + kSizeScaleRange * size;
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        auto d = baseDelay[i] * scale;
        d = std::min (d, (float) (lineSize - kLineHeadroomSamples));
        delay[i] = std::max (d, kMinDelaySamples); // the lower bound wins if the two cross
    }
}
} // namespace vt::reference
