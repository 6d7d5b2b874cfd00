/*
 * Runs the engine's audio path. prepare() sizes each stage for a rate and restart() clears them on
 * the audio thread. process() first sets every stage's targets for the block in updateStages(),
 * then cuts the block into stretches of at most kMaxStretch samples. Each stretch goes through the
 * stages in bulk, passing signals through the StretchSignals scratch arrays, or one sample at a
 * time when the tape loop or the reverb cannot take it whole. The shared generator is reseeded
 * from seed by prepare(), restart() and setSeed(), so one seed replays the same random draws.
 */
#include "Engine.h"
#include "WideVectors.h"

#include <algorithm>
#include <cmath>

namespace vt
{
void Engine::prepare (double sampleRate, TapeMemory tapeMemory)
{
    tapeLoop.prepare (sampleRate, tapeMemory);
    tapeWear.prepare (sampleRate);
    tapeColour.prepare (sampleRate);
    spaceReverb.prepare (sampleRate);
    output.prepare (sampleRate);
    // The generator is reseeded after every stage is sized, so each prepare() leaves it at the
    // same point for the same seed.
    random.seed (seed);
}

void Engine::restart (const BlockControls& controls) noexcept
{
    tapeLoop.reset();
    tapeWear.reset();
    tapeColour.reset();
    spaceReverb.reset();
    output.startAt (controls.values);
    // The generator goes back to the seed, so a restarted engine replays the same draws as a
    // freshly prepared one.
    random.seed (seed);
}

void Engine::setSeed (std::uint32_t newSeed) noexcept
{
    // usableSeed maps newSeed to a seed the generator can run from. Reseeding at once makes the
    // change heard from the next draw, not only at the next restart.
    seed = Xorshift32::usableSeed (newSeed);
    random.seed (seed);
}

void Engine::captureTape (TapeImage& image) const noexcept
{
    image.loopLength = tapeLoop.getLoopLength();
    // length is the loop length rounded up to whole samples, but never more than the image's
    // capacity or its right buffer's size, so copyLoop cannot write past either; a loop of 1000.3
    // samples in an image of capacity 4096 gives 1001.
    image.length = std::min ((int) std::ceil (image.loopLength), std::min (image.capacity(), (int) image.right.size()));
    tapeLoop.copyLoop (image.left.data(), image.right.data(), image.length);
    image.tapePosition = tapeLoop.getTapePosition();
    tapeWear.copyMaps (image.wearTarget, image.wearSmoothed);
}

bool Engine::exchangeTape (TapeImage& image) noexcept
{
    // When the loop refuses the rings, the image's wear maps are not restored either: the wear
    // goes on only together with its recording.
    if (!tapeLoop.exchangeRings (image.left, image.right, image.length, image.loopLength, image.tapePosition))
        return false;
    tapeWear.restoreMaps (image.wearTarget, image.wearSmoothed);
    return true;
}

bool Engine::copyTape (const TapeImage& image) noexcept
{
    // An image is taken only when its capacity equals the ring's size and the loop accepts the
    // recording; otherwise false returns before any wear is restored.
    if (image.capacity() != tapeLoop.getSize() ||
        !tapeLoop.copyRecording (image.left.data(), image.right.data(), image.length, image.loopLength, image.tapePosition))
        return false;
    tapeWear.restoreMaps (image.wearTarget, image.wearSmoothed);
    return true;
}

void Engine::process (float* left, float* right, int numSamples, const BlockControls& controls) noexcept
{
    // Every stage's targets are set once, before any stretch runs, so all stretches of the block
    // share the same settings.
    updateStages (controls, numSamples);

    // Stretch by stretch: each goes through the stages one after the other when
    // no feedback path is shorter than the stretch, and one sample at a time
    // through the whole chain when one is (the shortest loops).
    for (int start = 0, count = 0; start < numSamples; start += count)
    {
        // stretchLength may cut the stretch shorter than both kMaxStretch and the samples left;
        // start then advances by whatever count it gives.
        count = tapeLoop.stretchLength (std::min (kMaxStretch, numSamples - start));
        auto* stretchRight = right != nullptr ? right + start : nullptr;
        // The bulk path needs two things: the loop must be able to read the whole stretch,
        // allowing for the colour's largest head offset, and the reverb must take it whole.
        // Otherwise the sample-by-sample path keeps the feedback within the stretch exact.
        if (tapeLoop.canReadStretch (count, tapeColour.largestOffset()) && spaceReverb.canProcessStretch (count))
            processStretch (left + start, stretchRight, count);
        else
            processSampleBySample (left + start, stretchRight, count);
    }
}

void Engine::updateStages (const BlockControls& controls, int numSamples) noexcept
{
    BlockContext block{ controls, numSamples, random };
    // The wear events draw from the shared generator before any sample does,
    // and the colour darkens with the wear they leave.
    tapeWear.update (block);
    // The age is put in the context between the wear's update and the later ones, so tapeColour,
    // updated last, reads this block's age.
    block.tapeAge = tapeWear.getAge();
    spaceReverb.update (block);
    output.update (block);
    tapeLoop.update (block);
    tapeColour.update (block);
}

VT_WIDE_VECTORS void Engine::processStretch (float* left, float* right, int count) noexcept
{
    auto& s = stretch;
    for (int i = 0; i < count; ++i)
    {
        // The dry input is copied out first, because the output stage overwrites left and right in
        // place at the end; in mono the right dry signal is the left input.
        s.dry.left[(size_t) i] = left[i];
        s.dry.right[(size_t) i] = right != nullptr ? right[i] : left[i];
    }

    // The colour draws all of the stretch's head offsets and hiss from the generator before
    // anything is read.
    tapeColour.modulateStretch (random, count, s.offsets.left.data(), s.offsets.right.data(), s.hiss.left.data(), s.hiss.right.data());
    // Besides the played samples, each read gives the tape fraction under the head, which picks
    // that sample's wear gain.
    tapeLoop.readStretch (s.offsets.left.data(), s.offsets.right.data(), count, s.played.left.data(), s.played.right.data(),
                          s.tapeFractions.data());
    tapeWear.gainStretch (s.tapeFractions.data(), count, s.wearGains.data());
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        s.played.left[i] *= s.wearGains[i];
        s.played.right[i] *= s.wearGains[i];
    }
    tapeColour.colourStretch (s.played.left.data(), s.played.right.data(), s.hiss.left.data(), s.hiss.right.data(), count,
                              s.wet.left.data(), s.wet.right.data());
    // The record head takes the wet feedback and the dry input after all of the stretch's reads,
    // which is correct only because no loop is shorter than the stretch.
    tapeLoop.writeStretch (s.wet.left.data(), s.wet.right.data(), s.dry.left.data(), s.dry.right.data(), count);

    for (size_t i = 0; i < (size_t) count; ++i)
        s.spaceIn[i] = 0.5f * (s.wet.left[i] + s.wet.right[i]);
    spaceReverb.processStretch (s.spaceIn.data(), count, s.space.left.data(), s.space.right.data());

    // The output stage writes the final samples over left and right, leaving the right out when it
    // is null.
    output.processStretch (s.dry, s.wet, s.space, count, left, right);
}

void Engine::processSampleBySample (float* left, float* right, int count) noexcept
{
    // Sample by sample through the whole chain: with a loop this short, what is
    // recorded now may be played back, and recorded again, within the stretch.
    for (int i = 0; i < count; ++i)
    {
        const Stereo dry{ left[i], right != nullptr ? right[i] : left[i] };

        const auto offsets = tapeColour.modulate (random);
        const auto played = tapeLoop.read (offsets) * tapeWear.gain (tapeLoop.getTapeFraction());
        const auto wet = tapeColour.colour (random, played);
        // Writing straight after each read lets a loop shorter than the stretch play back a sample
        // recorded a few steps earlier.
        tapeLoop.write (wet, dry);
        const auto space = spaceReverb.process (0.5f * (wet.left + wet.right));

        const auto out = output.process (dry, wet, space);
        left[i] = out.left;
        // With a null right, out.right is worked out and dropped.
        if (right != nullptr)
            right[i] = out.right;
    }
}
} // namespace vt
