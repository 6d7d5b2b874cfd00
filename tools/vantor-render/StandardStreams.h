#pragma once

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

// Whether the standard stream with this number was closed when the tool started.
bool standardStreamWasClosed (int descriptor);
} // namespace vt::render
