#pragma once

#include "Xorshift32.h"

#include <vector>

namespace vt::test
{
// What a stage puts out for noise from the generator's fixed seed during the
// first `excited` samples and silence after them; `process` takes one input
// sample and returns one output sample.
template <typename Process> std::vector<float> noiseResponse (int length, int excited, Process&& process)
{
    Xorshift32 noise;
    std::vector<float> out;
    for (int n = 0; n < length; ++n)
        out.push_back (process (n < excited ? noise.bipolar() : 0.0f));
    return out;
}
} // namespace vt::test
