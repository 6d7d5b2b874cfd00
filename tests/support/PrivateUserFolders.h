#pragma once

#include "ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace vt::test
{
// Points the per-user XDG folders at a fresh temporary folder for one scope, so
// a test or a benchmark neither reads nor changes the settings and presets of
// whoever runs it.
struct PrivateUserFolders
{
    ~PrivateUserFolders() { root.deleteRecursively(); }

    juce::File presetFolder() const { return root.getChildFile ("data/Vantor/Presets"); }

    const juce::File root = juce::File::createTempFile ("vantor-user");
    const ScopedEnvironment data{ "XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8() };
    const ScopedEnvironment config{ "XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8() };
};
} // namespace vt::test
