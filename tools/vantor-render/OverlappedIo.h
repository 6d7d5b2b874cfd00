#pragma once

#include "OutputSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vt::render
{
// Reads and writes a render's audio on a thread of its own while the caller
// processes: the input is read a few chunks ahead and the output written a few
// chunks behind, so on a machine with a second core a render costs little more
// than its processing. Chunks are whole numbers of blocks; beyond the input
// they are silence. The reader and the output are used on that thread alone
// until the object is gone.
class OverlappedIo
{
public:
    struct Chunk
    {
        juce::AudioBuffer<float>& audio;
        juce::int64 start;
        int length;
        juce::int64 nonFiniteSamples; // zeroed, as the processor would carry them on
    };

    // Chunks cover frames 0 to `frames`; the input supplies the first
    // `inputFrames`. A failed read or write throws a RenderError with the text given.
    OverlappedIo (juce::AudioFormatReader& reader, juce::int64 inputFrames, OutputSamples& output, int numChannels, int blockSize,
                  juce::int64 frames, std::atomic<juce::int64>& framesWritten, const juce::String& readErrorText,
                  const juce::String& writeErrorText);
    // Stops reading and writing, discarding what is not written yet.
    ~OverlappedIo();

    // The next chunk, once read.
    Chunk next();
    // Hands the chunk from next() back to be written, its first `kept` frames.
    void handBack (int kept);
    // Returns once every chunk handed back is written.
    void finish();

private:
    static constexpr int kSlots = 4;
    // About 85 ms at 48 kHz: few enough wake-ups, little enough memory.
    static constexpr int kChunkFrames = 4096;

    // Chunk n lives in slot n % kSlots: read, then processed, then written.
    struct Slot
    {
        juce::AudioBuffer<float> audio;
        juce::int64 start = 0;
        int length = 0, kept = 0;
        juce::int64 nonFiniteSamples = 0;
    };

    void run();
    bool canRead() const;
    bool canWrite() const;
    bool readInto (Slot& slot, juce::int64 chunk);
    void throwAnyFailure() const;

    juce::AudioFormatReader& reader;
    OutputSamples& output;
    const juce::int64 inputFrames, frames;
    const int chunkFrames;
    std::atomic<juce::int64>& written;
    const juce::String readErrorText, writeErrorText;

    std::array<Slot, kSlots> slots;
    std::mutex mutex;
    std::condition_variable changed;
    juce::int64 nextToRead = 0, nextToProcess = 0, nextToWrite = 0; // chunk numbers
    bool readFailed = false, writeFailed = false, finishing = false, stopping = false;
    std::thread thread;
};
} // namespace vt::render
