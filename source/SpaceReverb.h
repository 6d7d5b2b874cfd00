#pragma once

#include "OnePole.h"
#include "Phase.h"
#include "RingBuffer.h"
#include "Tanh.h"

#include <array>
#include <cmath>
#include <vector>

// A small feedback delay network: a 30 ms pre-delay feeds four modulated lines
// (31 to 59 ms, scaled by size), mixed by a Hadamard matrix, damped, scaled by the
// decay gain and soft-saturated on the way back in. It runs on every sample, so
// its tail keeps building even while its mix is at zero.
class SpaceReverb
{
public:
    static constexpr int kNumLines = 4;

    void prepare (double sampleRate);

    // Once per block; each setting is limited to 0..1.
    void update (float size, float decay, float damp) noexcept;

    // Per sample: mono in, stereo out.
    void process (float input, float& outL, float& outR) noexcept
    {
        // The write comes before the read, so a zero pre-delay would pass straight through.
        const auto preDelaySize = (int) preDelayLine.size();
        preDelayLine[(size_t) preDelayIndex] = input;
        auto r = preDelayIndex - preDelaySamples;
        if (r < 0)
            r += preDelaySize;
        const auto delayedInput = preDelayLine[(size_t) r];
        if (++preDelayIndex >= preDelaySize)
            preDelayIndex = 0;

        std::array<float, kNumLines> taps;
        for (size_t i = 0; i < (size_t) kNumLines; ++i)
        {
            advancePhase (lfoPhase[i], lfoIncrement);
            const auto swing = std::sin (lfoPhase[i]);
            taps[i] = readRingInterpolated (lines[i], ((float) writeIndex[i] - delay[i]) - 2.5f * swing);
        }

        const auto a = taps[0], b = taps[1], c = taps[2], d = taps[3];
        const std::array<float, kNumLines> mixed{ 0.5f * (a + b + c + d), 0.5f * (a - b + c - d), 0.5f * (a + b - c - d),
                                                  0.5f * (a - b - c + d) };

        for (size_t i = 0; i < (size_t) kNumLines; ++i)
        {
            const auto damped = damping[i].process (mixed[i]);
            const auto v = 1.6667f * tanhRounded (0.6f * (feedback * damped + delayedInput));
            lines[i][(size_t) writeIndex[i]] = storableInRing (v);
            if (++writeIndex[i] >= lineSize)
                writeIndex[i] = 0;
        }

        outL = storableInRing (0.5f * (a + c));
        outR = storableInRing (0.5f * (b + d));
    }

    int getLineSize() const noexcept { return lineSize; }
    int getPreDelayLineSize() const noexcept { return (int) preDelayLine.size(); }
    int getPreDelaySamples() const noexcept { return preDelaySamples; }
    float getBaseDelay (int line) const noexcept { return baseDelay[(size_t) line]; }
    float getDelay (int line) const noexcept { return delay[(size_t) line]; }
    float getFeedback() const noexcept { return feedback; }
    float getDampingCoefficient() const noexcept { return damping[0].coefficient; }
    const std::vector<float>& getLine (int line) const noexcept { return lines[(size_t) line]; }

private:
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
    float feedback = 0.8f;
    float lfoIncrement = 0.0001f;
};
