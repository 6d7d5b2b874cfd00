#pragma once

#include "StageContract.h"
#include "Xorshift32.h"

#include <array>
#include <cmath>

namespace vt
{
// The tape disintegrates: random wear events damage segments of the loop, a
// smoothed copy of the damage follows, and the smoothed wear under the read head
// becomes a playback gain. Because the loop records its own playback, the wear
// is printed into the recording on every pass. Wear only grows until healed.
class TapeWear
{
public:
    // Fine enough that a worn place is shorter than a note in a long loop.
    static constexpr int kWearSegments = 600;

    // The wear counts in segments of the loop and in blocks, not in time: there
    // is nothing to size for the rate.
    void prepare (double /*sampleRate*/) noexcept { reset(); }
    // A new tape, and the playback gain at unity.
    void reset() noexcept;
    // A new tape; the playback gain glides back to unity.
    void heal() noexcept;

    // Once per block, before any sample: wear events, smoothing and age.
    void update (float disRate, float disDepth, int numSamples, Xorshift32& random) noexcept;
    void update (const BlockContext& block) noexcept
    {
        update (block.values()[Param::disRate], block.values()[Param::disDepth], block.numSamples, block.random);
    }

    // Per sample: the smoothed gain for the tape fraction under the read head.
    float gain (float tapeFraction) noexcept { return nextGain (tapeFraction, wearGain); }

    // Per stretch: gain() for each sample's tape fraction, in order.
    void gainStretch (const float* tapeFractions, int count, float* gains) noexcept
    {
        auto smoothedGain = wearGain; // kept local, so the loop need not store it between samples
        for (int i = 0; i < count; ++i)
            gains[i] = nextGain (tapeFractions[i], smoothedGain);
        wearGain = smoothedGain;
    }

    using Map = std::array<float, kWearSegments>;
    // Both maps as they are, or replaced; a restored map's values are kept
    // within 0 to 1 and the age follows from it.
    void copyMaps (Map& toTarget, Map& toSmoothed) const noexcept
    {
        toTarget = target;
        toSmoothed = smoothed;
    }
    void restoreMaps (const Map& fromTarget, const Map& fromSmoothed) noexcept;

    float getAge() const noexcept { return age; }
    float getSmoothed (int segment) const noexcept { return smoothed[(size_t) segment]; }
    float getTarget (int segment) const noexcept { return target[(size_t) segment]; }

private:
    float nextGain (float tapeFraction, float& smoothedGain) const noexcept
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
        smoothedGain += kGainSmoothing * (targetGain - smoothedGain);
        return smoothedGain;
    }

    // The gain follows the wear under the head over some 50 samples, so the edge
    // of a worn place fades instead of clicking.
    static constexpr float kGainSmoothing = 0.02f;
    // The map follows new damage over some 20 blocks, so wear creeps in.
    static constexpr float kMapSmoothing = 0.05f;
    // Settings at or below this count as off.
    static constexpr float kOffThreshold = 0.0001f;
    // Wear events per sample at full rate; they grow with the square of the rate.
    static constexpr float kEventsPerSampleAtFullRate = 0.03f;
    // At low rates one event per block happens with this chance per unit of rate.
    static constexpr float kSingleEventChancePerRate = 0.5f;
    // An event wears its segment by 0.02 to 0.22 and each neighbour by half that.
    static constexpr float kMinEventWear = 0.02f;
    static constexpr float kEventWearRange = 0.2f;

    void addWear (int segment, float amount) noexcept;

    std::array<float, kWearSegments> target{};
    std::array<float, kWearSegments> smoothed{};
    // The last smoothing changed no value and no event has moved the target
    // since, so a smoothing would change nothing: the map and the age stand,
    // and the block skips the pass, whose in-order sum is a good share of a
    // small block (a worn-out tape, or wear without events, settles so).
    bool mapSettled = false;
    float age = 0.0f;
    float wearGain = 1.0f;
    float depth = 0.0f;
};

static_assert (isSignalStage<TapeWear> && isStep<&TapeWear::gain, &TapeWear::gainStretch>, "the tape wear keeps the stage contract");
} // namespace vt
