/*
 * Runs the tape chain one sample at a time. Each block first applies any heal or clear request,
 * works out the loop length and updates every stage once. Each sample then goes from the dry input
 * through the modulated tape read (scaled by wear at the tape's position), colour, the record
 * write and the reverb, and finally through the smoothed mix and gain. Wear, modulation and colour
 * share one Xorshift32, so their call order fixes every draw, and prepare must come first.
 */
#include "ReferenceEngine.h"

namespace vt::reference
{
void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    tapeLoop.prepare (sampleRate);
    tapeWear.prepare();
    tapeColour.prepare (sampleRate);
    spaceReverb.prepare (sampleRate);
    random.reset();
    for (auto* smoother : { &mixSmoother, &revMixSmoother, &gainSmoother })
        smoother->reset (sampleRate, 0.05);
}

void Engine::process (float* left, float* right, int numSamples, const Block& block)
{
    if (block.heal)
        tapeWear.heal();
    if (block.clear)
        tapeLoop.clear();

    const auto& values = block.values;
    // With sync on, loopDiv 2 picks 4 beats, so at 120 bpm the loop is 60000 x 4 / 120 = 2000 ms,
    // or 96000 samples at 48 kHz; the index is clamped to 0..5 and the tempo floored at 20 bpm.
    static constexpr int beatsPerDivision[] = { 1, 2, 4, 8, 16, 32 };
    const auto loopMs = values.isOn (Param::loopSync)
                            ? 60000.0 * beatsPerDivision[juce::jlimit (0, 5, (int) values[Param::loopDiv])] / std::max (block.bpm, 20.0)
                            : (double) values[Param::loopTime];
    const auto loopSamples = (float) (loopMs * 0.001 * sampleRate);

    tapeWear.update (values, numSamples, random);
    spaceReverb.update (values);
    mixSmoother.setTargetValue (values[Param::mix]);
    revMixSmoother.setTargetValue (values[Param::revMix]);
    gainSmoother.setTargetValue (juce::Decibels::decibelsToGain (values[Param::outGain], -100.0f));
    tapeLoop.update (loopSamples, values, numSamples);
    tapeColour.update (values, tapeWear.getAge());

    for (int i = 0; i < numSamples; ++i)
    {
        // With no right channel the left input feeds both sides.
        const Stereo dry{ left[i], right != nullptr ? right[i] : left[i] };
        const auto offsets = tapeColour.modulate (random);
        const auto played = tapeLoop.read (offsets) * tapeWear.gain (tapeLoop.getTapeFraction());
        const auto wet = tapeColour.colour (random, played);
        tapeLoop.write (wet, dry);
        const auto space = spaceReverb.process (0.5f * (wet.left + wet.right));

        const auto rm = revMixSmoother.getNextValue();
        const auto m = mixSmoother.getNextValue();
        const auto g = gainSmoother.getNextValue();
        // rm blends the wet signal toward the reverb and m blends dry toward that; with m at 0 the
        // output is tanh of g times dry.
        const auto outL = tanhRounded (g * (dry.left + m * ((wet.left + rm * (space.left - wet.left)) - dry.left)));
        left[i] = outL;
        if (right != nullptr)
            right[i] = tanhRounded (g * (dry.right + m * ((wet.right + rm * (space.right - wet.right)) - dry.right)));
        peakLevel = std::max (peakLevel * 0.9995f, std::abs (outL));
    }
}
} // namespace vt::reference
