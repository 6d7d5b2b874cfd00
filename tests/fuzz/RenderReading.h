#pragma once

// What the fuzz targets of vantor-render's readers share: scratch files to
// hand the bytes over, and reading audio as a render does.

#include "RenderInput.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>

namespace vt::fuzz
{
// The readers take names of files, so each input goes through a file in a
// folder of this process's own.
inline juce::String writeScratchFile (const char* name, std::string_view bytes)
{
    static const juce::File folder = []
    {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantor-fuzz-" + juce::String (::getpid()));
        made.createDirectory();
        return made;
    }();
    // Written afresh rather than replaced: replacing with no bytes deletes the
    // file, and an empty input must be an empty file.
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    file.create();
    file.appendData (bytes.data(), bytes.size());
    return file.getFullPathName();
}

// Every frame the file (or "-" for stdin) holds, block by block, as the render
// loop reads them. Throws RenderError as the tool does.
inline void readAsARenderDoes (const juce::String& audioFile)
{
    constexpr int kBlockSize = 512; // vantor-render's default
    juce::StringArray warnings;
    const auto input = render::openInput (audioFile, warnings);
    juce::AudioBuffer<float> buffer ((int) input.reader->numChannels, kBlockSize);
    for (juce::int64 start = 0; start < input.length; start += kBlockSize)
    {
        const auto length = (int) std::min<juce::int64> (kBlockSize, input.length - start);
        if (!input.reader->read (&buffer, 0, length, start, true, true))
            throw render::RenderError ("read error");
    }
}
} // namespace vt::fuzz
