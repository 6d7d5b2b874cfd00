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
    // Sized like the engine's ring, so the exchange is a swap of buffers. The
    // pages are mapped as they are first written, which whoever fills the
    // image does off the audio thread: an instance that never loads or saves a
    // tape holds no memory for it.
    void prepare (int ringSize)
    {
        left = TapeLoop::Ring ((size_t) ringSize);
        right = TapeLoop::Ring ((size_t) ringSize);
    }

    int capacity() const noexcept { return (int) left.size(); }

    // Another image's recording, heads and wear, into an image at least as
    // large; only the recording's samples are copied, so pages beyond it stay unmapped.
    void copyFrom (const TapeImage& other) noexcept
    {
        std::copy_n (other.left.begin(), other.length, left.begin());
        std::copy_n (other.right.begin(), other.length, right.begin());
        length = other.length;
        loopLength = other.loopLength;
        tapePosition = other.tapePosition;
        wearTarget = other.wearTarget;
        wearSmoothed = other.wearSmoothed;
    }

    TapeLoop::Ring left, right;
    int length = 0;            // samples of recording at the start of left and right
    float loopLength = 0.0f;   // the loop length when captured, in samples
    float tapePosition = 0.0f; // where in the loop the read head plays the first sample
    std::array<float, TapeWear::kWearSegments> wearTarget{}, wearSmoothed{};
};
} // namespace vt
