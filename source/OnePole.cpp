/*
 * Turns a cutoff in hertz into exp(−2π·cutoff/sampleRate), nearer 1 for lower cutoffs.
 */
#include "OnePole.h"

#include <cmath>

float OnePole::coefficientFor (float cutoffHz, float sampleRate) noexcept
{
    constexpr float twoPi = 6.283185307179586f;
    return std::exp (-twoPi * cutoffHz / sampleRate);
}
