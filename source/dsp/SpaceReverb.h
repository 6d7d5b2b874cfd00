#pragma once

#include "OnePole.h"
#include "Phase.h"
#include "RingBuffer.h"
#include "StageContract.h"
#include "Stereo.h"
#include "Stretch.h"
#include "Tanh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vt
{
// A small feedback delay network: a 30 ms pre-delay feeds four modulated lines
// (31 to 59 ms, scaled by size), mixed by a Hadamard matrix, damped, scaled by the
// decay gain and soft-saturated on the way back in. It runs on every sample, so
// its tail keeps building even while its mix is at zero.
class SpaceReverb
{
public:
    static constexpr int kNumLines = 4;

    // The lines' delays at size 0.5 - 1.3 x size stretch them from half to 1.8 times these.
    static constexpr std::array<float, kNumLines> kLineSeconds{ 0.041f, 0.031f, 0.053f, 0.059f };
    static constexpr float kSmallestSizeScale = 0.5f;
    static constexpr float kSizeScaleRange = 1.3f;
    // Each line holds the longest delay at the largest size (checked below the
    // class) with room to spare for the modulation swing and the interpolated read.
    static constexpr double kLineCapacitySeconds = 0.12;
    // The space answers its input this much later.
    static constexpr float kPreDelaySeconds = 0.03f;
    // Decay maps to a loop gain of 0.5 to 0.98: always below unity, so the tail ends.
    static constexpr float kMinFeedback = 0.5f;
    static constexpr float kFeedbackRange = 0.48f;
    // The vector sine of a stretch is within 2 ulp of the C library's over the
    // modulation's phases; this margin around it holds 2 to 4 ulp, so the C
    // library's sine lies within it.
    static constexpr float kSineRelativeMargin = 0x1p-22f;
    static constexpr float kSineAbsoluteMargin = 0x1p-40f;

    void prepare (double sampleRate);
    // Silent lines, the modulation at its start, the damping at rest.
    void reset() noexcept;

    // Once per block; each setting is limited to 0..1.
    void update (float size, float decay, float damp) noexcept;
    void update (const BlockContext& block) noexcept
    {
        const auto& values = block.values();
        update (values[Param::revSize], values[Param::revDecay], values[Param::revDamp]);
    }

    // Per sample: mono in, stereo out.
    Stereo process (float input) noexcept
    {
        const auto preDelayedInput = preDelayed (input, preDelayIndex);

        std::array<float, kNumLines> lineTaps;
        for (size_t i = 0; i < (size_t) kNumLines; ++i)
        {
            advancePhase (lfoPhase[i], lfoIncrement);
            const auto swing = std::sin (lfoPhase[i]);
            lineTaps[i] = readRingInterpolated (lines[i], ((float) writeIndex[i] - delay[i]) - kSwingSamples * swing);
        }

        const auto a = lineTaps[0], b = lineTaps[1], c = lineTaps[2], d = lineTaps[3];
        const auto mixed = mix (a, b, c, d);

        for (size_t i = 0; i < (size_t) kNumLines; ++i)
        {
            const auto damped = damping[i].process (mixed[i]);
            const auto v = kLineHeadroom * tanhRounded (kLineDrive * (feedback * damped + preDelayedInput));
            lines[i][(size_t) writeIndex[i]] = storableInRing (v);
            if (++writeIndex[i] >= lineSize)
                writeIndex[i] = 0;
        }

        // Lines 0 and 2 make the left side, 1 and 3 the right.
        return { storableInRing (0.5f * (a + c)), storableInRing (0.5f * (b + d)) };
    }

    // Whether a stretch of this many samples only reads what the lines held
    // before it, so it may read everything first: every line delays by more.
    bool canProcessStretch (int count) const noexcept
    {
        for (auto d : delay)
            if (d - kSwingSamples <= (float) count + 2.0f)
                return false;
        return true;
    }

    // Per stretch: what process() gives for each sample, with the modulation's
    // sines and the lines' saturators as vectors over the stretch.
    void processStretch (const float* input, int count, float* outL, float* outR) noexcept;

    int getLineSize() const noexcept { return lineSize; }
    int getPreDelayLineSize() const noexcept { return (int) preDelayLine.size(); }
    int getPreDelaySamples() const noexcept { return preDelaySamples; }
    float getBaseDelay (int line) const noexcept { return baseDelay[(size_t) line]; }
    float getDelay (int line) const noexcept { return delay[(size_t) line]; }
    float getFeedback() const noexcept { return feedback; }
    float getDampingCoefficient() const noexcept { return damping[0].coefficient; }
    const std::vector<float>& getLine (int line) const noexcept { return lines[(size_t) line]; }

private:
    // One step of the pre-delay line at the given write index, which it advances.
    // The write comes before the read, so a zero pre-delay would pass straight through.
    float preDelayed (float input, int& index) noexcept
    {
        const auto size = (int) preDelayLine.size();
        preDelayLine[(size_t) index] = input;
        auto r = index - preDelaySamples;
        if (r < 0)
            r += size;
        const auto delayed = preDelayLine[(size_t) r];
        if (++index >= size)
            index = 0;
        return delayed;
    }

    // The 4 x 4 Hadamard matrix, scaled by 1/2 so that it keeps the energy.
    static std::array<float, kNumLines> mix (float a, float b, float c, float d) noexcept
    {
        static_assert (kNumLines == 4, "the mix is written out for four lines");
        return { 0.5f * (a + b + c + d), 0.5f * (a - b + c - d), 0.5f * (a + b - c - d), 0.5f * (a - b - c + d) };
    }

    // The pre-delay line leaves room for pre-delays up to 200 ms.
    static constexpr double kPreDelayCapacitySeconds = 0.2;
    // Samples of room kept past each line's and the pre-delay's longest delay.
    static constexpr int kGuardSamples = 8;
    // Shortest line delay, so the interpolated read never reaches the write head.
    static constexpr float kMinDelaySamples = 8.0f;
    // Longest delays keep this much room in their lines for the swing and the
    // interpolation's second sample.
    static constexpr int kLineHeadroomSamples = 6;
    static constexpr float kPreDelayHeadroomSamples = 4.0f;
    // Each line's read swings by this many samples at its own phase of a slow LFO,
    // enough to smear the network's modes without an audible pitch wobble.
    static constexpr float kSwingSamples = 2.5f;
    static constexpr float kLfoHz = 0.8f;
    static constexpr float kLfoPhaseSpread = 1.7f; // radians between neighbouring lines
    // Damping sweeps the lines' low-pass from 11.6 kHz down to 600 Hz.
    static constexpr float kDarkestCutoffHz = 600.0f;
    static constexpr float kCutoffRangeHz = 11000.0f;
    // Unity gain for small signals (0.6 x 1.6667), a soft ceiling for loud ones.
    static constexpr float kLineHeadroom = 1.6667f;
    static constexpr float kLineDrive = 0.6f;

    float sampleRate = 44100.0f;
    int lineSize = 4;
    std::array<std::vector<float>, kNumLines> lines;
    std::vector<float> preDelayLine;
    std::array<int, kNumLines> writeIndex{};
    int preDelayIndex = 0;
    int preDelaySamples = 0;
    std::array<float, kNumLines> baseDelay{};
    std::array<float, kNumLines> delay{};
    std::array<float, kNumLines> lfoPhase{};
    std::array<OnePole, kNumLines> damping{};
    OnePoleCoefficient dampingCoefficient;
    float feedback = 0.8f;
    float lfoIncrement = 0.0001f;

    // Scratch of a stretch, line after line: the modulation's phases and sines;
    // the taps; what goes into the saturators, then what comes out.
    std::array<float, kNumLines * kMaxStretch> phases{}, swings{}, taps{}, saturated{};
    std::array<float, kMaxStretch> heads{}, early{}, late{}; // one line's read positions, unswung and at the margin's ends
    std::array<float, kMaxStretch> delayedInput{};
};

constexpr float longestReverbLineSeconds() noexcept
{
    auto longest = 0.0f;
    for (auto seconds : SpaceReverb::kLineSeconds)
        longest = std::max (longest, seconds);
    return longest;
}
static_assert (SpaceReverb::kLineCapacitySeconds >
                   longestReverbLineSeconds() * (SpaceReverb::kSmallestSizeScale + SpaceReverb::kSizeScaleRange) + 0.001,
               "a reverb line must hold its longest delay at the largest size");
static_assert (isSignalStage<SpaceReverb> && isStep<&SpaceReverb::process, &SpaceReverb::processStretch>,
               "the reverb keeps the stage contract");
} // namespace vt
