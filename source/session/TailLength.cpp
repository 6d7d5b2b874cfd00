#include "TailLength.h"

#include "OnePole.h"
#include "SpaceReverb.h"
#include "TapeColour.h"
#include "TapeLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{
namespace
{
// How many times a gain must be applied to a level of `start` until it lies
// at or below the floor (at least once).
double stepsToTheFloor (double start, double gainPerStep)
{
    const auto floor = std::pow (10.0, kTailFloorDb / 20.0);
    if (gainPerStep <= 0.0 || start <= floor)
        return 1.0;
    return std::max (1.0, std::ceil (std::log (floor / start) / std::log (gainPerStep)));
}

// The reverb's ring: every recirculation through a line takes its decay gain
// (the damping only takes more), and the longest line recirculates slowest.
double reverbRingSeconds (float size, float decay)
{
    const auto lineGain = (double) SpaceReverb::kMinFeedback + (double) SpaceReverb::kFeedbackRange * std::clamp ((double) decay, 0.0, 1.0);
    const auto sizeScale =
        (double) SpaceReverb::kSmallestSizeScale + (double) SpaceReverb::kSizeScaleRange * std::clamp ((double) size, 0.0, 1.0);
    const auto longestLine = (double) longestReverbLineSeconds() * sizeScale;
    return (double) SpaceReverb::kPreDelaySeconds + stepsToTheFloor (1.0, lineGain) * longestLine;
}

// The per-pass gain of the loop's tone filter and DC blocker at the frequency
// they pass best: the least the tape takes from a pass (the wear and the
// drive's saturation only take more).
double bestColourGain (float tone, double sampleRate) noexcept
{
    // The coefficients as TapeColour works them out, the age's darkening left
    // out (it only takes more).
    const auto rate = (float) sampleRate;
    const auto highest = OnePole::kHighestCutoffRatio * rate;
    const double a = OnePole::coefficientFor (std::clamp (tone, 1.0f, highest), rate);
    const double b = OnePole::coefficientFor (std::min (highest, TapeColour::kDcBlockerHz), rate);
    // With c = cos(w), the low-pass's squared gain is (1 - a)^2 / (1 + a^2 - 2ac)
    // and the blocker's (1 - low-pass at b) b^2 (2 - 2c) / (1 + b^2 - 2bc). Their
    // product's slope in c vanishes where c^2 - 2c + k = 0, with k below.
    const auto squaredGain = [a, b] (double c)
    { return (1.0 - a) * (1.0 - a) * b * b * (2.0 - 2.0 * c) / ((1.0 + a * a - 2.0 * a * c) * (1.0 + b * b - 2.0 * b * c)); };
    const auto k = (2.0 * a * (1.0 + b * b) + 2.0 * b * (1.0 + a * a) - (1.0 + a * a) * (1.0 + b * b)) / (4.0 * a * b);
    auto best = squaredGain (-1.0); // the end at Nyquist; at DC the blocker passes nothing
    if (a > 0.0 && k <= 1.0)
        best = std::max (best, squaredGain (std::max (-1.0, 1.0 - std::sqrt (1.0 - k))));
    return std::sqrt (best);
}
} // namespace

double tailSeconds (const TailSettings& settings) noexcept
{
    constexpr auto infinite = std::numeric_limits<double>::infinity();
    const auto finite = std::isfinite (settings.sampleRate) && settings.sampleRate > 0.0 && std::isfinite (settings.loopSamples) &&
                        std::isfinite (settings.feedback) && std::isfinite (settings.tone) && std::isfinite (settings.reverbSize) &&
                        std::isfinite (settings.reverbDecay);
    // Whatever the session would make of a value that is no number, a host
    // keeping on is the safe answer.
    if (!finite || settings.feedback >= 1.0f)
        return infinite;

    // The tape's limits on the loop's length, as TapeLoop applies them.
    const auto longestLoop = std::floor (settings.sampleRate * TapeLoop::kMaxLoopSeconds);
    const auto loopSeconds = std::clamp (settings.loopSamples, (double) TapeLoop::kMinLoopSamples, longestLoop) / settings.sampleRate;

    // The input's last moment plays first one loop after it was recorded, at
    // the colour's gain, and again each loop after, each pass at the feedback
    // and the colour's gain again; the recording's saturation has unity gain
    // for the small signals a fading loop comes down to.
    const auto colourGain = bestColourGain (settings.tone, settings.sampleRate);
    const auto passGain = (double) std::max (settings.feedback, 0.0f) * colourGain;
    const auto passes = stepsToTheFloor (colourGain, passGain);
    const auto tail = passes * loopSeconds + reverbRingSeconds (settings.reverbSize, settings.reverbDecay);
    return tail <= kLongestFiniteTailSeconds ? tail : infinite;
}
} // namespace vt
