#pragma once

#include "OnePole.h"
#include "Phase.h"
#include "StageContract.h"
#include "Stereo.h"
#include "Stretch.h"
#include "Tanh.h"
#include "Xorshift32.h"

#include <array>
#include <cmath>

namespace vt
{
// The tape's character inside the loop's feedback path: wow, flutter and a slow
// random drift displace the read head; tone, a DC blocker, drive and hiss colour
// what is read, so every pass is darker, more saturated and noisier than the last.
class TapeColour
{
public:
    // Below audible pitch, so the blocker takes out offsets without thinning the sound.
    static constexpr float kDcBlockerHz = 35.0f;

    struct Settings
    {
        float wow = 0.2f, flutter = 0.15f, tone = 8000.0f, drive = 0.2f, hiss = 0.1f;
        float age = 0.0f; // tape wear darkens the tone
    };

    void prepare (double sampleRate);
    // The head's modulation at its start, no drift, the filters at rest.
    void reset() noexcept;

    // Once per block.
    void update (const Settings& settings) noexcept;
    void update (const BlockContext& block) noexcept
    {
        const auto& values = block.values();
        update (
            { values[Param::wow], values[Param::flutter], values[Param::tone], values[Param::drive], values[Param::hiss], block.tapeAge });
    }

    // Per sample, before the loop read: read-head offsets in samples.
    Stereo modulate (Xorshift32& random) noexcept
    {
        advancePhase (wowPhase, wowIncrement);
        advancePhase (flutterPhase, flutterIncrement);

        drift += (random.bipolar() - drift) * kDriftSmoothing;

        // The right head lags the left one's wow, drifts the other way and flutters
        // at its own rate, so the two channels wander apart like a worn stereo tape.
        const auto wowL = std::sin (wowPhase);
        const auto wowR = std::sin (wowPhase + kRightWowLagRadians);
        // The right flutter runs at a multiple of the left phase, so it restarts at each wrap.
        return offsetsFrom (wowL, wowR, std::sin (flutterPhase), std::sin (kRightFlutterRatio * flutterPhase), drift);
    }

    // Per sample, after the wear gain: the wet signals.
    Stereo colour (Xorshift32& random, Stereo x) noexcept
    {
        auto yL = toneL.process (x.left);
        auto yR = toneR.process (x.right);
        yL -= dcL.process (yL);
        yR -= dcR.process (yR);
        yL = tanhRounded (driveGain * yL) / driveGain;
        yR = tanhRounded (driveGain * yR) / driveGain;

        if (!hissActive)
            return { yL, yR };
        // Left first, then right: the order of draws is part of the sound.
        const auto hissL = hissLevel * random.bipolar();
        const auto hissR = hissLevel * random.bipolar();
        return { yL + hissL, yR + hissR };
    }

    // Per stretch of up to kMaxStretch samples: the read-head offsets and the
    // hiss of every sample, drawing from the generator in the per-sample order
    // (drift, then hiss left and right), with the sines as vectors.
    void modulateStretch (Xorshift32& random, int count, float* offsetL, float* offsetR, float* hissL, float* hissR) noexcept;

    // Per stretch, after the wear gain: the wet signals, the hiss drawn by modulateStretch added.
    void colourStretch (const float* inL, const float* inR, const float* hissL, const float* hissR, int count, float* wetL,
                        float* wetR) noexcept;

    // No offset of this block reaches further: the sines and the drift stay within +-1.
    float largestOffset() const noexcept { return 2.0f * std::abs (wowDepth) + std::abs (flutterDepth); }

    float getToneCoefficient() const noexcept { return toneL.coefficient; }
    float getDrift() const noexcept { return drift; }

private:
    // The read-head offsets from the four sines and the drift.
    Stereo offsetsFrom (float wowL, float wowR, float flutterL, float flutterR, float slowDrift) const noexcept
    {
        return { wowDepth * (wowL + slowDrift) + flutterDepth * flutterL, wowDepth * (wowR - slowDrift) + flutterDepth * flutterR };
    }

    static constexpr float kWowHz = 0.7f;     // a slow capstan wobble
    static constexpr float kFlutterHz = 8.0f; // a fast scrape
    // Read-head swing at full setting: 6 ms of wow and 1.2 ms of flutter.
    static constexpr float kMaxWowSeconds = 0.006f;
    static constexpr float kMaxFlutterSeconds = 0.0012f;
    // The drift follows white noise through a very slow one-pole, a few hertz at most.
    static constexpr float kDriftSmoothing = 0.0003f;
    static constexpr float kRightWowLagRadians = 0.4f;
    static constexpr float kRightFlutterRatio = 1.07f;
    // A fully worn tape plays 60 % darker.
    static constexpr float kAgeDarkening = 0.6f;
    // Full drive pushes the signal four times harder into the tanh.
    static constexpr float kDriveGainRange = 3.0f;
    // Full hiss peaks at -34 dBFS, added on every pass.
    static constexpr float kMaxHissLevel = 0.02f;
    // Below this the hiss is off and draws nothing from the generator.
    static constexpr float kHissThreshold = 0.0001f;

    float sampleRate = 44100.0f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float wowIncrement = 0.0f, flutterIncrement = 0.0f;
    float drift = 0.0f;
    OnePole toneL, toneR, dcL, dcR;
    OnePoleCoefficient toneCoefficient;

    float wowDepth = 0.0f, flutterDepth = 0.0f;
    float driveGain = 1.0f;
    float hissLevel = 0.0f;
    bool hissActive = false;

    // Scratch of a stretch: the four sines' phases of every sample, then the sines; the drive's inputs.
    std::array<float, 4 * kMaxStretch> sines{};
    std::array<float, kMaxStretch> drifts{};
    std::array<float, 2 * kMaxStretch> driven{};
};

static_assert (isSignalStage<TapeColour> && isStep<&TapeColour::modulate, &TapeColour::modulateStretch> &&
                   isStep<&TapeColour::colour, &TapeColour::colourStretch>,
               "the tape colour keeps the stage contract");
} // namespace vt
