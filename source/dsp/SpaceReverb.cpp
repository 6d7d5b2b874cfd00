#include "SpaceReverb.h"
#include "WideVectors.h"

#include "VectorMath.h"

#include <algorithm>

namespace vt
{
void SpaceReverb::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    lineSize = (int) (newSampleRate * kLineCapacitySeconds) + kGuardSamples;
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        lines[i].resize ((size_t) lineSize);
        baseDelay[i] = delay[i] = sampleRate * kLineSeconds[i];
    }

    preDelayLine.resize ((size_t) ((int) (newSampleRate * kPreDelayCapacitySeconds) + kGuardSamples));
    preDelaySamples = 0;
    lfoIncrement = kTwoPi * kLfoHz / sampleRate;
    dampingCoefficient.prepare (sampleRate);
    reset();
}

void SpaceReverb::reset() noexcept
{
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        writeIndex[i] = 0;
        damping[i].reset();
        lfoPhase[i] = kLfoPhaseSpread * (float) i;
    }
    std::fill (preDelayLine.begin(), preDelayLine.end(), 0.0f);
    preDelayIndex = 0;
}

void SpaceReverb::update (float size, float decay, float damp) noexcept
{
    size = std::clamp (size, 0.0f, 1.0f);
    decay = std::clamp (decay, 0.0f, 1.0f);
    damp = std::clamp (damp, 0.0f, 1.0f);

    feedback = kMinFeedback + kFeedbackRange * decay;

    auto preDelay = kPreDelaySeconds * sampleRate;
    preDelay = std::min (preDelay, (float) preDelayLine.size() - kPreDelayHeadroomSamples);
    preDelay = std::max (preDelay, 0.0f);
    preDelaySamples = (int) preDelay;

    const auto cutoff =
        std::max (std::min (kDarkestCutoffHz + kCutoffRangeHz * (1.0f - damp), OnePole::kHighestCutoffRatio * sampleRate), 1.0f);
    const auto k = dampingCoefficient.forCutoff (cutoff);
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
VT_WIDE_VECTORS void SpaceReverb::processStretch (const float* input, int count, float* outL, float* outR) noexcept
{
    auto index = preDelayIndex; // kept local, so the loop need not store it between samples
    for (int n = 0; n < count; ++n)
        delayedInput[(size_t) n] = preDelayed (input[n], index);
    preDelayIndex = index;

    // The four phases advance side by side, so their additions overlap instead of waiting on each other.
    auto phase = lfoPhase;
    for (size_t n = 0; n < (size_t) count; ++n)
        for (size_t i = 0; i < (size_t) kNumLines; ++i)
        {
            advancePhase (phase[i], lfoIncrement);
            phases[i * (size_t) count + n] = phase[i];
        }
    lfoPhase = phase;
    std::copy_n (phases.data(), kNumLines * count, swings.data());
    sinInPlace (swings.data(), kNumLines * count);

    // The swing moves a read position of thousands of samples by less than the
    // float step of that position, so a sine an ulp off can tip the position to
    // the next float and the read to another value. The C library's sine, which
    // the per-sample path uses, lies within a margin of the vector sine, and
    // rounding is monotonic: where both ends of the margin give the same
    // position, so does that sine. Elsewhere (about two reads in a hundred) the
    // C library's sine decides.
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        const auto* sines = swings.data() + i * (size_t) count;
        positionsBehind (writeIndex[i], count, lineSize, delay[i], heads.data());
        for (size_t n = 0; n < (size_t) count; ++n)
        {
            const auto margin = std::abs (sines[n]) * kSineRelativeMargin + kSineAbsoluteMargin;
            early[n] = heads[n] - kSwingSamples * (sines[n] + margin);
            late[n] = heads[n] - kSwingSamples * (sines[n] - margin);
        }
        for (size_t n = 0; n < (size_t) count; ++n)
        {
            const auto at = i * (size_t) count + n;
            const auto position = early[n] == late[n] ? early[n] : heads[n] - kSwingSamples * std::sin (phases[at]);
            // A tap trails the write head by less than the line's length.
            taps[at] = readRingInterpolatedWithinOneTurn (lines[i], position);
        }
    }

    const auto* tapA = taps.data();
    const auto* tapB = tapA + count;
    const auto* tapC = tapB + count;
    const auto* tapD = tapC + count;
    auto filters = damping; // kept local, so the loop need not store their states between samples
    for (int n = 0; n < count; ++n)
    {
        const auto a = tapA[n], b = tapB[n], c = tapC[n], d = tapD[n];
        const auto mixed = mix (a, b, c, d);
        for (size_t i = 0; i < (size_t) kNumLines; ++i)
            saturated[i * (size_t) count + (size_t) n] = kLineDrive * (feedback * filters[i].process (mixed[i]) + delayedInput[(size_t) n]);
        outL[n] = storableInRing (0.5f * (a + c));
        outR[n] = storableInRing (0.5f * (b + d));
    }
    damping = filters;

    tanhInPlace (saturated.data(), kNumLines * count);
    for (size_t i = 0; i < (size_t) kNumLines; ++i)
    {
        auto* line = lines[i].data();
        const auto* lineInput = saturated.data() + i * (size_t) count;
        writeIndex[i] = forEachContiguousRun (writeIndex[i], count, lineSize,
                                              [&] (int start, int offset, int length)
                                              {
                                                  for (int k = 0; k < length; ++k)
                                                      line[start + k] = storableInRing (kLineHeadroom * lineInput[offset + k]);
                                              });
    }
}
} // namespace vt
