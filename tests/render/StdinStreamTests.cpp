// vantor-render's reader of a WAV stream on stdin, run in this process so that
// the sanitizer builds watch its memory: the stream goes to a file put in
// place of stdin.

#include "RenderInput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kRate = 8000;
constexpr juce::uint32 kUnknownLength = 0xFFFFFFFF; // the usual mark of a stream of unknown length

struct Stream
{
    const char* name;
    const char* form; // "RIFF" or "RF64"
    juce::uint32 statedDataBytes;
    bool warnsOfItsEnd;
};

// A mono 16-bit stream of `frames` frames whose data chunk states its own
// size, with chunks beside the format that make the reader fetch the header
// piece by piece.
juce::MemoryBlock wavStream (const Stream& stream, int frames)
{
    juce::MemoryOutputStream out;
    out.write (stream.form, 4);
    out.writeInt (-1); // a stream's writer cannot know its size
    out.write ("WAVE", 4);
    const auto rf64 = juce::String (stream.form) == "RF64";
    if (rf64) // its sizes, 64 bits wide, in a chunk of their own
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (0); // the RIFF size, written once it is known
        out.writeInt64 (stream.statedDataBytes);
        out.writeInt64 (stream.statedDataBytes / 2);
        out.writeInt (0);
    }
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // integer samples
    out.writeShort (1);
    out.writeInt (kRate);
    out.writeInt (kRate * 2);
    out.writeShort (2);
    out.writeShort (16);
    for (const auto bytes : { 40, 400, 4000 })
    {
        out.write ("JUNK", 4);
        out.writeInt (bytes);
        out.writeRepeatedByte (0, (size_t) bytes);
    }
    out.write ("data", 4);
    out.writeInt ((int) (rf64 ? kUnknownLength : stream.statedDataBytes));
    const auto statedEnd = out.getPosition() + stream.statedDataBytes;
    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) (i * 37));
    if (rf64)
    {
        constexpr int kRiffSizeAt = 20; // in the ds64 chunk, after its header
        out.setPosition (kRiffSizeAt);
        out.writeInt64 (statedEnd - 8);
    }
    return out.getMemoryBlock();
}

// Puts the bytes in place of stdin for as long as it lives.
class StdinFromBytes
{
public:
    explicit StdinFromBytes (const juce::MemoryBlock& bytes)
    {
        file.getFile().replaceWithData (bytes.getData(), bytes.getSize());
        const auto descriptor = ::open (file.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        saved = ::dup (STDIN_FILENO);
        EXPECT_TRUE (descriptor >= 0 && saved >= 0 && ::dup2 (descriptor, STDIN_FILENO) == STDIN_FILENO);
        ::close (descriptor);
    }
    ~StdinFromBytes()
    {
        ::dup2 (saved, STDIN_FILENO);
        ::close (saved);
    }

    StdinFromBytes (const StdinFromBytes&) = delete;
    StdinFromBytes& operator= (const StdinFromBytes&) = delete;

private:
    juce::TemporaryFile file;
    int saved = -1;
};

// A stream that ends early is news only when its header states its length:
// a RIFF stream with its data size. RF64 keeps its sizes elsewhere, and a
// size marked unknown says nothing.
TEST (StdinWavStream, WarnsOfAnEarlyEndOnlyWhenTheLengthIsStated)
{
    constexpr int kFramesHeld = 300, kFramesStated = 500;
    const Stream streams[] = {
        { "RIFF with its data size", "RIFF", kFramesStated * 2, true },
        { "RIFF of unknown length", "RIFF", kUnknownLength, false },
        { "RF64", "RF64", kFramesStated * 2, false },
    };
    for (const auto& stream : streams)
    {
        SCOPED_TRACE (stream.name);
        const StdinFromBytes stdinBytes (wavStream (stream, kFramesHeld));
        juce::StringArray warnings;
        const auto input = vt::render::openInput ("-", warnings);
        EXPECT_EQ (input.length, kFramesHeld);
        EXPECT_EQ (warnings.size(), stream.warnsOfItsEnd ? 1 : 0) << warnings.joinIntoString ("\n");
    }
}
} // namespace
