#pragma once

#include <cstddef>
#include <vector>

namespace vt::test
{
// Stereo buffers, separate for input and output as most hosts give them, with
// the channel pointers a plug-in's process call takes.
struct StereoBuffers
{
    static constexpr int kStereo = 2;

    explicit StereoBuffers (std::size_t frames) : in (kStereo, std::vector<float> (frames)), out (kStereo, std::vector<float> (frames))
    {
        for (std::size_t c = 0; c < kStereo; ++c)
        {
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
    }

    std::vector<std::vector<float>> in, out;
    float* inPointers[kStereo]{};
    float* outPointers[kStereo]{};
};
} // namespace vt::test
