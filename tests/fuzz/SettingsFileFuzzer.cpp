// libFuzzer target: any bytes at the place of the settings file. Reading it
// gives usable choices (a scale that is finite and above zero) or the defaults,
// and a choice made then is written so that the next reader sees it.

#include "UserSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vantor_fuzz_settings: %s\n", what);
    std::abort();
}

const juce::File& settingsFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("vantor-fuzz-settings-" + juce::String (::getpid()))
                                 .getChildFile ("settings.xml");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    vt::UserSettings settings (file);
    const auto scale = settings.editorScale();
    if (!std::isfinite (scale) || scale <= 0.0f)
        fail ("the settings gave an unusable editor scale");

    const auto keep = !settings.keepMixAndOutputLevel();
    settings.setKeepMixAndOutputLevel (keep);
    settings.setEditorScale (1.5f);
    const vt::UserSettings next (file);
    if (next.keepMixAndOutputLevel() != keep || next.editorScale() != 1.5f)
        fail ("a choice made after reading the file did not reach the next reader");
    return 0;
}
