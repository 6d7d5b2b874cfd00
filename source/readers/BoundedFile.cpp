#include "BoundedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt
{
namespace
{
// The size limit as people write it: "1 MiB", "64 KiB" or "300 bytes".
juce::String sizeText (juce::int64 bytes)
{
    constexpr juce::int64 kibibyte = 1024, mebibyte = 1024 * kibibyte;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return juce::String (bytes / mebibyte) + " MiB";
    if (bytes >= kibibyte && bytes % kibibyte == 0)
        return juce::String (bytes / kibibyte) + " KiB";
    return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");
}

// What is wrong with a file of this mode and size, or nothing.
juce::String problemWith (const struct stat& info, juce::int64 maxBytes)
{
    if (S_ISDIR (info.st_mode))
        return "is a folder, not a file";
    if (!S_ISREG (info.st_mode))
        return "not a regular file but a pipe, device or socket";
    if ((juce::int64) info.st_size > maxBytes)
        return "larger than " + sizeText (maxBytes);
    return {};
}

juce::String problemOpening (int error)
{
    return error == ENOENT || error == ENOTDIR ? "no such file" : "cannot be read";
}

// read() again when a signal interrupts it.
ssize_t readRetrying (int descriptor, char* destination, size_t count)
{
    for (;;)
        if (const auto got = ::read (descriptor, destination, count); got >= 0 || errno != EINTR)
            return got;
}

// Closes a descriptor when it goes out of scope.
struct OpenFile
{
    explicit OpenFile (int descriptorToOwn) : descriptor (descriptorToOwn) {}
    ~OpenFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
    OpenFile (const OpenFile&) = delete;
    OpenFile& operator= (const OpenFile&) = delete;

    const int descriptor;
};
} // namespace

FileRead readBoundedFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto name = file.getFullPathName();
    const auto refused = [&name] (const juce::String& why) { return FileRead{ {}, name + ": " + why }; };
    const auto* const path = name.toRawUTF8();

    // Looked at before it is opened, as opening a device may itself act (a tape drive rewinds).
    struct stat info;
    if (::stat (path, &info) != 0)
        return refused (problemOpening (errno));
    if (const auto problem = problemWith (info, maxBytes); problem.isNotEmpty())
        return refused (problem);

    // The name may have been given to something else since: opened without
    // waiting (a pipe would wait for a writer) and looked at again, as opened.
    const OpenFile opened (::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.descriptor < 0)
        return refused (problemOpening (errno));
    if (::fstat (opened.descriptor, &info) != 0)
        return refused ("cannot be read");
    if (const auto problem = problemWith (info, maxBytes); problem.isNotEmpty())
        return refused (problem);

    // Exactly the size seen, then the end: a file that grows or shrinks
    // meanwhile is being written and is refused rather than read in part.
    const auto size = (size_t) info.st_size;
    FileRead read{ juce::MemoryBlock (size), {} };
    auto* const bytes = static_cast<char*> (read.bytes.getData());
    for (size_t done = 0; done < size;)
    {
        const auto got = readRetrying (opened.descriptor, bytes + done, size - done);
        if (got <= 0)
            return refused (got == 0 ? "changed while it was read" : "cannot be read");
        done += (size_t) got;
    }
    char beyondTheEnd = 0;
    if (const auto got = readRetrying (opened.descriptor, &beyondTheEnd, 1); got != 0)
        return refused (got > 0 ? "changed while it was read" : "cannot be read");
    return read;
}

bool FileStamp::operator== (const FileStamp& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

std::optional<FileStamp> stampOf (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileStamp{ (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, (std::int64_t) info.st_size,
                      (std::int64_t) info.st_mtim.tv_sec, (std::int64_t) info.st_mtim.tv_nsec };
}
} // namespace vt
