#pragma once

#include <algorithm>
#include <cmath>

namespace vt
{
// How the tape loop's read head moves when the loop's length changes, and how
// Clear Loop fades the recording out, without a step in what is played.
//
// A small change of length glides: the read head moves to its new distance
// behind the record head over the block, like a tape speeding up or slowing
// down for a while (a length ramp of 2 s to 0.5 s over 10 s plays 15 % fast
// while it lasts). The speed itself changes smoothly from block to block,
// along a cubic, since a sudden change of speed bends the played wave sharply
// enough to tick. A change that would need more than kMaxGlideSpeedChange
// of speed (a new division, a jump of the knob) would be heard as a swoop
// through everything on the tape in between; the head jumps instead, and a
// short crossfade hides the jump. Blocks without a change and without a Clear
// read exactly as a head that never moves.
class LoopTransitions
{
public:
    // Beyond this much faster or slower playing, a change of length crossfades.
    static constexpr float kMaxGlideSpeedChange = 0.25f;
    // Long enough that neither the crossfade nor the fade-out clicks on a low
    // tone, short enough to act at once.
    static constexpr double kCrossfadeSeconds = 0.01;
    static constexpr double kClearFadeSeconds = 0.01;

    void prepare (double sampleRate) noexcept
    {
        crossfadeSamples = std::max (1, (int) std::lround (kCrossfadeSeconds * sampleRate));
        clearFadeSamples = std::max (1, (int) std::lround (kClearFadeSeconds * sampleRate));
        forget();
    }

    // No transition in flight; the next length is taken as it stands.
    void forget() noexcept
    {
        lengthKnown = false;
        glideLeft = crossfadeLeft = clearFadeLeft = recordFadeLeft = 0;
        glideSpeed = 0.0f;
    }

    // At a block's start: the loop's length for the block.
    void setLength (float newLength, int blockSamples) noexcept
    {
        target = newLength;
        if (!lengthKnown)
        {
            readLength = newLength;
            lengthKnown = true;
            return;
        }
        // A crossfade in flight goes on to the newest length when it ends.
        if (crossfadeLeft > 0)
            return;
        glideLeft = 0;
        const auto change = target - readLength;
        if (change == 0.0f && glideSpeed == 0.0f)
            return;
        const auto endSpeed = change / (float) blockSamples;
        if (std::abs (endSpeed) > kMaxGlideSpeedChange)
        {
            startCrossfade();
            return;
        }
        glideFrom = readLength;
        glideChange = change;
        glideStartSlope = glideSpeed * (float) blockSamples;
        glideEndSlope = change;
        glideSpeed = endSpeed;
        glideSamples = glideLeft = blockSamples;
    }

    // Starts the fade-out of Clear Loop; a Clear during one changes nothing.
    void clear() noexcept
    {
        if (clearFadeLeft == 0)
            clearFadeLeft = clearFadeSamples;
    }

    bool isActive() const noexcept { return glideLeft > 0 || crossfadeLeft > 0 || clearFadeLeft > 0 || recordFadeLeft > 0; }

    // After Clear Loop's erase, the recording fades in over as long as the
    // fade-out took, so the first pass does not start with a step one loop
    // later. Whether the record head's input is being faded in, and by how much.
    bool isFadingRecordIn() const noexcept { return recordFadeLeft > 0; }
    float recordGain() const noexcept { return 1.0f - fadeFrom (recordFadeLeft, clearFadeSamples); }

    // Samples until the fade-out of Clear Loop ends and the loop is erased, at
    // most `otherwise`: a stretch must not run past that point.
    int samplesUntilErase (int otherwise) const noexcept { return clearFadeLeft > 0 ? std::min (clearFadeLeft, otherwise) : otherwise; }

    // The shortest and longest distance of any read until the glide or crossfade in flight ends.
    float shortestDistance() const noexcept
    {
        auto shortest = crossfadeLeft > 0 ? std::min (readLength, fadingLength) : readLength;
        if (glideLeft > 0)
            shortest = std::min ({ shortest, glideFrom, glideFrom + glideChange }) - glideStray();
        return shortest;
    }
    float longestDistance() const noexcept
    {
        auto longest = crossfadeLeft > 0 ? std::max (readLength, fadingLength) : readLength;
        if (glideLeft > 0)
            longest = std::max ({ longest, glideFrom, glideFrom + glideChange }) + glideStray();
        return longest;
    }

    // What the head plays for the next sample: readAt (position) reads the ring
    // at a position relative to the record head's place writePosition.
    template <typename ReadAt> float play (float writePosition, ReadAt&& readAt) const noexcept
    {
        auto value = readAt (writePosition - readLength);
        if (crossfadeLeft > 0)
        {
            const auto old = readAt (writePosition - fadingLength);
            value = old + crossfadeWeight() * (value - old);
        }
        if (clearFadeLeft > 0)
            value *= clearGain();
        return value;
    }

    // One sample on; true when the fade-out of Clear Loop has just ended.
    bool step() noexcept
    {
        if (glideLeft > 0)
            readLength = --glideLeft == 0 ? target : glideLength ((float) (glideSamples - glideLeft) / (float) glideSamples);
        if (crossfadeLeft > 0 && --crossfadeLeft == 0 && readLength != target)
            startCrossfade();
        if (recordFadeLeft > 0)
            --recordFadeLeft;
        const auto erases = clearFadeLeft > 0 && --clearFadeLeft == 0;
        if (erases)
            recordFadeLeft = clearFadeSamples;
        return erases;
    }

private:
    static constexpr float kPi = 3.14159265358979f;

    void startCrossfade() noexcept
    {
        fadingLength = readLength;
        readLength = target;
        glideLeft = 0;
        glideSpeed = 0.0f;
        crossfadeLeft = crossfadeSamples;
    }

    // Cubic Hermite from the glide's start (t = 0) to its end (t = 1). Each
    // length is worked out from the start rather than by adding steps, whose
    // roundings would add up to a jump at the end.
    float glideLength (float t) const noexcept
    {
        const auto t2 = t * t, t3 = t2 * t;
        return glideFrom + ((3.0f * t2 - 2.0f * t3) * glideChange + (t3 - 2.0f * t2 + t) * glideStartSlope + (t3 - t2) * glideEndSlope);
    }

    // The most the cubic strays beyond its ends (its slope terms peak at 4/27 each).
    float glideStray() const noexcept { return 0.25f * (std::abs (glideStartSlope) + std::abs (glideEndSlope)); }

    // Raised cosines: no step in level and none in its slope where they start and end.
    float crossfadeWeight() const noexcept
    {
        return 0.5f - 0.5f * std::cos (kPi * (float) (crossfadeSamples - crossfadeLeft) / (float) crossfadeSamples);
    }
    float clearGain() const noexcept { return fadeFrom (clearFadeLeft, clearFadeSamples); }
    // A raised cosine from 1 with all samples left down to near 0 with one left.
    static float fadeFrom (int left, int samples) noexcept
    {
        return 0.5f + 0.5f * std::cos (kPi * (float) (samples - left) / (float) samples);
    }

    float target = 0.0f, readLength = 0.0f, fadingLength = 0.0f;
    float glideFrom = 0.0f, glideChange = 0.0f, glideStartSlope = 0.0f, glideEndSlope = 0.0f;
    float glideSpeed = 0.0f; // the read length's change per sample where the last glide ended
    int glideSamples = 0, glideLeft = 0, crossfadeLeft = 0, clearFadeLeft = 0, recordFadeLeft = 0;
    int crossfadeSamples = 1, clearFadeSamples = 1;
    bool lengthKnown = false;
};
} // namespace vt
