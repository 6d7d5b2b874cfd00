// libFuzzer target: any bytes as the WAV stream on vantor-render's stdin (INPUT
// "-"). The bytes go to a file put in place of stdin, and the tool's own reader
// takes the stream and reads every frame of it block by block as a render does.
// Refusing the stream (RenderError) is the expected way out; any other
// exception, a crash, a hang or a runaway allocation is a finding.

#include "RenderReading.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = vt::fuzz::writeScratchFile ("stdin", std::string_view (reinterpret_cast<const char*> (data), size));
    const auto descriptor = ::open (file.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::dup2 (descriptor, STDIN_FILENO) < 0)
    {
        std::perror ("vantor_fuzz_stdin_wav: cannot put the input in place of stdin");
        std::abort();
    }
    ::close (descriptor);

    try
    {
        vt::fuzz::readAsARenderDoes ("-");
    }
    catch (const vt::render::RenderError&)
    {
    }
    return 0;
}
