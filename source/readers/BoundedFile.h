#pragma once

#include <juce_core/juce_core.h>

namespace vt
{
// A file's bytes, or why they could not be had: one line that names the file.
struct FileRead
{
    juce::MemoryBlock bytes;
    juce::String error;
    bool ok() const noexcept { return error.isEmpty(); }
};

// The whole of a regular file (symbolic links followed) of at most maxBytes.
// Anything else is refused without waiting or reading on: a pipe, device or
// socket (which may block or never end), a folder, a file larger than maxBytes,
// and one whose size changes while it is read. Memory use is bounded by maxBytes.
FileRead readBoundedFile (const juce::File& file, juce::int64 maxBytes);
} // namespace vt
