#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{
// The standard output as a stream for the framework's WAV writer, which
// writes its header first and rewrites it with the true sizes once the audio
// is done. A pipe cannot go back, so the header goes out as written except for
// the RIFF and data sizes, which carry sox's mark of a stream whose length was
// not known when it started (a data size of 0x7FFFF000), which sox reads
// without a warning where it takes 0xFFFFFFFF for a stream cut short; readers
// then read to the end of the stream. The closing rewrite is refused as a seek.
class StdoutWavStream : public juce::OutputStream
{
public:
    StdoutWavStream() = default;

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    // False once any write to stdout has failed (a closed pipe, a full disk).
    bool allWritten() const noexcept { return !failed; }

private:
    bool send (const void* data, size_t numBytes);
    bool releaseHeaderOnceComplete();

    juce::MemoryBlock header; // held back until its data chunk's size can be marked
    bool headerSent = false, failed = false;
    juce::int64 position = 0;
};
} // namespace vt::render
