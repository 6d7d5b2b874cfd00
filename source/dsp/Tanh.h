#pragma once

#include <cmath>

namespace vt
{
// tanh for the audio path, worked out in double precision and rounded once to
// float: as exact as a float can hold and several times faster than the C
// library's single-precision tanh, which runs ten times per sample here.
inline float tanhRounded (float x) noexcept
{
    const auto magnitude = std::abs (x);
    if (magnitude < 0x1p-12f)
        return x; // tanh x = x to float precision
    if (magnitude > 10.0f)
        return std::copysign (1.0f, x); // also keeps exp() from overflowing
    const auto e = std::exp (2.0 * (double) x);
    return (float) ((e - 1.0) / (e + 1.0));
}
} // namespace vt
