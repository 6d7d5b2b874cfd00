#pragma once

#include "LoopTransitions.h"
#include "Parameters.h"
#include "RingBuffer.h"
#include "Stereo.h"
#include "Tanh.h"

#include <cmath>
#include <vector>

namespace vt::reference
{
// Two-channel recirculating delay over a twenty-second ring. The record head runs
// over the whole ring whatever the loop length; the loop length only sets how far
// behind it the read head plays, so lengthening a loop brings older takes back.
class TapeLoop
{
public:
    static constexpr double kMaxLoopSeconds = 20.0;
    // Room past the longest loop for the read head's interpolation and a little modulation.
    static constexpr int kRingGuardSamples = 8;
    // Loops shorter than this would feed back within one small block.
    static constexpr float kMinLoopSamples = 64.0f;
    // Slightly above unity, so a loop can grow into the recording saturation.
    static constexpr float kMaxFeedback = 1.05f;

    void prepare (double sampleRate);
    // Fades the recording out, then erases it (the shipped loop's transitions).
    void clear() noexcept { transitions.clear(); }

    // Once per block: the requested length in samples, the feedback settings
    // and the block's length, over which a small change of length glides.
    void update (float requestedLoopSamples, float feedback, bool freeze, int blockSamples) noexcept;
    void update (float requestedLoopSamples, const ParameterSnapshot& parameters, int blockSamples) noexcept
    {
        update (requestedLoopSamples, parameters[Param::feedback], parameters.isOn (Param::freeze), blockSamples);
    }

    // Reads both channels, displaced by the modulation offsets (in samples).
    Stereo read (Stereo offsets) const noexcept
    {
        const auto position = (float) writeIndex;
        return { transitions.play (position, [&] (float base) { return readRingInterpolated (left, base + offsets.left); }),
                 transitions.play (position, [&] (float base) { return readRingInterpolated (right, base + offsets.right); }) };
    }

    // Records the input (unless frozen) plus the fed-back playback, then advances.
    void write (Stereo wet, Stereo dry) noexcept
    {
        const auto inL = frozen ? 0.0f : dry.left;
        const auto inR = frozen ? 0.0f : dry.right;
        const auto fadeIn = transitions.isFadingRecordIn() ? transitions.recordGain() : 1.0f;
        left[(size_t) writeIndex] = saturateForRecording ((inL + feedbackGain * wet.left) * fadeIn);
        right[(size_t) writeIndex] = saturateForRecording ((inR + feedbackGain * wet.right) * fadeIn);

        if (++writeIndex >= size)
            writeIndex = 0;

        // One subtraction per sample, so after a switch to a shorter loop the
        // position walks back into range instead of jumping.
        tapePosition += 1.0f;
        if (tapePosition >= loopLength)
            tapePosition -= loopLength;

        if (transitions.step())
            erase();
    }

    float getTapePosition() const noexcept { return tapePosition; }
    float getLoopLength() const noexcept { return loopLength; }
    float getTapeFraction() const noexcept { return tapePosition / loopLength; }
    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const std::vector<float>& getLeft() const noexcept { return left; }
    const std::vector<float>& getRight() const noexcept { return right; }

private:
    // The record head saturates softly: unity gain for small signals (1.25 x 0.8),
    // never beyond +-1.25, so a feedback above unity settles instead of growing.
    static constexpr float kRecordHeadroom = 1.25f;
    static constexpr float kRecordDrive = 0.8f;

    static float saturateForRecording (float x) noexcept { return storableInRing (kRecordHeadroom * tanhRounded (kRecordDrive * x)); }

    void erase() noexcept;

    LoopTransitions transitions;
    std::vector<float> left, right;
    int size = 0;
    int writeIndex = 0;
    float tapePosition = 0.0f;
    float loopLength = kMinLoopSamples;
    float feedbackGain = 0.9f;
    bool frozen = false;
};
} // namespace vt::reference
