/*
 * Does per stretch what process() does per sample. It blends dry, wet and space with the gliding
 * mix, revMix and gain into the limited scratch stretch, then soft-limits the blend with tanh. It
 * then copies the result to the caller's buffers and follows the left channel's peak.
 */
#include "OutputStage.h"
#include "WideVectors.h"

#include "VectorMath.h"

namespace vt
{
VT_WIDE_VECTORS void OutputStage::processStretch (const StereoStretch& dry, const StereoStretch& wet, const StereoStretch& space, int count,
                                                  float* left, float* right) noexcept
{
    auto& out = limited;
    const auto blendInto = [&] (size_t i, float mixAmount, float spaceAmount, float gain)
    {
        out.left[i] = gain * blend (dry.left[i], wet.left[i], space.left[i], mixAmount, spaceAmount);
        out.right[i] = gain * blend (dry.right[i], wet.right[i], space.right[i], mixAmount, spaceAmount);
    };
    // While any of the three settings still glides, each sample steps all three smoothers in the
    // same order as process(), keeping them in step with the per-sample path.
    if (revMixSmoother.isSmoothing() || mixSmoother.isSmoothing() || gainSmoother.isSmoothing())
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            const auto spaceAmount = revMixSmoother.getNextValue();
            const auto mixAmount = mixSmoother.getNextValue();
            blendInto (i, mixAmount, spaceAmount, gainSmoother.getNextValue());
        }
    else // settled: every step would give the targets
    {
        const auto mixAmount = mixSmoother.getTargetValue();
        const auto spaceAmount = revMixSmoother.getTargetValue();
        const auto gain = gainSmoother.getTargetValue();
        for (size_t i = 0; i < (size_t) count; ++i)
            blendInto (i, mixAmount, spaceAmount, gain);
    }
    // The right channel is limited only when there is a right output to take it.
    tanhInPlace (out.left.data(), count);
    if (right != nullptr)
        tanhInPlace (out.right.data(), count);

    std::copy_n (out.left.data(), count, left);
    if (right != nullptr)
        std::copy_n (out.right.data(), count, right);
    auto peak = peakLevel; // kept local, so the loop need not store it between samples
    // Each sample decays the peak and keeps the larger of that and the left sample's magnitude: a
    // peak of 1 followed by silence falls to about 0.61 after 1000 samples.
    for (size_t i = 0; i < (size_t) count; ++i)
        peak = std::max (peak * kMeterDecayPerSample, std::abs (out.left[i]));
    peakLevel = peak;
}
} // namespace vt
