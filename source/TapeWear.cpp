#include "TapeWear.h"

#include <algorithm>

void TapeWear::prepare() noexcept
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

void TapeWear::addWear (int segment, float amount) noexcept
{
    auto& w = target[(size_t) segment];
    w = std::clamp (w + amount, 0.0f, 1.0f);
}

void TapeWear::update (float disRate, float disDepth, int numSamples, Xorshift32& random) noexcept
{
    depth = disDepth;

    // Both settings at zero: the map, the age and the display stay as they are.
    if (disRate <= 0.0001f && disDepth <= 0.0001f)
        return;

    // Events grow with the square of the rate and with the block size; at low
    // rates a single chance per block stands in.
    auto events = (int) (disRate * disRate * (float) numSamples * 0.03f);
    if (events == 0 && random.uniform() < 0.5f * disRate)
        events = 1;

    for (int e = 0; e < events; ++e)
    {
        const auto segment = (int) (random.next() % (std::uint32_t) kWearSegments);
        const auto amount = 0.02f + 0.2f * random.uniform();
        addWear (segment, amount);
        addWear (segment == kWearSegments - 1 ? 0 : segment + 1, amount / 2.0f);
        addWear (segment == 0 ? kWearSegments - 1 : segment - 1, amount / 2.0f);
    }

    auto sum = 0.0f;
    for (size_t k = 0; k < (size_t) kWearSegments; ++k)
    {
        smoothed[k] += 0.05f * (target[k] - smoothed[k]);
        sum += smoothed[k];
    }
    age = std::clamp (sum / (float) kWearSegments, 0.0f, 1.0f);
}
