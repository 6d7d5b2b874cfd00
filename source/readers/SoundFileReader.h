#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

// The one reader of sound files that users name: vantor-render's INPUT, the
// files put on the tape from the app and with --load-tape, alike: the same
// files are taken, the same refused, with the same words.
namespace vt
{
// A header claiming more channels is damaged, and the framework's readers
// would spend minutes stepping through frames that wide.
inline constexpr unsigned int kMostSoundFileChannels = 64;

// Rates outside these are no audio rates, whatever a header says.
inline constexpr double kLowestSoundFileRate = 1000.0;
inline constexpr double kHighestSoundFileRate = 768000.0;

// The formats read, as the refusal of any other file names them.
inline constexpr const char* kSoundFileFormats = "WAV, AIFF, FLAC or Ogg Vorbis";

struct SoundFile
{
    // Reads the frames the file holds: its lengthInSamples is their number,
    // which may be less than the header claims or more when it claims none.
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The frames the header claims, when it states a length.
    juce::int64 claimedFrames = 0;
    // False when the header marks the length unknown (as a file written while
    // it streamed does): the audio then runs to the end of the file.
    bool lengthStated = true;
    // What is wrong with the file, phrased to follow its name ("is a folder,
    // not a file"); empty when the reader is there.
    juce::String problem;

    bool ok() const noexcept { return problem.isEmpty(); }
};

// Opens a sound file by its contents: the first bytes choose the format (RIFF
// or RF64 with WAVE, FORM with AIFF or AIFC, fLaC, OggS) and only that
// format's reader is tried, so anything else is refused at once. The file must
// be a regular file, opened without waiting (a pipe, a device or a folder is
// refused). Then:
//  - A WAV or AIFF file's chunks are walked (walkSoundFileChunks) and its
//    samples must be of a width the framework's readers decode: 8, 16, 24 or
//    32 bits, float only at 32. FLAC takes 4 to 32 bits.
//  - 1 to kMostSoundFileChannels channels, at a rate within the bounds above.
//  - The frames present are found: for WAV and AIFF by a binary search of
//    single-frame reads (a few dozen), for FLAC by decoding with libFLAC and
//    for Ogg Vorbis with libvorbisfile. Counting by decoding stops once more
//    than countUpToSeconds are found (the reader's length is then only known to
//    be beyond them). An Ogg Vorbis stream broken within is refused, as it
//    cannot be read reliably.
SoundFile openSoundFile (const juce::File& file, double countUpToSeconds = std::numeric_limits<double>::infinity());

// The same for a stream that is no file a user named (a WAV stream held from
// stdin, a fuzzer's bytes); the reader owns it.
SoundFile openSoundStream (std::unique_ptr<juce::InputStream> stream, double countUpToSeconds = std::numeric_limits<double>::infinity());
} // namespace vt
