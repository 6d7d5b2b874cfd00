#pragma once

#include "TapeLoop.h"
#include "TapeWear.h"

#include <algorithm>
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
    // Sized like the engine's ring and mapped as its memory is, so the
    // exchange is a swap of buffers and a real-time host's audio thread never
    // meets a page the kernel has yet to give.
    void prepare (int ringSize, TapeMemory memory = TapeMemory::mappedUpFront)
    {
        left = TapeLoop::Ring ((size_t) ringSize);
        right = TapeLoop::Ring ((size_t) ringSize);
        if (memory == TapeMemory::mappedUpFront)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
        }
    }

    int capacity() const noexcept { return (int) left.size(); }

    TapeLoop::Ring left, right;
    int length = 0;            // samples of recording at the start of left and right
    float loopLength = 0.0f;   // the loop length when captured, in samples
    float tapePosition = 0.0f; // where in the loop the read head plays the first sample
    std::array<float, TapeWear::kWearSegments> wearTarget{}, wearSmoothed{};
};
} // namespace vt
