#pragma once

#include <atomic>

namespace vt
{
// Heal and Clear Loop raised by code that drives the processor directly, as the
// tests do, served by the audio thread at its next block. The editor's buttons
// press the switch parameters instead, which a host can record.
struct TapeRequests
{
    std::atomic<bool> healRequested{ false };
    std::atomic<bool> clearRequested{ false };
};
} // namespace vt
