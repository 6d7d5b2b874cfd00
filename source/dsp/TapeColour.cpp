/*
 * Implements the tape colour stage's setup and its per-stretch paths, which must give the same
 * values, with the same generator draws in the same order, as the per-sample modulate and colour
 * calls. prepare fixes the phase increments and filter coefficients for the rate, then resets;
 * update sets depths, tone, drive and hiss once per block. For each stretch, modulateStretch must
 * run before colourStretch, since it fills the hiss arrays that colourStretch adds.
 */
#include "TapeColour.h"
#include "WideVectors.h"

#include "VectorMath.h"

#include <algorithm>

namespace vt
{
void TapeColour::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    wowIncrement = kTwoPi * kWowHz / sampleRate;
    flutterIncrement = kTwoPi * kFlutterHz / sampleRate;
    toneCoefficient.prepare (sampleRate);

    // Where 35 Hz would exceed the filter's highest cutoff for the rate, that highest cutoff is
    // used instead.
    const auto dcCoefficient = OnePole::coefficientFor (std::min (OnePole::kHighestCutoffRatio * sampleRate, kDcBlockerHz), sampleRate);
    dcL.coefficient = dcR.coefficient = dcCoefficient;
    reset();
}

void TapeColour::reset() noexcept
{
    wowPhase = flutterPhase = drift = 0.0f;
    for (auto* filter : { &toneL, &toneR, &dcL, &dcR })
        filter->reset();
}

void TapeColour::update (const Settings& s) noexcept
{
    wowDepth = s.wow * kMaxWowSeconds * sampleRate;
    flutterDepth = s.flutter * kMaxFlutterSeconds * sampleRate;

    // The cutoff only moves with the block's tone and age, so its coefficient is worked out at most once per block.
    const auto cutoff = std::clamp (s.tone * (1.0f - kAgeDarkening * s.age), 1.0f, OnePole::kHighestCutoffRatio * sampleRate);
    // With tone 8000 Hz and age 1, the cutoff is 8000 x 0.4 = 3200 Hz.
    toneL.coefficient = toneR.coefficient = toneCoefficient.forCutoff (cutoff);

    driveGain = 1.0f + kDriveGainRange * s.drive;
    // This flag decides whether any hiss is drawn from the generator, so it changes the whole draw
    // sequence.
    hissActive = s.hiss > kHissThreshold;
    hissLevel = kMaxHissLevel * s.hiss;
}
VT_WIDE_VECTORS void TapeColour::modulateStretch (Xorshift32& random, int count, float* offsetL, float* offsetR, float* hissL,
                                                  float* hissR) noexcept
{
    auto* wowLeft = sines.data();
    auto* wowRight = wowLeft + count;
    auto* flutterLeft = wowRight + count;
    auto* flutterRight = flutterLeft + count;
    // The running state is kept local, so the loop need not store it between samples.
    auto generator = random;
    auto wow = wowPhase, flutter = flutterPhase, slowDrift = drift;
    for (int i = 0; i < count; ++i)
    {
        advancePhase (wow, wowIncrement);
        advancePhase (flutter, flutterIncrement);
        slowDrift += (generator.bipolar() - slowDrift) * kDriftSmoothing;
        drifts[(size_t) i] = slowDrift;
        wowLeft[i] = wow;
        // Left unwrapped, like the sum the per-sample path passes to std::sin.
        wowRight[i] = wow + kRightWowLagRadians;
        flutterLeft[i] = flutter;
        flutterRight[i] = kRightFlutterRatio * flutter;
        if (hissActive)
        {
            hissL[i] = hissLevel * generator.bipolar();
            hissR[i] = hissLevel * generator.bipolar();
        }
    }
    // Written back so that the next stretch or per-sample call carries on from here.
    random = generator;
    wowPhase = wow;
    flutterPhase = flutter;
    drift = slowDrift;

    sinInPlace (sines.data(), 4 * count);
    for (int i = 0; i < count; ++i)
    {
        const auto offsets = offsetsFrom (wowLeft[i], wowRight[i], flutterLeft[i], flutterRight[i], drifts[(size_t) i]);
        offsetL[i] = offsets.left;
        offsetR[i] = offsets.right;
    }
}

VT_WIDE_VECTORS void TapeColour::colourStretch (const float* inL, const float* inR, const float* hissL, const float* hissR, int count,
                                                float* wetL, float* wetR) noexcept
{
    auto* drivenL = driven.data();
    auto* drivenR = drivenL + count;
    auto toneLeft = toneL, toneRight = toneR, dcLeft = dcL, dcRight = dcR; // local, as above
    for (int i = 0; i < count; ++i)
    {
        auto yL = toneLeft.process (inL[i]);
        auto yR = toneRight.process (inR[i]);
        // Subtracting the blocker's output from its own input keeps only what lies above its
        // cutoff.
        yL -= dcLeft.process (yL);
        yR -= dcRight.process (yR);
        drivenL[i] = driveGain * yL;
        drivenR[i] = driveGain * yR;
    }
    toneL = toneLeft;
    toneR = toneRight;
    dcL = dcLeft;
    dcR = dcRight;

    tanhInPlace (driven.data(), 2 * count);
    for (int i = 0; i < count; ++i)
    {
        // Dividing by the gain keeps small signals at unity: with gain 4, 0.01 becomes tanh(0.04)
        // / 4, about 0.01.
        wetL[i] = drivenL[i] / driveGain;
        wetR[i] = drivenR[i] / driveGain;
    }
    // No update may come between modulateStretch and this call, because the hiss arrays were
    // filled only while hissActive held.
    if (hissActive)
        for (int i = 0; i < count; ++i)
        {
            wetL[i] += hissL[i];
            wetR[i] += hissR[i];
        }
}
} // namespace vt
