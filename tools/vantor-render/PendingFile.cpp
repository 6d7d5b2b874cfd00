#include "PendingFile.h"

#include "Errors.h"
#include "RenderOptions.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt::render
{
namespace
{
// Paths the signal handlers remove. A render has at most three pending files
// (the audio, the state and the tape), and a batch runs up to kMaxThreads
// renders at once, so a fixed table does without allocation, which a signal
// handler may not do.
constexpr int kPendingFilesPerRender = 3;
constexpr int kCleanupSlots = kPendingFilesPerRender * kMaxThreads;
constexpr size_t kMaxPathBytes = 4096;

// A slot is claimed by one thread before its path is written, and only a
// complete path is ever removed: the handler may run on any thread, even
// while another is registering.
enum SlotState : int
{
    slotFree,
    slotClaimed,
    slotRegistered
};
std::array<std::array<char, kMaxPathBytes>, kCleanupSlots> cleanupPaths{};
std::array<std::atomic<int>, kCleanupSlots> cleanupState{};

int registerForCleanup (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= kMaxPathBytes)
        return -1;
    for (int slot = 0; slot < kCleanupSlots; ++slot)
        if (auto expected = (int) slotFree; cleanupState[(size_t) slot].compare_exchange_strong (expected, slotClaimed))
        {
            std::memcpy (cleanupPaths[(size_t) slot].data(), path.c_str(), path.size() + 1);
            cleanupState[(size_t) slot].store (slotRegistered);
            return slot;
        }
    return -1;
}

void unregisterForCleanup (int slot)
{
    if (slot >= 0)
        cleanupState[(size_t) slot].store (slotFree);
}

// Threads between creating or removing a temporary file and changing its
// cleanup entry. Their own signals are held, but a signal that another thread
// handles meanwhile must wait for them, or it would miss their file.
std::atomic<int> changesInFlight{ 0 };
std::atomic<bool> cleaningUp{ false };

void removePendingFiles() noexcept
{
    cleaningUp.store (true);
    while (changesInFlight.load() > 0)
    {
        // A change takes microseconds and the thread making it runs on.
    }
    for (int slot = 0; slot < kCleanupSlots; ++slot)
        if (auto expected = (int) slotRegistered; cleanupState[(size_t) slot].compare_exchange_strong (expected, slotFree))
            ::unlink (cleanupPaths[(size_t) slot].data());
}

extern "C" void exitOnSignal (int signal)
{
    removePendingFiles();
    ::_exit (128 + signal);
}

extern "C" void dieOfSignal (int signal)
{
    // The handler was reset to the default on entry, so raising again ends the process as the signal would have.
    removePendingFiles();
    ::raise (signal);
}

constexpr int kExitSignals[] = { SIGINT, SIGTERM, SIGHUP };
constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Holds off the signals that clean up while a temporary file and its cleanup
// entry change together: between creating the file and registering it, a signal
// would leave the file behind. (A real fault while held still ends the process.)
// A signal handled on another thread meanwhile waits for the change to finish;
// once cleaning up has begun, no new change starts, since the process is ending.
class CleanupSignalsHeld
{
public:
    CleanupSignalsHeld()
    {
        holdSignals();
        changesInFlight.fetch_add (1);
        if (cleaningUp.load())
        {
            changesInFlight.fetch_sub (1);
            for (;;)
                ::pause();
        }
    }
    ~CleanupSignalsHeld()
    {
        changesInFlight.fetch_sub (1);
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    CleanupSignalsHeld (const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator= (const CleanupSignalsHeld&) = delete;

private:
    void holdSignals()
    {
        sigset_t held;
        sigemptyset (&held);
        for (auto signal : kExitSignals)
            sigaddset (&held, signal);
        for (auto signal : kCrashSignals)
            sigaddset (&held, signal);
        ::pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    sigset_t previous{};
};

// The hidden temporary name beside the target: ".NAME" and the suffix. A file
// name holds at most NAME_MAX bytes, so a target's name near that is cut (at a
// character's start) to leave room for the suffix, which alone keeps the
// temporary name unique.
juce::String temporaryName (const juce::String& targetName, const juce::String& suffix)
{
    auto kept = targetName;
    while (kept.isNotEmpty() && 1 + kept.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() > NAME_MAX)
        kept = kept.dropLastCharacters (1);
    return "." + kept + suffix;
}

juce::String describeError (int error)
{
    return juce::String (std::strerror (error));
}
} // namespace

// Gathers the writer's many small writes (a header is written field by field)
// into few system calls.
class PendingFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (PendingFile& fileToWrite) : file (fileToWrite) { buffer.reserve (kBufferBytes); }
    ~Stream() override { writeBuffer(); }

    void flush() override { writeBuffer(); }
    bool setPosition (juce::int64 newPosition) override { return writeBuffer() && file.seek (newPosition); }
    juce::int64 getPosition() override { return file.position + (juce::int64) buffer.size(); }

    bool write (const void* data, size_t size) override
    {
        if (buffer.size() + size > kBufferBytes && !writeBuffer())
            return false;
        if (size >= kBufferBytes)
            return file.write (data, size);
        const auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + size);
        return true;
    }

private:
    // Enough for several blocks of audio per system call, little enough to stay in the cache.
    static constexpr size_t kBufferBytes = 256 * 1024;

    bool writeBuffer()
    {
        const auto written = file.write (buffer.data(), buffer.size());
        buffer.clear();
        return written;
    }

    PendingFile& file;
    std::vector<char> buffer;
};

PendingFile::PendingFile (const juce::File& targetFile, const juce::String& nameForMessages) : target (targetFile), name (nameForMessages)
{
    const CleanupSignalsHeld held;
    // O_EXCL: a name that exists already, whatever made it, is never reused.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = target.getSiblingFile (
            temporaryName (target.getFileName(), ".vantor-render-" + juce::String (::getpid()) + "-" +
                                                     juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp"));
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        throw RenderError (name + ": cannot write into " + target.getParentDirectory().getFullPathName() + " (" + describeError (errno) +
                           ")");
    cleanupSlot = registerForCleanup (temporary);
}

PendingFile::~PendingFile()
{
    const CleanupSignalsHeld held;
    if (descriptor >= 0)
        ::close (descriptor);
    if (cleanupSlot >= 0)
    {
        unregisterForCleanup (cleanupSlot);
        ::unlink (temporary.getFullPathName().toRawUTF8());
    }
}

std::unique_ptr<juce::OutputStream> PendingFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

bool PendingFile::write (const void* data, size_t size) noexcept
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0 && !failed)
    {
        const auto written = ::write (descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            failed = true;
            firstError = written < 0 ? errno : ENOSPC;
            break;
        }
        bytes += written;
        size -= (size_t) written;
        position += written;
    }
    // The disk starts on what is written as the render goes on, so the final
    // sync waits only for the last few megabytes, not the whole file.
    if (!failed && position - writebackStart >= kWritebackBytes)
    {
        ::sync_file_range (descriptor, writebackStart, position - writebackStart, SYNC_FILE_RANGE_WRITE);
        writebackStart = position;
    }
    return !failed;
}

bool PendingFile::seek (juce::int64 newPosition) noexcept
{
    if (!failed && ::lseek (descriptor, (off_t) newPosition, SEEK_SET) == (off_t) newPosition)
    {
        position = newPosition;
        return true;
    }
    if (!failed)
        firstError = errno;
    failed = true;
    return false;
}

void PendingFile::commit (bool replaceExisting)
{
    const auto fail = [this] (int error)
    { throw RenderError (name + ": write error (" + describeError (error) + (error == ENOSPC ? "; is the disk full?" : "") + ")"); };
    if (failed)
        fail (firstError);
    if (::fsync (descriptor) != 0)
        fail (errno);
    const auto closed = ::close (descriptor);
    descriptor = -1;
    if (closed != 0)
        fail (errno);

    const auto from = temporary.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();
    // Without permission to replace, a file that appeared at the target during the render is kept.
    const auto renamed = replaceExisting ? ::rename (from, to) : ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (renamed != 0)
        throw RenderError (name + (errno == EEXIST ? ": appeared while rendering (use --overwrite to replace it)"
                                                   : ": cannot move the finished file into place (" + describeError (errno) + ")"));
    unregisterForCleanup (cleanupSlot);
    cleanupSlot = -1;
}

void PendingFile::installCleanupOnSignals()
{
    struct sigaction exiting
    {
    };
    exiting.sa_handler = exitOnSignal;
    sigemptyset (&exiting.sa_mask);
    for (auto signal : kExitSignals)
        ::sigaction (signal, &exiting, nullptr);

    struct sigaction crashing
    {
    };
    crashing.sa_handler = dieOfSignal;
    crashing.sa_flags = static_cast<int> (SA_RESETHAND);
    sigemptyset (&crashing.sa_mask);
    for (auto signal : kCrashSignals)
        ::sigaction (signal, &crashing, nullptr);
}
} // namespace vt::render
