#pragma once

#include <juce_core/juce_core.h>

namespace vt
{
// The most chunks a WAV or AIFF file may have before its audio and after it.
// Real files have a few dozen at most (format, audio, lists, markers, padding);
// a file of millions of empty chunks would otherwise cost a read for each.
inline constexpr int kMaxSoundFileChunks = 1024;

// What sox writes as a WAV stream's data size when it cannot know the length
// (on a pipe): 0x7FFFF000, rounded down to whole frames for samples of 24 bits.
inline constexpr juce::uint32 kSoxUnknownLength = 0x7FFFF000;

// Whether a RIFF data chunk's stated size marks the audio's length unknown:
// 0xFFFFFFFF, sox's 0x7FFFF000, or that rounded down to whole frames of
// bytesPerFrame as sox writes it (0x7FFFEFFC for 24-bit stereo). A real chunk
// of one of these sizes runs to the end of its file all the same.
bool marksUnknownLength (juce::uint32 statedSize, juce::uint32 bytesPerFrame) noexcept;

// What a walk over a WAV (RIFF or RF64) or AIFF file's chunks found.
struct SoundFileLayout
{
    // What is wrong, phrased to follow the file's name; empty when nothing is.
    juce::String problem;
    // Whether the stream starts as a WAV or AIFF file; the rest is then unset.
    bool walked = false;
    // The format chunk's word, when the walk met one: its format tag (a WAV's,
    // or the sub-format's tag for WAVE_FORMAT_EXTENSIBLE; 1 for AIFF), the
    // bits its samples claim, and whether they are floating point (a WAV
    // tagged IEEE float, an AIFC tagged fl32).
    bool formatFound = false;
    unsigned int formatTag = 0, sampleBits = 0;
    bool floatSamples = false;
    // A WAV format chunk's bytes per frame (its block align), 0 without one.
    unsigned int bytesPerFrame = 0;
    // The header marks the audio's length unknown (a RIFF data chunk whose
    // size marksUnknownLength, an AIFF SSND chunk of 0xFFFFFFFF bytes, an AIFF
    // COMM chunk of 0xFFFFFFFF frames): the audio runs to the end of the file.
    bool lengthUnknown = false;
};

// Walks a WAV or AIFF stream's chunks from its start, each by reading its
// header and stepping past its body, so a walk costs a few reads per chunk
// whatever the file's size, and at most kMaxSoundFileChunks of them. It finds
// a chunk other than the audio that claims more bytes than the stream holds
// (the framework's readers allocate what such a chunk claims and read its cue
// points one by one: a few hundred bytes claiming a gigabyte of cues took
// minutes and tens of gigabytes). The audio chunk may run short. An RF64
// file's sizes of 0xFFFFFFFF are placeholders for those its ds64 chunk gives,
// never sizes (a ds64 size of 0 is one not yet known); a RIFF audio chunk
// whose size marksUnknownLength, or an AIFF one of 0xFFFFFFFF bytes, runs to
// the end of the file, where the walk stops. Other streams are not walked. The stream is left
// where the walk ended.
SoundFileLayout walkSoundFileChunks (juce::InputStream& stream);
} // namespace vt
