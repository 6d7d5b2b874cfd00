/*
 * Resets the modulators and filters for a sample rate. Once per block, it converts the settings
 * into read-head depths in samples, a tone coefficient, a drive gain and a hiss level for modulate
 * and colour.
 */
#include "TapeColour.h"

#include <algorithm>

void TapeColour::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    wowPhase = flutterPhase = drift = 0.0f;
    wowIncrement = kTwoPi * 0.7f / sampleRate;
    flutterIncrement = kTwoPi * 8.0f / sampleRate;

    for (auto* filter : { &toneL, &toneR, &dcL, &dcR })
        filter->reset();

    const auto dcCoefficient = OnePole::coefficientFor (std::min (0.49f * sampleRate, 35.0f), sampleRate);
    dcL.coefficient = dcR.coefficient = dcCoefficient;
}

void TapeColour::update (const Settings& s) noexcept
{
    // At full depth and 44.1 kHz, wow swings by 264.6 samples and flutter by 52.92.
    wowDepth = s.wow * 0.006f * sampleRate;
    flutterDepth = s.flutter * 0.0012f * sampleRate;

    // The cutoff only moves with the block's tone and age, so its coefficient is worked out once per block.
    const auto cutoff = std::clamp (s.tone * (1.0f - 0.6f * s.age), 1.0f, 0.49f * sampleRate);
    toneL.coefficient = toneR.coefficient = OnePole::coefficientFor (cutoff, sampleRate);

    // Drive 0 to 1 gives a gain of 1 to 4; colour divides by the same gain after saturating, so
    // quiet signals keep unity level.
    driveGain = 1.0f + 3.0f * s.drive;
    hissActive = s.hiss > 0.0001f;
    hissLevel = 0.02f * s.hiss;
}
