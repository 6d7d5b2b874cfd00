/*
 * Fills each standard stream that is closed at startup with /dev/null and records which ones were
 * closed, so that standardStreamWasClosed can answer later from that table.
 */
#include "StandardStreams.h"

#include <array>
#include <cerrno>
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
        // Only a failure with EBADF means the descriptor is not open; success or any other error
        // leaves it alone.
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart[(size_t) descriptor] = true;
        // Write-only for stdin, read-only for the outputs: every use fails with EBADF.
        const auto placeholder = ::open ("/dev/null", (descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        // Lower numbers are already filled, so open usually returns this very number; dup2 moves
        // it there when it does not.
        if (placeholder >= 0 && placeholder != descriptor)
        {
            ::dup2 (placeholder, descriptor);
            ::close (placeholder);
        }
    }
}

bool standardStreamWasClosed (int descriptor)
{
    return descriptor >= STDIN_FILENO && descriptor <= STDERR_FILENO && closedAtStart[(size_t) descriptor];
}
} // namespace vt::render
