#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>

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

// The 44-byte header of a plain WAV file whose data chunk claims dataBytes:
// the header a test writes for widths and lengths the framework's writer
// would not.
inline juce::MemoryBlock wavHeader (int channels, int rate, int bits, juce::uint32 dataBytes, int formatTag = 1)
{
    const auto width = (bits + 7) / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * width);
    out.writeShort ((short) (channels * width));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// A WAV file of that header whose data is a hole: as long as it claims, yet
// taking no room on the disk (a size of 0xFFFFFFFF, "unknown", gets no data).
inline bool writeSparseWav (const juce::File& file, int channels, int rate, int bits, juce::uint32 dataBytes, int formatTag = 1)
{
    const auto header = wavHeader (channels, rate, bits, dataBytes, formatTag);
    return file.replaceWithData (header.getData(), header.getSize()) &&
           ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + (dataBytes == 0xFFFFFFFF ? 0 : dataBytes))) == 0;
}
} // namespace vt::test
