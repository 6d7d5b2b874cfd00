// libFuzzer target: vantor-render's reading of its INPUT and --state files.
// The bytes of an audio file, optionally followed by kStateMarker and the
// bytes of a state file, go to files that the renderer's own functions open
// and read as a render does. Refusing a file is the expected way out; any
// other exception, a crash, a hang or a runaway allocation is a finding.

#include "PluginProcessor.h"
#include "RenderInput.h"

#include <cstdint>
#include <string_view>
#include <unistd.h>

namespace
{
constexpr std::string_view kStateMarker = "\n--vantor-fuzz-state--\n";
constexpr int kBlockSize = 512; // vantor-render's default

const juce::File& scratchFolder()
{
    static const juce::File folder = []
    {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("vantor-fuzz-render-input-" + juce::String (::getpid()));
        made.createDirectory();
        return made;
    }();
    return folder;
}

juce::String writeScratchFile (const char* name, std::string_view bytes)
{
    const auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (bytes.data(), bytes.size());
    return file.getFullPathName();
}

// Every frame the file holds, block by block, as the render loop reads them.
void readAsARenderDoes (const juce::String& audioFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray warnings;
    const auto input = vt::render::openInput (formats, audioFile, warnings);
    juce::AudioBuffer<float> buffer ((int) input.reader->numChannels, kBlockSize);
    for (juce::int64 start = 0; start < input.length; start += kBlockSize)
    {
        const auto length = (int) std::min<juce::int64> (kBlockSize, input.length - start);
        if (!input.reader->read (&buffer, 0, length, start, true, true))
            throw vt::render::RenderError ("read error");
    }
}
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
        readAsARenderDoes (writeScratchFile ("input", bytes.substr (0, marker)));
    }
    catch (const vt::render::RenderError&)
    {
    }

    if (marker != std::string_view::npos)
    {
        try
        {
            VantorProcessor processor;
            vt::render::applyStateFile (writeScratchFile ("state", bytes.substr (marker + kStateMarker.size())), processor);
        }
        catch (const vt::render::RenderError&)
        {
        }
    }
    return 0;
}
