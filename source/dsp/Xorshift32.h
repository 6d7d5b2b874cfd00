#pragma once

#include <cstdint>

namespace vt
{
// Marsaglia's xorshift32 (shifts 13, 17, 5). One generator is shared by the wear
// events, the wow drift and the hiss, so the order of draws is part of the sound.
class Xorshift32
{
public:
    static constexpr std::uint32_t kSeed = 47697;

    // Back to the fixed seed that every prepared processor starts from.
    void reset() noexcept;
    void seed (std::uint32_t newState) noexcept { state = newState; }

    // A state of 0 would stay 0 for ever (no hiss, no wear), so 0 stands for the default seed.
    static constexpr std::uint32_t usableSeed (std::uint32_t requested) noexcept { return requested != 0 ? requested : kSeed; }

    // One step; returns the new raw state.
    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // 0 <= u < 1 from the top 24 bits of the next state.
    float uniform() noexcept { return (float) (next() >> 8) * (1.0f / 16777216.0f); }

    float bipolar() noexcept { return 2.0f * uniform() - 1.0f; }

    std::uint32_t getState() const noexcept { return state; }

private:
    std::uint32_t state = kSeed;
};
} // namespace vt
