#pragma once

#include "RingBuffer.h"
#include "Tanh.h"

#include <cmath>
#include <vector>

// Two-channel recirculating delay over a twenty-second ring. The record head runs
// over the whole ring whatever the loop length; the loop length only sets how far
// behind it the read head plays, so lengthening a loop brings older takes back.
class TapeLoop
{
public:
    static constexpr double kMaxLoopSeconds = 20.0;
    static constexpr float kMinLoopSamples = 64.0f;

    void prepare (double sampleRate);
    void clear() noexcept;

    // Once per block: the requested length in samples and the feedback settings.
    void update (float requestedLoopSamples, float feedback, bool freeze) noexcept;

    // Reads both channels, displaced by the modulation offsets (in samples).
    void read (float modL, float modR, float& readL, float& readR) const noexcept
    {
        const auto base = (float) writeIndex - loopLength;
        readL = readRingInterpolated (left, base + modL);
        readR = readRingInterpolated (right, base + modR);
    }

    // Records input (unless frozen) plus the fed-back playback, then advances.
    void write (float wetL, float wetR, float dryL, float dryR) noexcept
    {
        const auto inL = frozen ? 0.0f : dryL;
        const auto inR = frozen ? 0.0f : dryR;
        left[(size_t) writeIndex] = saturateForRecording (inL + feedbackGain * wetL);
        right[(size_t) writeIndex] = saturateForRecording (inR + feedbackGain * wetR);

        if (++writeIndex >= size)
            writeIndex = 0;

        // One subtraction per sample, so after a switch to a shorter loop the
        // position walks back into range instead of jumping.
        tapePosition += 1.0f;
        if (tapePosition >= loopLength)
            tapePosition -= loopLength;
    }

    float getTapePosition() const noexcept { return tapePosition; }
    float getLoopLength() const noexcept { return loopLength; }
    float getTapeFraction() const noexcept { return tapePosition / loopLength; }
    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const std::vector<float>& getLeft() const noexcept { return left; }
    const std::vector<float>& getRight() const noexcept { return right; }

private:
    static float saturateForRecording (float x) noexcept { return storableInRing (1.25f * tanhRounded (0.8f * x)); }

    std::vector<float> left, right;
    int size = 0;
    int writeIndex = 0;
    float tapePosition = 0.0f;
    float loopLength = kMinLoopSamples;
    float feedbackGain = 0.9f;
    bool frozen = false;
};
