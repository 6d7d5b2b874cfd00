#pragma once

// The processor's per-sample engine as it was before it was made fast, kept
// unchanged as the model the shipped engine is checked against: the same
// stages, the same order, one sample at a time through the whole chain.

#include "Parameters.h"
#include "SpaceReverb.h"
#include "TapeColour.h"
#include "TapeLoop.h"
#include "TapeWear.h"
#include "Xorshift32.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vt::reference
{
class Engine
{
public:
    // What the processor takes from its parameters and its host for one block.
    struct Block
    {
        ParameterSnapshot values;
        double bpm = 120.0;
        bool heal = false, clear = false;
    };

    void prepare (double sampleRate);

    // Processes the block in place; right may be null for mono.
    void process (float* left, float* right, int numSamples, const Block& block);

    float getPeakLevel() const noexcept { return peakLevel; }

private:
    double sampleRate = 44100.0;
    Xorshift32 random;
    TapeLoop tapeLoop;
    TapeColour tapeColour;
    TapeWear tapeWear;
    SpaceReverb spaceReverb;
    juce::SmoothedValue<float> mixSmoother, revMixSmoother, gainSmoother;
    float peakLevel = 0.0f;
};
} // namespace vt::reference
