/*
 * Keeps descriptors 0 to 2 from being taken by files the tool opens, and writes its result to
 * stdout. occupyClosedStandardStreams records the closed descriptors in closedAtStart.
 * standardStreamWasClosed reads that record, so its answer holds only after that call has run.
 */
#include "StandardStreams.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vt::render
{
namespace
{
std::array<bool, 3> closedAtStart{};
}

void occupyClosedStandardStreams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        // Only EBADF marks a descriptor as closed; any other failure of F_GETFD leaves the
        // descriptor alone.
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart[(size_t) descriptor] = true;
        // Write-only for stdin, read-only for the outputs: every use fails with EBADF.
        const auto placeholder = ::open ("/dev/null", (descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (placeholder >= 0 && placeholder != descriptor)
        {
            ::dup2 (placeholder, descriptor);
            ::close (placeholder);
        }
    }
}

int writeToStdout (const void* data, size_t size)
{
    const auto* next = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (STDOUT_FILENO, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as EIO rather than retried for
        // ever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        next += written;
        size -= (size_t) written;
    }
    return 0;
}

std::string stdoutWriteError (int error)
{
    return std::string ("stdout: write error (") + std::strerror (error) + ")";
}

bool standardStreamWasClosed (int descriptor)
{
    return descriptor >= STDIN_FILENO && descriptor <= STDERR_FILENO && closedAtStart[(size_t) descriptor];
}
} // namespace vt::render
