#pragma once

namespace vt
{
// A left and a right sample travelling together between the signal stages.
struct Stereo
{
    float left = 0.0f;
    float right = 0.0f;
};

inline Stereo operator* (Stereo x, float gain) noexcept
{
    return { x.left * gain, x.right * gain };
}
} // namespace vt
