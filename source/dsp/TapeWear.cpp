#include "TapeWear.h"

#include <algorithm>

namespace vt
{
void TapeWear::reset() noexcept
{
    heal();
    wearGain = 1.0f;
}

void TapeWear::heal() noexcept
{
    target.fill (0.0f);
    smoothed.fill (0.0f);
    age = 0.0f;
}

void TapeWear::restoreMaps (const Map& fromTarget, const Map& fromSmoothed) noexcept
{
    const auto wearOf = [] (float w) { return std::isfinite (w) ? std::clamp (w, 0.0f, 1.0f) : 0.0f; };
    auto sum = 0.0f;
    for (size_t k = 0; k < (size_t) kWearSegments; ++k)
    {
        target[k] = wearOf (fromTarget[k]);
        smoothed[k] = wearOf (fromSmoothed[k]);
        sum += smoothed[k];
    }
    age = std::clamp (sum / (float) kWearSegments, 0.0f, 1.0f);
}

void TapeWear::addWear (int segment, float amount) noexcept
{
    auto& w = target[(size_t) segment];
    w = std::clamp (w + amount, 0.0f, 1.0f);
}

void TapeWear::update (float disRate, float disDepth, int numSamples, Xorshift32& random) noexcept
{
    depth = disDepth;

    // Both settings at zero: the map, the age and the display stay as they are.
    if (disRate <= kOffThreshold && disDepth <= kOffThreshold)
        return;

    auto events = (int) (disRate * disRate * (float) numSamples * kEventsPerSampleAtFullRate);
    if (events == 0 && random.uniform() < kSingleEventChancePerRate * disRate)
        events = 1;

    for (int e = 0; e < events; ++e)
    {
        const auto segment = (int) (random.next() % (std::uint32_t) kWearSegments);
        const auto amount = kMinEventWear + kEventWearRange * random.uniform();
        addWear (segment, amount);
        addWear (segment == kWearSegments - 1 ? 0 : segment + 1, amount / 2.0f);
        addWear (segment == 0 ? kWearSegments - 1 : segment - 1, amount / 2.0f);
    }

    auto sum = 0.0f;
    for (size_t k = 0; k < (size_t) kWearSegments; ++k)
    {
        smoothed[k] += kMapSmoothing * (target[k] - smoothed[k]);
        sum += smoothed[k];
    }
    age = std::clamp (sum / (float) kWearSegments, 0.0f, 1.0f);
}
} // namespace vt
