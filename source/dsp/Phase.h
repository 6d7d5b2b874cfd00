#pragma once

namespace vt
{
inline constexpr float kTwoPi = 6.283185307179586f;

// Advances an oscillator phase and wraps it back by one turn once it passes 2 pi.
inline void advancePhase (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase > kTwoPi)
        phase -= kTwoPi;
}
} // namespace vt
