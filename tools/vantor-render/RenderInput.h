#pragma once

// What vantor-render reads: the input audio file and a saved state file. Each
// function throws RenderError, with one line naming the file, for anything it
// cannot use.

#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vt::render
{
// A path on the command line, relative to the working folder.
juce::File resolve (const juce::String& path);

// The rates the processor is built for; a header beyond them is damaged or
// asks for buffers larger than any machine holds.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;

// A saved state is about a kilobyte. The bound leaves room for far larger ones
// and refuses a runaway file before reading it.
inline constexpr juce::int64 kMaxStateFileBytes = 1 << 20;

struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0; // what the file holds, which may be less than its header claims
};

// Opens a mono or stereo WAV, AIFF or FLAC file at a supported rate; a file that
// ends before its header says adds a line to warnings.
Input openInput (juce::AudioFormatManager& formats, const juce::String& name, juce::StringArray& warnings);

// Applies a state file as the app saves it.
void applyStateFile (const juce::String& name, juce::AudioProcessor& processor);
} // namespace vt::render
