#pragma once

#include "Xorshift32.h"

#include <array>
#include <atomic>
#include <cstdint>

// What the editor sees of the instance besides the parameter tree: the values
// the audio thread publishes for the wear view, and the instance's seed. Each
// is a small struct of atomics, so the editor (and its tests) can work on one
// without a processor.
namespace vt
{
// Number of wear values the audio thread publishes for the editor's wear view.
inline constexpr int kDisplayBins = 256;

// Written by the audio thread after each block, read by the wear view. Each
// value stands on its own and the view reads no two as a pair.
struct PublishedDisplay
{
    PublishedDisplay() noexcept
    {
        for (auto& bin : displayWear)
            bin.store (0.0f);
    }

    std::array<std::atomic<float>, kDisplayBins> displayWear;
    std::atomic<float> displayPlayhead{ 0.0f };
    std::atomic<float> displayAge{ 0.0f };
    std::atomic<float> displayLevel{ 0.0f };
    std::atomic<bool> displayFrozen{ false };

    // Blocks run, and presses of Heal and Clear Loop (their switches rising)
    // served: the editor's buttons hold a switch on until a block has seen it.
    std::atomic<std::uint32_t> blocksRun{ 0 };
    std::atomic<std::uint32_t> healPressesServed{ 0 };
    std::atomic<std::uint32_t> clearPressesServed{ 0 };
};

// The instance's seed for the tape's random draws (hiss, wear, drift): shown
// and drawn anew by the editor, kept in the state, taken by the audio thread at
// its next block. Never 0, which would stop the generator.
struct InstanceSeed
{
    // A seed from the kernel's random generator, different for every call and
    // process: a new plug-in instance's, and New seed's.
    static std::uint32_t freshSeed() noexcept;

    std::atomic<std::uint32_t> seed{ Xorshift32::kSeed };
};
} // namespace vt
