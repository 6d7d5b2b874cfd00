#pragma once

#include <cmath>
#include <cstdint>

namespace vt::render
{
// Index of the first block whose first sample is at or after the given time. A
// press requested for that time is raised just before this block is processed.
inline std::int64_t firstBlockAtOrAfter (double seconds, double sampleRate, int blockSize)
{
    const auto sample = std::llround (seconds * sampleRate);
    return (sample + blockSize - 1) / blockSize;
}
} // namespace vt::render
