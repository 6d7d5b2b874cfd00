#pragma once

#include <cstddef>
#include <string>

namespace vt::render
{
// A caller may start the tool with stdin, stdout or stderr closed. The next
// file the process opened would then take that number, and a read of stdin or
// a write to stdout would reach it: the framework's message queue is a socket
// pair, so a render into a closed stdout blocked for ever. This fills each
// closed one with /dev/null, opened the wrong way round so that any use of it
// fails at once, and remembers which they were. Call it first, before
// anything opens a file.
void occupyClosedStandardStreams();

// Writes all of the bytes to stdout, unbuffered. Returns 0, or the error that
// stopped it (a full disk, a closed pipe): what the tool prints on stdout is
// the whole result, so a failed write must fail the run.
int writeToStdout (const void* data, size_t size);

// The one line that reports such an error.
std::string stdoutWriteError (int error);

// Whether the standard stream with this number was closed when the tool started.
bool standardStreamWasClosed (int descriptor);
} // namespace vt::render
