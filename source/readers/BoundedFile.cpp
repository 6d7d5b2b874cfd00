/*
 * Opens and reads files a user named, refusing anything that could block, never end or use
 * unbounded memory. RegularFile::open checks the path with stat, opens it without blocking and
 * checks the open descriptor again with fstat; when either check fails it keeps a FileProblem in
 * place of the descriptor. readBoundedFile turns that problem into a one-line error that names the
 * file, or reads exactly the size seen at open plus one probe byte. RegularFileInputStream reads
 * with pread at its own position, so it never moves the descriptor's shared offset. stampOf gives
 * the identity, size and modification time that tell whether a file changed without reading it.
 */
#include "BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vt
{
namespace
{
// The size limit as people write it: "1 MiB", "64 KiB" or "300 bytes".
juce::String sizeText (juce::int64 bytes)
{
    constexpr juce::int64 kibibyte = 1024, mebibyte = 1024 * kibibyte;
    // Only whole units are used: 1048576 gives "1 MiB" and 65536 gives "64 KiB", while 1536 is not
    // a multiple of 1024 and falls through to "1536 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return juce::String (bytes / mebibyte) + " MiB";
    if (bytes >= kibibyte && bytes % kibibyte == 0)
        return juce::String (bytes / kibibyte) + " KiB";
    return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");
}

// What is wrong with a file of this mode and size, if anything.
FileProblem problemWith (const struct stat& info, juce::int64 maxBytes)
{
    // The order matters: a folder is reported as a folder, and only a regular file has its size
    // compared with maxBytes.
    if (S_ISDIR (info.st_mode))
        return FileProblem::folder;
    if (!S_ISREG (info.st_mode))
        return FileProblem::notRegular;
    if ((juce::int64) info.st_size > maxBytes)
        return FileProblem::tooLarge;
    return FileProblem::none;
}

FileProblem problemOpening (int error)
{
    // ENOTDIR, where a path component is a file rather than a folder, counts as missing just like
    // an absent name; any other error, such as permission denied, counts as unreadable.
    return error == ENOENT || error == ENOTDIR ? FileProblem::missing : FileProblem::unreadable;
}

juce::String describe (FileProblem problem, juce::int64 maxBytes)
{
    switch (problem)
    {
        case FileProblem::missing:
            return "no such file";
        case FileProblem::folder:
            return "is a folder, not a file";
        case FileProblem::notRegular:
            return "not a regular file but a pipe, device or socket";
        case FileProblem::tooLarge:
            return "larger than " + sizeText (maxBytes);
        case FileProblem::unreadable:
            return "cannot be read";
        case FileProblem::none:
            break;
    }
    return {};
}

// read() again when a signal interrupts it.
ssize_t readRetrying (int descriptor, char* destination, size_t count)
{
    for (;;)
        if (const auto got = ::read (descriptor, destination, count); got >= 0 || errno != EINTR)
            return got;
}
} // namespace

RegularFile::RegularFile (int descriptorToOwn, juce::int64 sizeInBytes, FileProblem problem) noexcept
    : fd (descriptorToOwn), bytes (sizeInBytes), why (problem)
{
}

// The moved-from object keeps its size and problem but gives up the descriptor, so only one
// destructor closes it.
RegularFile::RegularFile (RegularFile&& other) noexcept : fd (std::exchange (other.fd, -1)), bytes (other.bytes), why (other.why) {}

RegularFile& RegularFile::operator= (RegularFile&& other) noexcept
{
    // Without this check, self-assignment would close the descriptor and then keep the closed
    // number.
    if (this != &other)
    {
        if (fd >= 0)
            ::close (fd);
        fd = std::exchange (other.fd, -1);
        bytes = other.bytes;
        why = other.why;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (fd >= 0)
        ::close (fd);
}

RegularFile RegularFile::open (const juce::File& file, juce::int64 maxBytes)
{
    // A refused file holds descriptor -1 and size 0, so its destructor closes nothing.
    const auto refused = [] (FileProblem problem) { return RegularFile (-1, 0, problem); };
    const auto* const path = file.getFullPathName().toRawUTF8();

    // Looked at before it is opened, as opening a device may itself act (a tape drive rewinds).
    struct stat info;
    if (::stat (path, &info) != 0)
        return refused (problemOpening (errno));
    if (const auto problem = problemWith (info, maxBytes); problem != FileProblem::none)
        return refused (problem);

    // The name may have been given to something else since: opened without
    // waiting (a pipe would wait for a writer) and looked at again, as opened.
    RegularFile opened (::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), 0, FileProblem::none);
    if (opened.fd < 0)
        return refused (problemOpening (errno));
    if (::fstat (opened.fd, &info) != 0)
        return refused (FileProblem::unreadable);
    if (const auto problem = problemWith (info, maxBytes); problem != FileProblem::none)
        return refused (problem);
    opened.bytes = (juce::int64) info.st_size;
    return opened;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    // A negative position is clamped to 0. A position past the end is kept as it is: read then
    // returns 0 and isExhausted reports true.
    position = std::max<juce::int64> (0, newPosition);
    return true;
}

int RegularFileInputStream::read (void* destination, int maxBytes)
{
    auto* const bytes = static_cast<char*> (destination);
    int done = 0;
    while (done < maxBytes && position < file.size())
    {
        const auto wanted = (size_t) std::min<juce::int64> (maxBytes - done, file.size() - position);
        const auto got = ::pread (file.descriptor(), bytes + done, wanted, (off_t) position);
        // pread leaves the descriptor's offset alone, so an interrupted call can simply be
        // repeated. A return of 0 (the file shrank) or any other error ends the loop with the
        // bytes read so far.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (int) got;
        position += got;
    }
    return done;
}

FileRead readBoundedFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto name = file.getFullPathName();
    const auto refused = [&name] (const juce::String& why) { return FileRead{ {}, name + ": " + why }; };

    const auto opened = RegularFile::open (file, maxBytes);
    if (opened.problem() != FileProblem::none)
        return refused (describe (opened.problem(), maxBytes));

    // Exactly the size seen, then the end: a file that grows or shrinks
    // meanwhile is being written and is refused rather than read in part.
    const auto size = (size_t) opened.size();
    // The buffer is allocated once, from the size seen at open, which open has already held to at
    // most maxBytes.
    FileRead read{ juce::MemoryBlock (size), {} };
    auto* const bytes = static_cast<char*> (read.bytes.getData());
    for (size_t done = 0; done < size;)
    {
        const auto got = readRetrying (opened.descriptor(), bytes + done, size - done);
        if (got <= 0)
            return refused (got == 0 ? "changed while it was read" : "cannot be read");
        done += (size_t) got;
    }
    char beyondTheEnd = 0;
    if (const auto got = readRetrying (opened.descriptor(), &beyondTheEnd, 1); got != 0)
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
    // Both parts of the modification time are kept, so two writes within the same second still
    // differ when the filesystem records finer times.
    return FileStamp{ (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, (std::int64_t) info.st_size,
                      (std::int64_t) info.st_mtim.tv_sec, (std::int64_t) info.st_mtim.tv_nsec };
}
} // namespace vt
