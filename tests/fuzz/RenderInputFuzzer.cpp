// libFuzzer target: vantor-render's reading of its INPUT and --state files.
// The bytes of an audio file, optionally followed by kStateMarker and the
// bytes of a state file, go to files that the renderer's own functions open
// and read as a render does. Refusing a file is the expected way out; any
// other exception, a crash, a hang or a runaway allocation is a finding.

#include "RenderReading.h"

#include <cstdint>
#include <string_view>

namespace
{
constexpr std::string_view kStateMarker = "\n--vantor-fuzz-state--\n";
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree runs a timer, which needs JUCE's message system. It is
    // never shut down: at exit, JUCE's own statics may already be gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto marker = bytes.find (kStateMarker);

    try
    {
        vt::fuzz::readAsARenderDoes (vt::fuzz::writeScratchFile ("input", bytes.substr (0, marker)));
    }
    catch (const vt::render::RenderError&)
    {
    }

    if (marker != std::string_view::npos)
    {
        try
        {
            const juce::CriticalSection blockLock;
            vt::Session session (blockLock, vt::Xorshift32::kSeed);
            vt::PlainParameterStore parameters;
            vt::render::applyStateFile (vt::fuzz::writeScratchFile ("state", bytes.substr (marker + kStateMarker.size())), session,
                                        parameters);
        }
        catch (const vt::render::RenderError&)
        {
        }
    }
    return 0;
}
