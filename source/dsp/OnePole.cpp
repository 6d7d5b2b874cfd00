/*
 * Works out the one-pole low-pass coefficient for a cutoff and a rate.
 */
#include "OnePole.h"

#include "Phase.h"

#include <cmath>

namespace vt
{
float OnePole::coefficientFor (float cutoffHz, float sampleRate) noexcept
{
    // 1000 Hz at 48000 Hz gives exp(-0.1309), about 0.877.
    return std::exp (-kTwoPi * cutoffHz / sampleRate);
}
} // namespace vt
