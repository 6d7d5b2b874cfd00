#include "TapeLoop.h"
#include "WideVectors.h"

#include "VectorMath.h"

#include <algorithm>

namespace vt
{
void TapeLoop::prepare (double sampleRate, TapeMemory memory)
{
    size = (int) (sampleRate * kMaxLoopSeconds) + kRingGuardSamples;
    // New rings are silent already.
    left = Ring ((size_t) size);
    right = Ring ((size_t) size);
    transitions.prepare (sampleRate);
    transitions.forget();
    if (memory == TapeMemory::mappedUpFront)
        erase();
    else
        rewind();
    blank = true;
}

void TapeLoop::reset() noexcept
{
    if (blank)
        rewind();
    else
        erase();
    transitions.forget();
}

void TapeLoop::erase() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    blank = true;
    rewind();
}

void TapeLoop::rewind() noexcept
{
    writeIndex = 0;
    tapePosition = 0.0f;
}

void TapeLoop::copyLoop (float* toLeft, float* toRight, int count) const noexcept
{
    if (count <= 0 || size == 0) // nothing asked, or not prepared
        return;
    const auto start = (writeIndex - count % size + size) % size;
    forEachContiguousRun (start, count, size,
                          [&] (int index, int offset, int length)
                          {
                              std::copy_n (left.data() + index, length, toLeft + offset);
                              std::copy_n (right.data() + index, length, toRight + offset);
                          });
}

bool TapeLoop::exchangeRings (Ring& newLeft, Ring& newRight, int recordedSamples, float newLoopLength, float newTapePosition) noexcept
{
    if ((int) newLeft.size() != size || (int) newRight.size() != size || recordedSamples < 0 || recordedSamples >= size)
        return false;
    left.swap (newLeft);
    right.swap (newRight);
    playRecordingFromItsStart (recordedSamples, newLoopLength, newTapePosition);
    return true;
}

bool TapeLoop::copyRecording (const float* fromLeft, const float* fromRight, int recordedSamples, float newLoopLength,
                              float newTapePosition) noexcept
{
    if (recordedSamples < 0 || recordedSamples >= size)
        return false;
    std::copy_n (fromLeft, recordedSamples, left.data());
    std::copy_n (fromRight, recordedSamples, right.data());
    playRecordingFromItsStart (recordedSamples, newLoopLength, newTapePosition);
    return true;
}

void TapeLoop::playRecordingFromItsStart (int recordedSamples, float newLoopLength, float newTapePosition) noexcept
{
    blank = false;
    // The read head sits one loop length behind the record head, so with the
    // record head just past the recording it plays the recording from its start.
    writeIndex = recordedSamples;
    // Until the next block's update, as when it was taken: a tape captured
    // before any block is the tape that was put on.
    // The new recording plays at its own length from the first sample, with
    // no glide or fade from the tape it replaces.
    transitions.forget();
    update (std::isfinite (newLoopLength) ? newLoopLength : 0.0f, feedbackGain, frozen, 1);
    tapePosition = std::isfinite (newTapePosition) ? std::clamp (newTapePosition, 0.0f, loopLength) : 0.0f;
}

void TapeLoop::update (float requestedLoopSamples, float feedback, bool freeze, int blockSamples) noexcept
{
    loopLength = std::max (std::min (requestedLoopSamples, (float) (size - kRingGuardSamples)), kMinLoopSamples);
    transitions.setLength (loopLength, blockSamples);
    feedbackGain = std::clamp (feedback, 0.0f, kMaxFeedback);
    frozen = freeze;
}
VT_WIDE_VECTORS void TapeLoop::readStretch (const float* offsetL, const float* offsetR, int count, float* playedL, float* playedR,
                                            float* tapeFractions) noexcept
{
    if (transitions.isActive())
    {
        // Sample by sample, as read() and write() move the head.
        auto moving = transitions;
        auto index = writeIndex;
        for (int i = 0; i < count; ++i)
        {
            const auto played = readDuringTransition (moving, index, { offsetL[i], offsetR[i] });
            playedL[i] = played.left;
            playedR[i] = played.right;
            moving.step();
            if (++index >= size)
                index = 0;
        }
    }
    else
        readSettled (offsetL, offsetR, count, playedL, playedR);

    auto position = tapePosition; // kept local, so the loop need not store it between samples
    for (int i = 0; i < count; ++i)
    {
        tapeFractions[i] = position;
        advancePosition (position);
    }
    for (int i = 0; i < count; ++i)
        tapeFractions[i] /= loopLength;
}

VT_WIDE_VECTORS void TapeLoop::readSettled (const float* offsetL, const float* offsetR, int count, float* playedL, float* playedR) noexcept
{
    auto* bases = readBases.data();
    positionsBehind (writeIndex, count, size, loopLength, bases);
    // Within the stretch every read lies less than a turn from the ring's start
    // (see canReadStretch), where read() would not wrap it.
    for (int i = 0; i < count; ++i)
        playedL[i] = readRingInterpolatedWithinOneTurn (left, bases[i] + offsetL[i]);
    for (int i = 0; i < count; ++i)
        playedR[i] = readRingInterpolatedWithinOneTurn (right, bases[i] + offsetR[i]);
}

VT_WIDE_VECTORS void TapeLoop::writeStretch (const float* wetL, const float* wetR, const float* dryL, const float* dryR, int count) noexcept
{
    auto* recordL = recorded.data();
    auto* recordR = recordL + count;
    for (int i = 0; i < count; ++i)
    {
        const auto inL = frozen ? 0.0f : dryL[i];
        const auto inR = frozen ? 0.0f : dryR[i];
        recordL[i] = kRecordDrive * (inL + feedbackGain * wetL[i]);
        recordR[i] = kRecordDrive * (inR + feedbackGain * wetR[i]);
    }
    if (transitions.isFadingRecordIn())
    {
        auto moving = transitions;
        for (int i = 0; i < count; ++i)
        {
            recordGains[(size_t) i] = moving.isFadingRecordIn() ? moving.recordGain() : 1.0f;
            moving.step();
        }
        // As write() does it: the fade on the sum, then the drive.
        for (int i = 0; i < count; ++i)
        {
            recordL[i] = kRecordDrive * (((frozen ? 0.0f : dryL[i]) + feedbackGain * wetL[i]) * recordGains[(size_t) i]);
            recordR[i] = kRecordDrive * (((frozen ? 0.0f : dryR[i]) + feedbackGain * wetR[i]) * recordGains[(size_t) i]);
        }
    }

    tanhInPlace (recorded.data(), 2 * count);
    writeIndex = forEachContiguousRun (writeIndex, count, size,
                                       [&] (int start, int offset, int length)
                                       {
                                           for (int k = 0; k < length; ++k)
                                           {
                                               left[(size_t) (start + k)] = storableInRing (kRecordHeadroom * recordL[offset + k]);
                                               right[(size_t) (start + k)] = storableInRing (kRecordHeadroom * recordR[offset + k]);
                                           }
                                       });
    blank = false;
    auto position = tapePosition; // kept local, so the loop need not store it between samples
    for (int i = 0; i < count; ++i)
        advancePosition (position);
    tapePosition = position;

    // A stretch ends where a fading Clear erases the loop (stretchLength), so
    // the erase comes after all of it, as it would sample by sample.
    for (int i = 0; i < count && transitions.isActive(); ++i)
        if (transitions.step())
            erase();
}
} // namespace vt
