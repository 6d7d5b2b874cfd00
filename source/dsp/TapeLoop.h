#pragma once

#include "FreshPages.h"
#include "LoopTransitions.h"
#include "RingBuffer.h"
#include "StageContract.h"
#include "Stereo.h"
#include "Stretch.h"
#include "Tanh.h"

#include <array>
#include <cmath>
#include <vector>

namespace vt
{
// When the tape's pages are mapped: up front for a real-time host, whose audio
// thread must not wait for the kernel, or on first use offline, where a short
// render then pays only for the stretch of tape it reaches.
enum class TapeMemory
{
    mappedUpFront,
    mappedOnFirstUse
};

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

    // One channel of the ring.
    using Ring = std::vector<float, FreshPagesAllocator<float>>;

    void prepare (double sampleRate, TapeMemory memory = TapeMemory::mappedUpFront);
    // Fades the recording out over a few milliseconds, then erases it and sends
    // the heads back to the ring's start.
    void clear() noexcept { transitions.clear(); }
    // A new, silent tape at once, with the heads at the ring's start.
    void reset() noexcept;

    // Once per block: the requested length in samples, the feedback settings
    // and the block's length, over which a small change of length glides.
    void update (float requestedLoopSamples, float feedback, bool freeze, int blockSamples) noexcept;
    void update (const BlockContext& block) noexcept
    {
        update (block.controls.loopSamples, block.values()[Param::feedback], block.values().isOn (Param::freeze), block.numSamples);
    }

    // Reads both channels, displaced by the modulation offsets (in samples).
    Stereo read (Stereo offsets) const noexcept
    {
        if (transitions.isActive())
            return readDuringTransition (transitions, writeIndex, offsets);
        const auto base = (float) writeIndex - loopLength;
        return { readRingInterpolated (left, base + offsets.left), readRingInterpolated (right, base + offsets.right) };
    }

    // How many of the next samples a stretch may take: one ends where a
    // fading Clear erases the loop.
    int stretchLength (int wanted) const noexcept { return transitions.samplesUntilErase (wanted); }

    // Records the input (unless frozen) plus the fed-back playback, then advances.
    void write (Stereo wet, Stereo dry) noexcept
    {
        const auto inL = frozen ? 0.0f : dry.left;
        const auto inR = frozen ? 0.0f : dry.right;
        auto recordL = inL + feedbackGain * wet.left;
        auto recordR = inR + feedbackGain * wet.right;
        if (transitions.isFadingRecordIn())
        {
            recordL *= transitions.recordGain();
            recordR *= transitions.recordGain();
        }
        left[(size_t) writeIndex] = saturateForRecording (recordL);
        right[(size_t) writeIndex] = saturateForRecording (recordR);
        blank = false;

        advance (writeIndex, tapePosition);
        if (transitions.isActive() && transitions.step())
            erase();
    }

    // Whether a stretch of this many samples, its reads displaced by at most
    // this many samples, only reads what was recorded before the stretch (or
    // what it has not reached yet), so it may read everything first.
    bool canReadStretch (int count, float largestOffset) const noexcept
    {
        return transitions.shortestDistance() - largestOffset > (float) count + 2.0f &&
               transitions.longestDistance() + largestOffset < (float) (size - 2);
    }

    // Per stretch: what read() gives for each sample, and the tape fraction under the head.
    void readStretch (const float* offsetL, const float* offsetR, int count, float* playedL, float* playedR, float* tapeFractions) noexcept;

    // Per stretch, after readStretch: what write() records for each sample, then the heads advance.
    void writeStretch (const float* wetL, const float* wetR, const float* dryL, const float* dryR, int count) noexcept;

    // The recording the read head plays next, one loop length rounded up, in
    // the order it plays: count samples ending at the record head.
    void copyLoop (float* toLeft, float* toRight, int count) const noexcept;

    // Takes over rings of this loop's size whose first `recordedSamples` samples are
    // a loop of the given length to play from tapePosition; the old rings go
    // back in their place. Rings of another size are refused and stay as they are.
    bool exchangeRings (Ring& newLeft, Ring& newRight, int recordedSamples, float newLoopLength, float newTapePosition) noexcept;

    // Copies a recording onto the start of the rings and plays it as
    // exchangeRings() would, leaving the source as it is: a restart puts the
    // same tape back on every time. A recording as long as the ring is refused.
    bool copyRecording (const float* fromLeft, const float* fromRight, int recordedSamples, float newLoopLength,
                        float newTapePosition) noexcept;

    float getTapePosition() const noexcept { return tapePosition; }
    float getLoopLength() const noexcept { return loopLength; }
    float getTapeFraction() const noexcept { return tapePosition / loopLength; }
    bool isFrozen() const noexcept { return frozen; }
    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    const Ring& getLeft() const noexcept { return left; }
    const Ring& getRight() const noexcept { return right; }

private:
    // The record head saturates softly: unity gain for small signals (1.25 x 0.8),
    // never beyond +-1.25, so a feedback above unity settles instead of growing.
    static constexpr float kRecordHeadroom = 1.25f;
    static constexpr float kRecordDrive = 0.8f;

    static float saturateForRecording (float x) noexcept { return storableInRing (kRecordHeadroom * tanhRounded (kRecordDrive * x)); }

    Stereo readDuringTransition (const LoopTransitions& moving, int index, Stereo offsets) const noexcept
    {
        const auto position = (float) index;
        return { moving.play (position, [&] (float base) { return readRingInterpolated (left, base + offsets.left); }),
                 moving.play (position, [&] (float base) { return readRingInterpolated (right, base + offsets.right); }) };
    }

    // The recording silenced and the heads back at the ring's start.
    void erase() noexcept;

    // readStretch's reads while the head stays at its distance: vectorised.
    void readSettled (const float* offsetL, const float* offsetR, int count, float* playedL, float* playedR) noexcept;

    // The record head and the tape position one sample on. One subtraction per
    // sample, so after a switch to a shorter loop the position walks back into
    // range instead of jumping.
    void advance (int& index, float& position) const noexcept
    {
        if (++index >= size)
            index = 0;
        advancePosition (position);
    }

    void advancePosition (float& position) const noexcept
    {
        position += 1.0f;
        if (position >= loopLength)
            position -= loopLength;
    }

    void rewind() noexcept;

    // The heads placed so that a recording at the rings' start plays from its
    // first sample at its own length.
    void playRecordingFromItsStart (int recordedSamples, float newLoopLength, float newTapePosition) noexcept;

    Ring left, right;
    // Nothing recorded since the rings were last silent, so a reset need not
    // erase them: offline, erasing would map every page of a fresh tape.
    bool blank = true;
    int size = 0;
    int writeIndex = 0;
    float tapePosition = 0.0f;
    float loopLength = kMinLoopSamples;
    float feedbackGain = 0.9f;
    bool frozen = false;
    LoopTransitions transitions;

    std::array<float, 2 * kMaxStretch> recorded{}; // a stretch's record-head inputs, then their saturation
    std::array<float, kMaxStretch> readBases{};
    std::array<float, kMaxStretch>
        recordGains{}; // a stretch's fade-in of the recording after a Clear    // a stretch's read positions before the heads' offsets
};

static_assert (isSignalStage<TapeLoop> && isStep<&TapeLoop::read, &TapeLoop::readStretch> &&
                   isStep<&TapeLoop::write, &TapeLoop::writeStretch>,
               "the tape loop keeps the stage contract");
} // namespace vt
