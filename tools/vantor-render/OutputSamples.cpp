#include "OutputSamples.h"

#include <algorithm>
#include <cmath>

namespace vt::render
{
namespace
{
// The generator's output as a uniform number in [0, 1).
double uniform (std::mt19937& generator)
{
    constexpr double kScale = 1.0 / 4294967296.0; // 2^-32: mt19937 gives 32 bits
    return (double) generator() * kScale;
}
} // namespace

OutputSamples::OutputSamples (juce::AudioFormatWriter& writerToUse, Dither ditherToUse, std::uint32_t seed)
    : writer (writerToUse), integerSteps (!writerToUse.isFloatingPoint()), dither (ditherToUse),
      stepsPerUnit (std::ldexp (1.0, writerToUse.getBitsPerSample() - 1))
{
    const auto numChannels = writer.getNumChannels();
    steps.resize ((size_t) numChannels);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        // The standard defines both the seed sequence and the generator, so
        // every build draws the same numbers.
        std::seed_seq sequence{ seed, (std::uint32_t) channel };
        generators.emplace_back (sequence);
    }
}

bool OutputSamples::write (const juce::AudioBuffer<float>& audio, int length)
{
    if (!integerSteps)
        return writer.writeFromAudioSampleBuffer (audio, 0, length);

    // The framework's integer writers take 32-bit samples and keep their top bits.
    const auto shift = 32 - writer.getBitsPerSample();
    std::vector<const int*> channels;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto& out = steps[(size_t) channel];
        out.resize ((size_t) length);
        auto& generator = generators[(size_t) channel];
        const auto* in = audio.getReadPointer (channel);
        for (int i = 0; i < length; ++i)
        {
            // Two uniform numbers make one triangular in (-1, 1) steps.
            const auto noise = dither == Dither::tpdf ? uniform (generator) + uniform (generator) - 1.0 : 0.0;
            const auto step = std::floor ((double) in[i] * stepsPerUnit + noise + 0.5);
            const auto clamped = std::clamp (step, -stepsPerUnit, stepsPerUnit - 1.0);
            out[(size_t) i] = (int) ((std::int64_t) clamped * (std::int64_t (1) << shift));
        }
        channels.push_back (out.data());
    }
    channels.push_back (nullptr);
    return writer.write (channels.data(), length);
}
} // namespace vt::render
