#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

struct soxr;

namespace vt::render
{
// What fills the step between two integer sample values.
enum class Dither
{
    none, // rounded to the nearest step
    tpdf  // triangular noise of two steps' width added first: the rounding's error no longer follows the signal
};

// Hands a render's audio to its writer. Float formats, and Ogg Vorbis, take
// the samples as they are. Integer formats (16 and 24 bits) get whole steps worked out here,
// since the framework's conversion truncates (a bias of half a step down,
// and a quiet sound turned into distortion): each sample is rounded to the
// nearest step, with TPDF dither first when asked. The dither comes from one
// generator per channel, seeded from the render's seed and the channel, so a
// render gives the same bytes on every run and however its audio is cut into
// chunks. Output at another rate than the render's (--rate) is converted
// first, as it streams, by libsoxr at its very high quality, as the tape
// transfer resamples: the render itself runs at the input's rate.
class OutputSamples
{
public:
    OutputSamples (juce::AudioFormatWriter& writer, Dither dither, std::uint32_t seed, double renderRate);
    ~OutputSamples();

    // Writes the first `length` frames of audio; false when the writer or the
    // rate conversion fails.
    bool write (const juce::AudioBuffer<float>& audio, int length);
    // Writes what the rate conversion still holds, once the last audio is written.
    bool finish();

private:
    // Converts the rate when asked to, then writes.
    bool convertAndWrite (const float* const* channels, int length);
    bool writeAtOutputRate (const float* const* channels, int length);

    struct SoxrDeleter
    {
        void operator() (soxr* converter) const;
    };
    std::unique_ptr<soxr, SoxrDeleter> converter; // none at the render's own rate
    double ratio = 1.0;                           // output frames per rendered frame
    juce::AudioBuffer<float> converted;

    juce::AudioFormatWriter& writer;
    const bool integerSteps;
    const Dither dither;
    const double stepsPerUnit; // 2^(bits - 1): a full-scale sample's steps
    std::vector<std::mt19937> generators;
    std::vector<std::vector<int>> steps; // each channel's samples as the writer takes them, left-aligned in 32 bits
};
} // namespace vt::render
