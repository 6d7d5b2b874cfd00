#pragma once

namespace vt
{
// What the tail's length depends on, as the engine takes it: the loop's length
// as the session last asked for it (the tape's limits are applied here), the
// feedback, the tape's tone and the reverb's size and decay.
struct TailSettings
{
    double sampleRate = 44100.0;
    double loopSamples = 0.0;
    float feedback = 0.0f, tone = 0.0f, reverbSize = 0.0f, reverbDecay = 0.0f;
};

// The output counts as silent this far below the input it carries.
inline constexpr double kTailFloorDb = -90.0;

// Tails longer than this are reported as infinite: no host bounces or keeps
// processing an hour for a tail, and a VST3 host counts it in 32-bit samples.
inline constexpr double kLongestFiniteTailSeconds = 3600.0;

// How long the output still carries the input after it falls silent: the
// loop's passes until the loudest of them lies kTailFloorDb below the input,
// then the reverb's ring of the last one. Infinite where the loop does not
// fade: at a feedback of 1 or more, where the loop keeps repeating. The tape's
// hiss is its own sound, not the input's, and does not count. Cheap and free
// of allocation, so a host may ask on any thread.
double tailSeconds (const TailSettings& settings) noexcept;
} // namespace vt
