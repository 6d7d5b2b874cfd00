// libFuzzer target: any bytes as a sound file loaded onto the tape. The file
// is refused with a message and the tape left as it was, or it goes on as
// one loop length of storable samples, from the start, on a new tape.

#include "RingBuffer.h"
#include "TapeTransfer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double kSampleRate = 8000.0; // the least tape memory to prepare on every input
constexpr float kLoopLength = 4000.5f; // half a second, and not a whole number of samples
constexpr float kMarker = 0.25f;       // on the tape before, to see that a refusal leaves it

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vantor_fuzz_tape_file: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static vt::TapeImage image;
    if (image.capacity() == 0)
        image.prepare ((int) (kSampleRate * 20.0) + 8);
    image.left[0] = kMarker;
    image.length = 1;

    const auto problem =
        vt::readAudioOntoTape (std::make_unique<juce::MemoryInputStream> (data, size, false), kSampleRate, kLoopLength, image);
    if (problem.isNotEmpty())
    {
        if (image.left[0] != kMarker || image.length != 1)
            fail ("a refused file changed the tape");
        return 0;
    }
    if (image.length != 4001 || image.tapePosition != 0.0f || image.wearSmoothed != decltype (image.wearSmoothed){})
        fail ("a loaded file is not one loop on a new tape, from its start");
    for (int i = 0; i < image.capacity(); ++i)
        if (image.left[(size_t) i] != vt::storableInRing (image.left[(size_t) i]) ||
            image.right[(size_t) i] != vt::storableInRing (image.right[(size_t) i]) ||
            (i >= image.length && image.left[(size_t) i] != 0.0f))
            fail ("the tape holds a sample it may not, or something past the loop");
    return 0;
}
