#pragma once

#include "TapeWear.h"

#include <array>
#include <vector>

namespace vt
{
// The tape as material: one loop's recording in the order it plays, the
// heads' places and both wear maps. The engine fills one (captureTape) or
// takes one over (exchangeTape); whoever holds it sizes it off the audio
// thread, so neither needs to allocate there.
struct TapeImage
{
    // Sized like the engine's ring, so the exchange is a swap of buffers.
    void prepare (int ringSize)
    {
        left.assign ((size_t) ringSize, 0.0f);
        right.assign ((size_t) ringSize, 0.0f);
    }

    int capacity() const noexcept { return (int) left.size(); }

    std::vector<float> left, right;
    int length = 0;            // samples of recording at the start of left and right
    float loopLength = 0.0f;   // the loop length when captured, in samples
    float tapePosition = 0.0f; // where in the loop the read head plays the first sample
    std::array<float, TapeWear::kWearSegments> wearTarget{}, wearSmoothed{};
};
} // namespace vt
