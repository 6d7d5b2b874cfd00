#pragma once

#include <juce_core/juce_core.h>

namespace vt
{
// Checks a WAV or AIFF stream, from its start, for a chunk other than its
// audio that claims more bytes than the stream holds, and says which: the
// framework's readers allocate what such a chunk claims and read its cue
// points one by one, so a few hundred bytes claiming a gigabyte of cues took
// minutes and tens of gigabytes. The audio chunk may run short. Other streams
// pass. An empty result: nothing found. The stream is left where the check ended.
juce::String chunkBeyondTheStream (juce::InputStream& stream);

// The sample widths a sound file's header may claim. The framework's readers
// copy whole frames through a buffer of a few kilobytes: a header claiming
// samples wider than that would have them go round forever, and one claiming
// none would divide by zero. Every format they read lies in between.
inline constexpr unsigned int kNarrowestSampleBits = 8;
inline constexpr unsigned int kWidestSampleBits = 64;

constexpr bool isReadableSampleWidth (unsigned int bits) noexcept
{
    return bits >= kNarrowestSampleBits && bits <= kWidestSampleBits;
}
} // namespace vt
