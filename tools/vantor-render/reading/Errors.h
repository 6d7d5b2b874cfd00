#pragma once

// The two ways vantor-render refuses: what it reads throws them, and the
// program turns each into one line and its exit status.

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace vt::render
{
// A command line that cannot be run as written; the tool exits with status 2
// and points to the one place that says what it takes.
struct UsageError : std::runtime_error
{
    explicit UsageError (const juce::String& message, const char* whereToLook = "--help")
        : std::runtime_error (message.toStdString()), seeAlso (whereToLook)
    {
    }

    const char* seeAlso;
};

// A render that cannot be done or finished (files, formats, state); the tool exits with status 1.
struct RenderError : std::runtime_error
{
    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};
} // namespace vt::render
