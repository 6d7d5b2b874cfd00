#pragma once

#include "RenderOptions.h"

namespace vt::render
{
// Renders every job on up to options.threads threads, each file with a
// processor of its own, so a file comes out as it would alone. One failing
// file does not stop the others. While rendering to a terminal it shows
// progress on stderr; each file then gets its summary line on stderr and, with
// --json, its JSON object on stdout. Returns the worst exit status of all
// files: 1 (failed) before 3 (clipped with --fail-on-clip) before 0.
int renderAll (const RenderOptions& options);
} // namespace vt::render
