#pragma once

// What vantor-render reads: the input audio file and a saved state file. Each
// function throws RenderError, with one line naming the file, for anything it
// cannot use.

#include "BoundedFile.h"
#include "Errors.h"

#include "PresetManager.h"
#include "Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace vt::render
{
// The rates the processor is built for; a header beyond them is damaged or
// asks for buffers larger than any machine holds.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// A saved state is about a kilobyte; one that keeps its tape holds about as
// many bytes as the loop's samples take in memory, some 126 MB for a full
// twenty-second loop at the highest rate. The bound leaves room for that and
// refuses a runaway file before reading it.
inline constexpr juce::int64 kMaxStateFileBytes = juce::int64 (160) << 20;

// A WAV stream on stdin is held in memory whole, since the reader needs to
// seek. 4 GiB is the most a WAV header's 32-bit sizes describe: 3 h 6 min of
// 48 kHz stereo 32-bit float, 11 min at 768 kHz. Longer audio goes in a file,
// which is read as it renders.
inline constexpr juce::int64 kMaxStdinStreamBytes = juce::int64 (4) << 30;

// All of stdin, for an option given "-" (such as --automation -): at most
// maxBytes, or an error line naming "-" (stdin closed or holding more).
FileRead readBoundedStdin (juce::int64 maxBytes);

struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0; // what the file holds, which may be less than its header claims
};

// Opens a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file at a supported
// rate, or "-" for a WAV stream on stdin (refused at its first bytes when it is
// not WAV), with openSoundFile's checks (the formats are its own; the manager
// is no longer used); a file or stream that ends before its header says adds a
// line to warnings.
Input openInput (const juce::String& name, juce::StringArray& warnings);

// Applies a state file as the app saves it: its values to the store, its
// seed, keep-tape option and tape to the session.
void applyStateFile (const juce::String& name, Session& session, ParameterStore& parameters);

// Names a user preset that shares its name with a factory preset, which the
// plain name means: "user:Warm Reel".
inline constexpr const char* kUserPresetPrefix = "user:";

// The preset --preset means by a name: with kUserPresetPrefix a user preset of
// the rest of the name if there is one; otherwise a factory preset first, then
// a user preset.
std::optional<size_t> findPreset (PresetManager& presets, const juce::String& name);

// Sets every parameter to a preset's value, as a host's automation would: a
// factory or user preset by name, or else a preset file. The editor's option
// to keep mix and output level does not apply; --set can still change them.
void applyPreset (const juce::String& nameOrFile, ParameterStore& parameters);
} // namespace vt::render
