#pragma once

#include "RenderOptions.h"

#include <stdexcept>

namespace vt::render
{
// A render that cannot be done or finished (files, formats, state); the tool exits with status 1.
struct RenderError : std::runtime_error
{
    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

struct RenderSummary
{
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    juce::StringArray warnings; // what the tool worked around, one line each
};

// Hosts a new processor as a plug-in host does and writes its output to
// options.output. Either OUTPUT is complete at the end or it is left untouched.
RenderSummary render (const RenderOptions& options);
} // namespace vt::render
