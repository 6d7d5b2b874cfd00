#pragma once

#include "OnePole.h"
#include "Phase.h"
#include "Tanh.h"
#include "Xorshift32.h"

#include <cmath>

// The tape's character inside the loop's feedback path: wow, flutter and a slow
// random drift displace the read head; tone, a DC blocker, drive and hiss colour
// what is read, so every pass is darker, more saturated and noisier than the last.
class TapeColour
{
public:
    struct Settings
    {
        float wow = 0.2f, flutter = 0.15f, tone = 8000.0f, drive = 0.2f, hiss = 0.1f;
        float age = 0.0f; // tape wear darkens the tone
    };

    void prepare (double sampleRate);

    // Once per block.
    void update (const Settings& settings) noexcept;

    // Per sample, before the loop read: read-head offsets in samples.
    void modulate (Xorshift32& random, float& modL, float& modR) noexcept
    {
        advancePhase (wowPhase, wowIncrement);
        advancePhase (flutterPhase, flutterIncrement);

        drift += (random.bipolar() - drift) * 0.0003f;

        const auto wowL = std::sin (wowPhase);
        const auto wowR = std::sin (wowPhase + 0.4f);
        modL = wowDepth * (wowL + drift) + flutterDepth * std::sin (flutterPhase);
        // The right flutter runs at 1.07 times the left phase, so it restarts at each wrap.
        modR = wowDepth * (wowR - drift) + flutterDepth * std::sin (1.07f * flutterPhase);
    }

    // Per sample, after the wear gain: the wet signals.
    void colour (Xorshift32& random, float xL, float xR, float& wetL, float& wetR) noexcept
    {
        auto yL = toneL.process (xL);
        auto yR = toneR.process (xR);
        yL -= dcL.process (yL);
        yR -= dcR.process (yR);
        yL = tanhRounded (driveGain * yL) / driveGain;
        yR = tanhRounded (driveGain * yR) / driveGain;

        if (hissActive)
        {
            wetL = yL + hissLevel * random.bipolar();
            wetR = yR + hissLevel * random.bipolar();
        }
        else
        {
            wetL = yL;
            wetR = yR;
        }
    }

    float getToneCoefficient() const noexcept { return toneL.coefficient; }
    float getDrift() const noexcept { return drift; }

private:
    float sampleRate = 44100.0f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float wowIncrement = 0.0f, flutterIncrement = 0.0f;
    float drift = 0.0f;
    OnePole toneL, toneR, dcL, dcR;

    float wowDepth = 0.0f, flutterDepth = 0.0f;
    float driveGain = 1.0f;
    float hissLevel = 0.0f;
    bool hissActive = false;
};
