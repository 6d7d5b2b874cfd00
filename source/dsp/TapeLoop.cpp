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
    if (memory == TapeMemory::mappedUpFront)
        clear();
    else
        rewind();
}

void TapeLoop::clear() noexcept
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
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

bool TapeLoop::exchangeRings (Ring& newLeft, Ring& newRight, int recorded, float newLoopLength, float newTapePosition) noexcept
{
    if ((int) newLeft.size() != size || (int) newRight.size() != size || recorded < 0 || recorded >= size)
        return false;
    left.swap (newLeft);
    right.swap (newRight);
    // The read head sits one loop length behind the record head, so with the
    // record head just past the recording it plays the recording from its start.
    writeIndex = recorded;
    // Until the next block's update, as when it was taken: a tape captured
    // before any block is the tape that was put on.
    update (std::isfinite (newLoopLength) ? newLoopLength : 0.0f, feedbackGain, frozen);
    tapePosition = std::isfinite (newTapePosition) ? std::clamp (newTapePosition, 0.0f, loopLength) : 0.0f;
    return true;
}

void TapeLoop::update (float requestedLoopSamples, float feedback, bool freeze) noexcept
{
    loopLength = std::max (std::min (requestedLoopSamples, (float) (size - kRingGuardSamples)), kMinLoopSamples);
    feedbackGain = std::clamp (feedback, 0.0f, kMaxFeedback);
    frozen = freeze;
}
VT_WIDE_VECTORS void TapeLoop::readStretch (const float* offsetL, const float* offsetR, int count, float* playedL, float* playedR,
                                            float* tapeFractions) noexcept
{
    auto* bases = readBases.data();
    positionsBehind (writeIndex, count, size, loopLength, bases);
    // Within the stretch every read lies less than a turn from the ring's start
    // (see canReadStretch), where read() would not wrap it.
    for (int i = 0; i < count; ++i)
        playedL[i] = readRingInterpolatedWithinOneTurn (left, bases[i] + offsetL[i]);
    for (int i = 0; i < count; ++i)
        playedR[i] = readRingInterpolatedWithinOneTurn (right, bases[i] + offsetR[i]);

    auto position = tapePosition; // kept local, so the loop need not store it between samples
    for (int i = 0; i < count; ++i)
    {
        tapeFractions[i] = position;
        advancePosition (position);
    }
    for (int i = 0; i < count; ++i)
        tapeFractions[i] /= loopLength;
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
    auto position = tapePosition; // kept local, so the loop need not store it between samples
    for (int i = 0; i < count; ++i)
        advancePosition (position);
    tapePosition = position;
}
} // namespace vt
