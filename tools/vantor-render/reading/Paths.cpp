/*
 * Resolves command-line paths against the current working folder; absolute paths stay as given.
 */
#include "Paths.h"

namespace vt::render
{
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace vt::render
