#include "OutputSamples.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace vt::render
{
namespace
{
// A writer of this width (Ogg Vorbis, which takes the framework's 32-bit
// samples and encodes them as floats) gets the samples as they are.
constexpr int kFullWidthBits = 32;

// Triangular noise in (-1, 1) steps: the sum of two uniform numbers, each
// from 16 bits of one draw (finer than any step needs, at one draw a sample).
double triangularNoise (std::mt19937& generator)
{
    constexpr double kScale = 1.0 / 65536.0;
    const auto bits = generator();
    return ((double) (bits & 0xFFFF) + (double) (bits >> 16)) * kScale - 1.0;
}
} // namespace

void OutputSamples::SoxrDeleter::operator() (soxr* toDelete) const
{
    soxr_delete (toDelete);
}

OutputSamples::OutputSamples (juce::AudioFormatWriter& writerToUse, Dither ditherToUse, std::uint32_t seed, double renderRate)
    : writer (writerToUse), integerSteps (!writerToUse.isFloatingPoint() && writerToUse.getBitsPerSample() < kFullWidthBits),
      dither (ditherToUse), stepsPerUnit (std::ldexp (1.0, writerToUse.getBitsPerSample() - 1))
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
    if (writer.getSampleRate() != renderRate)
    {
        ratio = writer.getSampleRate() / renderRate;
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        converter.reset (soxr_create (renderRate, writer.getSampleRate(), (unsigned) numChannels, &error, &io, &quality, nullptr));
        if (error != nullptr)
            converter.reset();
    }
}

OutputSamples::~OutputSamples() = default;

bool OutputSamples::write (const juce::AudioBuffer<float>& audio, int length)
{
    if (ratio != 1.0)
        return convertAndWrite (audio.getArrayOfReadPointers(), length);
    if (!integerSteps)
        return writer.writeFromAudioSampleBuffer (audio, 0, length);
    return writeAtOutputRate (audio.getArrayOfReadPointers(), length);
}

bool OutputSamples::finish()
{
    // No input: the converter gives what its filter still holds.
    return ratio == 1.0 || convertAndWrite (nullptr, 0);
}

bool OutputSamples::convertAndWrite (const float* const* channels, int length)
{
    if (converter == nullptr)
        return false;
    // A little more than the chunk converts to, so one call takes it all in.
    constexpr int kSpareFrames = 64;
    const auto room = (int) std::ceil (std::max (length, 1024) * ratio) + kSpareFrames;
    converted.setSize (writer.getNumChannels(), room, false, false, true);
    for (size_t taken = 0;;)
    {
        std::vector<const float*> in;
        if (channels != nullptr)
            for (int channel = 0; channel < writer.getNumChannels(); ++channel)
                in.push_back (channels[channel] + taken);
        size_t used = 0, made = 0;
        if (soxr_process (converter.get(), channels != nullptr ? in.data() : nullptr, (size_t) length - taken, &used,
                          const_cast<float**> (converted.getArrayOfWritePointers()), (size_t) room, &made) != nullptr)
            return false;
        taken += used;
        if (made > 0 &&
            !(integerSteps ? writeAtOutputRate (converted.getArrayOfReadPointers(), (int) made)
                           : writer.writeFromFloatArrays (converted.getArrayOfReadPointers(), writer.getNumChannels(), (int) made)))
            return false;
        // Done once the chunk is taken in and the output no longer fills the room.
        if (taken >= (size_t) length && made < (size_t) room)
            return true;
    }
}

bool OutputSamples::writeAtOutputRate (const float* const* channelsIn, int length)
{
    // The framework's integer writers take 32-bit samples and keep their top bits.
    const auto shift = 32 - writer.getBitsPerSample();
    std::vector<const int*> channels;
    for (int channel = 0; channel < writer.getNumChannels(); ++channel)
    {
        auto& out = steps[(size_t) channel];
        out.resize ((size_t) length);
        auto& generator = generators[(size_t) channel];
        const auto* in = channelsIn[channel];
        for (int i = 0; i < length; ++i)
        {
            const auto noise = dither == Dither::tpdf ? triangularNoise (generator) : 0.0;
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
