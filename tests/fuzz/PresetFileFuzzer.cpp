// libFuzzer target: any bytes as a preset file in the user's preset folder. The
// reader takes the file or refuses it; a preset it takes has every value finite
// and within its parameter's range, and writes as a text that reads back as the
// same preset.

#include "PresetFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vantor_fuzz_preset: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto preset = vt::parsePresetFile (juce::MemoryBlock (data, size));
    if (!preset)
        return 0;

    for (const auto& info : vt::kParameterTable)
        if (const auto value = preset->values[vt::indexOf (info.param)]; !std::isfinite (value) || value < info.start || value > info.end)
            fail ("a preset took a value outside its parameter's range");

    const auto reread = vt::parsePresetText (vt::writePresetText (*preset));
    if (!reread || reread->name != preset->name || reread->category != preset->category || reread->values != preset->values)
        fail ("a preset written out reads back as another");
    return 0;
}
