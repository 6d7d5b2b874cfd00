#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace vt::test
{
// Writes a 32-bit float WAV of `samples` frames of `signal`, the second
// channel (if any) inverted so that the channels can be told apart.
inline juce::File writeWav (const juce::File& file, double rate, int channels, int samples, const std::function<float (int)>& signal)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 32, {}, 0));
    juce::AudioBuffer<float> buffer (channels, std::max (samples, 1));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * signal (i));
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    return file;
}
} // namespace vt::test
