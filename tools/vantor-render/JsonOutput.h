#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace vt::render
{
// A value as one line of JSON, its fields in their order. Every control
// character in a string is escaped as JSON requires ("\u0007"); the
// framework's own writer gave "\a" for a bell in a file name, which no JSON
// reader takes.
std::string toJsonLine (const juce::var& value);
} // namespace vt::render
