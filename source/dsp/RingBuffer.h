#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt
{
// What may be stored in recirculating memory: non-finite values and values in the
// denormal range would circulate forever, so they are stored as 0.
inline float storableInRing (float x) noexcept
{
    return std::isfinite (x) && std::abs (x) >= 1e-20f ? x : 0.0f;
}

// Calls run (ringIndex, offset, length) for the stretches of `count` consecutive
// ring positions from `start`, split where they wrap, so that each is a plain
// loop without a wrap test per sample, which the compiler can vectorise.
// Returns the position after the last.
template <typename Run> int forEachContiguousRun (int start, int count, int size, Run&& run) noexcept
{
    auto index = start;
    for (int done = 0; done < count;)
    {
        const auto length = std::min (count - done, size - index);
        run (index, done, length);
        done += length;
        index += length;
        if (index >= size)
            index = 0;
    }
    return index;
}

// The positions `delay` samples behind each of `count` consecutive ring
// positions from `start`: a stretch's read heads before any swing.
inline void positionsBehind (int start, int count, int size, float delay, float* positions) noexcept
{
    forEachContiguousRun (start, count, size,
                          [&] (int index, int offset, int length)
                          {
                              for (int k = 0; k < length; ++k)
                                  positions[offset + k] = (float) (index + k) - delay;
                          });
}

// Linearly interpolated read of a ring buffer at a fractional position less
// than one length either side of its start.
template <typename Ring> float readRingInterpolatedWithinOneTurn (const Ring& ring, float position) noexcept
{
    const auto size = (int) ring.size();
    auto p = position;
    if (p < 0.0f)
        p += (float) size;

    auto i0 = (int) p;
    const auto frac = p - (float) i0;
    // A tiny negative position plus the length can round to the length itself.
    if (i0 >= size)
        i0 = 0;
    const auto i1 = i0 + 1 < size ? i0 + 1 : 0;
    const auto a = ring[(size_t) i0];
    return a + (ring[(size_t) i1] - a) * frac;
}

// Linearly interpolated read of a ring buffer at a fractional position, wrapped
// into the ring. Shared by the tape loop's read head and the reverb's taps.
template <typename Ring> float readRingInterpolated (const Ring& ring, float position) noexcept
{
    const auto n = (float) ring.size();

    // Within two turns either side of the ring, where the heads always are,
    // adding or subtracting one length is exact and gives what fmod gives.
    auto p = position;
    if (p >= n && p < 2.0f * n)
        p -= n;
    else if (p <= -n && p > -2.0f * n)
        p += n;
    else if (p >= 2.0f * n || p <= -n)
        p = std::fmod (p, n);
    return readRingInterpolatedWithinOneTurn (ring, p);
}
} // namespace vt
