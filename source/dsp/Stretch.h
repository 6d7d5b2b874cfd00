#pragma once

#include <array>

namespace vt
{
// The chain runs up to this many samples at a time, stage by stage, wherever
// every feedback path is longer: a stretch's reads then only see what earlier
// stretches wrote, so each stage can work across the stretch (its sines and
// saturators as vectors over time) and leave only its filters sample by
// sample. Shorter feedback (loops within a stretch of the read head's swing,
// reverb lines at tiny rates) runs one sample at a time through the chain.
inline constexpr int kMaxStretch = 64;

// One stretch of a two-channel signal, as it passes between the stages.
struct StereoStretch
{
    std::array<float, kMaxStretch> left, right;
};
} // namespace vt
