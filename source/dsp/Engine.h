#pragma once

#include "OutputStage.h"
#include "SpaceReverb.h"
#include "StageContract.h"
#include "Stretch.h"
#include "TapeColour.h"
#include "TapeImage.h"
#include "TapeLoop.h"
#include "TapeWear.h"
#include "Xorshift32.h"

#include <array>

namespace vt
{
// The whole audio path, from a block's controls to its output samples: the
// tape loop with its colour and wear, the reverb and the output stage, run
// stretch by stretch. It knows nothing of hosts or threads; the plug-in's
// shell turns parameters and play head into BlockControls and publishes what
// display() gives.
class Engine
{
public:
    // What the wear view shows besides the wear map (getTapeWear()).
    struct Display
    {
        float level = 0.0f;    // the output meter's peak
        float playhead = 0.0f; // the read head's place in the loop, 0 to 1
        float age = 0.0f;      // the tape's wear, 0 new to 1 worn out
        bool frozen = false;
    };

    // Off the audio thread: every stage sized for the rate; the tape starts new
    // and silent. The engine works in stretches of at most kMaxStretch samples,
    // so its scratch memory does not depend on the host's block size.
    void prepare (double sampleRate, TapeMemory tapeMemory = TapeMemory::mappedUpFront);

    // One block of at least one sample, in place; right may be null for mono,
    // and the right path then runs on the left input.
    void process (float* left, float* right, int numSamples, const BlockControls& controls) noexcept;

    // On the audio thread, allocating nothing: back to the state prepare()
    // leaves (a silent loop with its heads at 0, a new tape, the generator at
    // the seed, the phases, filters and reverb lines cleared), except that the
    // output's settings start at the controls' values instead of gliding up
    // from silence.
    void restart (const BlockControls& controls) noexcept;

    // The generator's seed, which prepare() and restart() start it from; a new
    // seed also takes effect at once. 0 counts as the default seed.
    void setSeed (std::uint32_t newSeed) noexcept;
    std::uint32_t getSeed() const noexcept { return seed; }

    // The tape made new: the wear gone, the recording kept.
    void heal() noexcept { tapeWear.heal(); }
    // The recording erased, the wear kept.
    void clear() noexcept { tapeLoop.clear(); }

    // The tape as it plays from the read head on, into an image sized for
    // this engine's ring: one loop length of recording, the heads and the wear.
    void captureTape (TapeImage& image) const noexcept;
    // Puts an image's recording on the tape by swapping buffers, so the
    // image holds the old ones afterwards; an image sized for another rate
    // is refused. The loop plays the recording from its start.
    bool exchangeTape (TapeImage& image) noexcept;
    // Puts a copy of an image's recording and wear on the tape, as
    // exchangeTape() does, leaving the image as it is.
    bool copyTape (const TapeImage& image) noexcept;

    Display display() const noexcept
    {
        return { output.getPeakLevel(), tapeLoop.getTapeFraction(), tapeWear.getAge(), tapeLoop.isFrozen() };
    }

    // Read-only views of the stages, for the wear map, tests and tools.
    const TapeLoop& getTapeLoop() const noexcept { return tapeLoop; }
    const TapeWear& getTapeWear() const noexcept { return tapeWear; }
    const SpaceReverb& getSpaceReverb() const noexcept { return spaceReverb; }

private:
    void updateStages (const BlockControls& controls, int numSamples) noexcept;
    void processStretch (float* left, float* right, int count) noexcept;
    void processSampleBySample (float* left, float* right, int count) noexcept;

    std::uint32_t seed = Xorshift32::kSeed;
    Xorshift32 random;
    TapeLoop tapeLoop;
    TapeColour tapeColour;
    TapeWear tapeWear;
    SpaceReverb spaceReverb;
    OutputStage output;

    // What passes between the stages during a stretch, one value per sample.
    struct StretchSignals
    {
        StereoStretch dry, offsets, hiss, played, wet, space;
        std::array<float, kMaxStretch> tapeFractions, wearGains, spaceIn;
    };
    StretchSignals stretch;
};
} // namespace vt
