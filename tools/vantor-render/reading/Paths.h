#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{
// A path on the command line, relative to the working folder.
juce::File resolve (const juce::String& path);
} // namespace vt::render
