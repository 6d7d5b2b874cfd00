#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vt::render
{
// What fills the step between two integer sample values.
enum class Dither
{
    none, // rounded to the nearest step
    tpdf  // triangular noise of two steps' width added first: the rounding's error no longer follows the signal
};

// Hands a render's audio to its writer. Float formats take the samples as
// they are. Integer formats (16 and 24 bits) get whole steps worked out here,
// since the framework's conversion truncates (a bias of half a step down,
// and a quiet sound turned into distortion): each sample is rounded to the
// nearest step, with TPDF dither first when asked. The dither comes from one
// generator per channel, seeded from the render's seed and the channel, so a
// render gives the same bytes on every run and however its audio is cut into
// chunks.
class OutputSamples
{
public:
    OutputSamples (juce::AudioFormatWriter& writer, Dither dither, std::uint32_t seed);

    // Writes the first `length` frames of audio; false when the writer fails.
    bool write (const juce::AudioBuffer<float>& audio, int length);

private:
    juce::AudioFormatWriter& writer;
    const bool integerSteps;
    const Dither dither;
    const double stepsPerUnit; // 2^(bits - 1): a full-scale sample's steps
    std::vector<std::mt19937> generators;
    std::vector<std::vector<int>> steps; // each channel's samples as the writer takes them, left-aligned in 32 bits
};
} // namespace vt::render
