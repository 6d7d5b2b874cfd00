#pragma once

#include "LinearSmoother.h"
#include "StageContract.h"
#include "Stereo.h"
#include "Stretch.h"
#include "Tanh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{
// The end of the chain: "mix" crossfades from the dry input to the loop's
// blend with its space, and "revMix" from the loop's wet signal to the
// reverb; the output gain then drives the blend into a tanh soft limiter. The
// three settings glide, so automation never clicks. A peak meter follows the
// left output.
class OutputStage
{
public:
    // The settings glide over 50 ms.
    static constexpr double kSmoothingSeconds = 0.05;
    // The output level that counts as silence.
    static constexpr float kSilenceDb = -100.0f;
    // The meter's peak falls by about 2 dB per 1000 samples.
    static constexpr float kMeterDecayPerSample = 0.9995f;

    // Snaps each setting to its last target: only the very first block after
    // construction fades in from silence. The meter falls on by itself.
    void prepare (double sampleRate) noexcept
    {
        rate = sampleRate;
        reset();
    }
    void reset() noexcept
    {
        for (auto* smoother : { &mixSmoother, &revMixSmoother, &gainSmoother })
            smoother->reset (rate, kSmoothingSeconds);
    }

    // The settings already at these values, with no glide from silence: a
    // restart plays on at the level the controls ask for.
    void startAt (const ParameterSnapshot& values) noexcept
    {
        mixSmoother.setCurrentAndTargetValue (values[Param::mix]);
        revMixSmoother.setCurrentAndTargetValue (values[Param::revMix]);
        gainSmoother.setCurrentAndTargetValue (gainFor (values[Param::outGain]));
    }

    void update (const BlockContext& block) noexcept
    {
        const auto& values = block.values();
        mixSmoother.setTargetValue (values[Param::mix]);
        revMixSmoother.setTargetValue (values[Param::revMix]);
        gainSmoother.setTargetValue (gainFor (values[Param::outGain]));
    }

    // Per sample: both channels' output.
    Stereo process (Stereo dry, Stereo wet, Stereo space) noexcept
    {
        const auto spaceAmount = revMixSmoother.getNextValue();
        const auto mixAmount = mixSmoother.getNextValue();
        const auto gain = gainSmoother.getNextValue();
        const Stereo out{ tanhRounded (gain * blend (dry.left, wet.left, space.left, mixAmount, spaceAmount)),
                          tanhRounded (gain * blend (dry.right, wet.right, space.right, mixAmount, spaceAmount)) };
        peakLevel = std::max (peakLevel * kMeterDecayPerSample, std::abs (out.left));
        return out;
    }

    // Per stretch: what process() gives for each sample, into left and right;
    // a null right leaves the right channel out.
    void processStretch (const StereoStretch& dry, const StereoStretch& wet, const StereoStretch& space, int count, float* left,
                         float* right) noexcept;

    float getPeakLevel() const noexcept { return peakLevel; }

    static float gainFromDecibels (float decibels) noexcept { return decibels > kSilenceDb ? std::pow (10.0f, decibels * 0.05f) : 0.0f; }

private:
    // gainFromDecibels, worked out again only when the setting moves: the
    // power is a noticeable share of a small block's work. Settings equal as
    // floats give the same gain (the two zeros both give 1); a NaN is never
    // equal, so it is worked out every time.
    float gainFor (float decibels) noexcept
    {
        if (decibels != lastGainDecibels)
        {
            lastGainDecibels = decibels;
            lastGain = gainFromDecibels (decibels);
        }
        return lastGain;
    }

    static float blend (float dry, float wet, float space, float mixAmount, float spaceAmount) noexcept
    {
        return dry + mixAmount * ((wet + spaceAmount * (space - wet)) - dry);
    }

    double rate = 44100.0;
    LinearSmoother mixSmoother, revMixSmoother, gainSmoother;
    float lastGainDecibels = std::numeric_limits<float>::quiet_NaN(), lastGain = 0.0f; // what gainFor() worked out last
    float peakLevel = 0.0f;
    StereoStretch limited; // a stretch's blend, then its limited output
};

static_assert (isSignalStage<OutputStage> && isStep<&OutputStage::process, &OutputStage::processStretch>,
               "the output stage keeps the stage contract");
} // namespace vt
