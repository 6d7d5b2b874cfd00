/*
 * In prepare, sizes and clears the ring for the longest loop plus its guard. Once per block,
 * update clamps the length, feedback and freeze that the per-sample read and write then use.
 */
#include "TapeLoop.h"

#include <algorithm>

namespace vt::reference
{
void TapeLoop::prepare (double sampleRate)
{
    size = (int) (sampleRate * kMaxLoopSeconds) + kRingGuardSamples;
    left.assign ((size_t) size, 0.0f);
    right.assign ((size_t) size, 0.0f);
    writeIndex = 0;
    tapePosition = 0.0f;
    transitions.prepare (sampleRate);
}

void TapeLoop::erase() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    writeIndex = 0;
    tapePosition = 0.0f;
}

void TapeLoop::update (float requestedLoopSamples, float feedback, bool freeze, int blockSamples) noexcept
{
    // Clamped from 64 samples up to the ring size less its guard, which is 960000 samples at 48
    // kHz.
    loopLength = std::max (std::min (requestedLoopSamples, (float) (size - kRingGuardSamples)), kMinLoopSamples);
    transitions.setLength (loopLength, blockSamples);
    feedbackGain = std::clamp (feedback, 0.0f, kMaxFeedback);
    frozen = freeze;
}
} // namespace vt::reference
