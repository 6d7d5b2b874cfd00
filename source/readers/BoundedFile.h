#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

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

// What tells one version of a file from the next without reading it: the file
// its name leads to (one written anew and renamed into place is another file),
// its size and its modification time to the nanosecond.
struct FileStamp
{
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;

    bool operator== (const FileStamp& other) const noexcept;
    bool operator!= (const FileStamp& other) const noexcept { return !(*this == other); }
};

// The stamp of whatever the name leads to now, or nothing when it leads nowhere.
std::optional<FileStamp> stampOf (const juce::File& file);
} // namespace vt
