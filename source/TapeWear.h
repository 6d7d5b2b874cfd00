#pragma once

#include "Xorshift32.h"

#include <array>
#include <cmath>

// The tape disintegrates: random wear events damage segments of the loop, a
// smoothed copy of the damage follows, and the smoothed wear under the read head
// becomes a playback gain. Because the loop records its own playback, the wear
// is printed into the recording on every pass. Wear only grows until healed.
class TapeWear
{
public:
    static constexpr int kWearSegments = 600;

    void prepare() noexcept;
    void heal() noexcept;

    // Once per block, before any sample: wear events, smoothing and age.
    void update (float disRate, float disDepth, int numSamples, Xorshift32& random) noexcept;

    // Per sample: the smoothed gain for the tape fraction under the read head.
    float gain (float tapeFraction) noexcept
    {
        auto f = tapeFraction - std::floor (tapeFraction);
        f *= (float) kWearSegments;
        auto j = (int) f;
        // A fraction that rounds to exactly 1 lands on the last segment, whose
        // neighbour is segment 0: the same wear as the start of the loop.
        if (j > kWearSegments - 1)
            j = kWearSegments - 1;
        const auto j1 = j == kWearSegments - 1 ? 0 : j + 1;
        const auto w = smoothed[(size_t) j] + (smoothed[(size_t) j1] - smoothed[(size_t) j]) * (f - (float) j);

        const auto worn = 1.0f - w;
        const auto targetGain = 1.0f - depth * (1.0f - worn * worn);
        wearGain += 0.02f * (targetGain - wearGain);
        return wearGain;
    }

    float getAge() const noexcept { return age; }
    float getSmoothed (int segment) const noexcept { return smoothed[(size_t) segment]; }
    float getTarget (int segment) const noexcept { return target[(size_t) segment]; }

private:
    void addWear (int segment, float amount) noexcept;

    std::array<float, kWearSegments> target{};
    std::array<float, kWearSegments> smoothed{};
    float age = 0.0f;
    float wearGain = 1.0f;
    float depth = 0.0f;
};
