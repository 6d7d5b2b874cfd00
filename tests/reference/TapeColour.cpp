/*
 * In prepare, resets the wow and flutter phases, the drift and the filters, and fixes the LFO
 * steps and the DC-blocker coefficient for the rate. Once per block, update turns the settings
 * into modulation depths in samples, the tone coefficient, the drive gain and the hiss level.
 */
#include "TapeColour.h"

#include <algorithm>

namespace vt::reference
{
void TapeColour::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    wowPhase = flutterPhase = drift = 0.0f;
    wowIncrement = kTwoPi * kWowHz / sampleRate;
    flutterIncrement = kTwoPi * kFlutterHz / sampleRate;

    for (auto* filter : { &toneL, &toneR, &dcL, &dcR })
        filter->reset();

    const auto dcCoefficient = OnePole::coefficientFor (std::min (OnePole::kHighestCutoffRatio * sampleRate, kDcBlockerHz), sampleRate);
    dcL.coefficient = dcR.coefficient = dcCoefficient;
}

void TapeColour::update (const Settings& s) noexcept
{
    // Depths are in samples: a wow of 0.5 gives half of kMaxWowSeconds times the rate.
    wowDepth = s.wow * kMaxWowSeconds * sampleRate;
    flutterDepth = s.flutter * kMaxFlutterSeconds * sampleRate;

    // The cutoff only moves with the block's tone and age, so its coefficient is worked out once per block.
    const auto cutoff = std::clamp (s.tone * (1.0f - kAgeDarkening * s.age), 1.0f, OnePole::kHighestCutoffRatio * sampleRate);
    toneL.coefficient = toneR.coefficient = OnePole::coefficientFor (cutoff, sampleRate);

    driveGain = 1.0f + kDriveGainRange * s.drive;
    // Hiss at or below the threshold is switched off entirely.
    hissActive = s.hiss > kHissThreshold;
    hissLevel = kMaxHissLevel * s.hiss;
}
} // namespace vt::reference
