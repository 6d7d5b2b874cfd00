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
    mapSettled = false;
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
    mapSettled = false;
}

void TapeWear::addWear (int segment, float amount) noexcept
{
    auto& w = target[(size_t) segment];
    const auto worn = std::clamp (w + amount, 0.0f, 1.0f);
    // A segment worn out already stays as it was.
    mapSettled = mapSettled && worn == w;
    w = worn;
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

    if (mapSettled)
        return;
    // Values equal as floats but not bit for bit can only be the two zeros,
    // and the smoothing turns either into +0, so a map that stands still here
    // stands still bit for bit from the next pass on.
    auto sum = 0.0f;
    auto anyMoved = false;
    for (size_t k = 0; k < (size_t) kWearSegments; ++k)
    {
        const auto next = smoothed[k] + kMapSmoothing * (target[k] - smoothed[k]);
        anyMoved |= next != smoothed[k];
        smoothed[k] = next;
        sum += next;
    }
    age = std::clamp (sum / (float) kWearSegments, 0.0f, 1.0f);
    mapSettled = !anyMoved;
}
} // namespace vt
