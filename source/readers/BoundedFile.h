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

// What can stand in the way of opening a file a user named.
enum class FileProblem
{
    none,
    missing,    // nothing by that name
    folder,     // a folder
    notRegular, // a pipe, device or socket, which may block or never end
    tooLarge,   // more bytes than the caller takes
    unreadable, // there, but opening or reading it fails
};

// A regular file (symbolic links followed) open for reading, or the problem
// that kept it shut. Anything but a regular file is refused without waiting:
// the name is looked at, opened without blocking (a pipe would wait for a
// writer, and the name may lead elsewhere by then) and what was opened looked
// at again. The descriptor is closed with the object.
class RegularFile
{
public:
    static RegularFile open (const juce::File& file, juce::int64 maxBytes);

    RegularFile (RegularFile&& other) noexcept;
    RegularFile& operator= (RegularFile&& other) noexcept;
    ~RegularFile();

    FileProblem problem() const noexcept { return why; }
    int descriptor() const noexcept { return fd; }
    juce::int64 size() const noexcept { return bytes; } // as opened

private:
    RegularFile (int descriptorToOwn, juce::int64 sizeInBytes, FileProblem problem) noexcept;

    int fd = -1;
    juce::int64 bytes = 0;
    FileProblem why = FileProblem::none;
};

// A regular file as a stream, read at its own position with pread: reads never
// block and never go beyond what the file holds.
class RegularFileInputStream : public juce::InputStream
{
public:
    explicit RegularFileInputStream (RegularFile fileToRead) noexcept : file (std::move (fileToRead)) {}

    juce::int64 getTotalLength() override { return file.size(); }
    bool isExhausted() override { return position >= file.size(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    RegularFile file;
    juce::int64 position = 0;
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
