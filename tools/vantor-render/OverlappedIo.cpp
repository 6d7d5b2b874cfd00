/*
 * Reads a render's input chunk by chunk and writes its output on one background thread, while the
 * caller processes each chunk in between. Chunk n lives in slot n % kSlots. Three chunk counters,
 * guarded by one mutex, track its state: read (nextToRead), processed (nextToProcess) and written
 * (nextToWrite). Reading may run at most kSlots chunks ahead of writing. The caller alternates
 * next() and handBack() for each chunk, then calls finish() to drain the writes. Failures are kept
 * as flags on the thread and thrown on the caller's side.
 */
#include "OverlappedIo.h"

#include "Errors.h"

#include <algorithm>

namespace vt::render
{
namespace
{
// Zeroes NaN and infinite samples, which a float file may hold, and counts them.
juce::int64 silenceNonFiniteSamples (juce::AudioBuffer<float>& audio, int length)
{
    // Counts over the first `length` frames only; replace_if runs only when a channel holds a bad
    // sample, so clean audio costs a single scan.
    juce::int64 found = 0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* samples = audio.getWritePointer (channel);
        const auto isNotFinite = [] (float x) { return !std::isfinite (x); };
        const auto inChannel = std::count_if (samples, samples + length, isNotFinite);
        if (inChannel > 0)
            std::replace_if (samples, samples + length, isNotFinite, 0.0f);
        found += inChannel;
    }
    return found;
}
} // namespace

// chunkFrames is the largest whole number of blocks that fits kChunkFrames, and at least one
// block: blockSize 512 gives 8 × 512 = 4096, 3000 gives 3000, and 5000 gives 5000.
OverlappedIo::OverlappedIo (juce::AudioFormatReader& readerToUse, juce::int64 inputFrameCount, OutputSamples& outputToUse, int numChannels,
                            int blockSize, juce::int64 frameCount, std::atomic<juce::int64>& framesWritten, const juce::String& readError,
                            const juce::String& writeError)
    : reader (readerToUse), output (outputToUse), inputFrames (inputFrameCount), frames (frameCount),
      chunkFrames (std::max (1, kChunkFrames / blockSize) * blockSize), written (framesWritten), readErrorText (readError),
      writeErrorText (writeError)
{
    for (auto& slot : slots)
        slot.audio.setSize (numChannels, chunkFrames);
    // The thread starts last, once every slot is sized, since run() reads into the slots straight
    // away.
    thread = std::thread ([this] { run(); });
}

OverlappedIo::~OverlappedIo()
{
    {
        const std::lock_guard lock (mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

bool OverlappedIo::canRead() const
{
    // With 4 slots, chunk 4 may be read only once chunk 0 is written (nextToWrite ≥ 1), as the two
    // share slot 0.
    return !finishing && !readFailed && nextToRead * chunkFrames < frames && nextToRead < nextToWrite + kSlots;
}

bool OverlappedIo::canWrite() const
{
    return !writeFailed && nextToWrite < nextToProcess;
}

void OverlappedIo::run()
{
    std::unique_lock lock (mutex);
    for (;;)
    {
        changed.wait (lock, [this] { return stopping || canWrite() || canRead() || (finishing && nextToWrite == nextToProcess); });
        // When finishing, the thread stops once nothing processed remains to write, or once a
        // write has failed, since canWrite is then false.
        if (stopping || (finishing && !canWrite()))
            return;
        // Writing first frees a slot for the next read.
        if (canWrite())
        {
            auto& slot = slots[(size_t) (nextToWrite % kSlots)];
            // The lock is dropped during the write so that next() and handBack() can go on with
            // other slots. This slot is the caller's no more, and no read can reuse it until
            // nextToWrite passes it.
            lock.unlock();
            const auto ok = output.write (slot.audio, slot.kept);
            lock.lock();
            // written is the end frame of the last chunk written, for progress readers on other
            // threads.
            written = slot.start + slot.kept;
            writeFailed = !ok;
            ++nextToWrite;
        }
        else
        {
            const auto chunk = nextToRead;
            auto& slot = slots[(size_t) (chunk % kSlots)];
            lock.unlock();
            const auto ok = readInto (slot, chunk);
            lock.lock();
            readFailed = !ok;
            // The counter advances even on failure, which ends next()'s wait; throwAnyFailure then
            // reports the failure.
            ++nextToRead;
        }
        changed.notify_all();
    }
}

bool OverlappedIo::readInto (Slot& slot, juce::int64 chunk)
{
    slot.start = chunk * chunkFrames;
    slot.length = (int) std::min<juce::int64> (chunkFrames, frames - slot.start);
    // Example: chunkFrames 4096, frames 10000, inputFrames 6000. Chunk 1 covers 4096..8191 and
    // reads 1904 frames from the input; chunk 2 starts at 8192, is 1808 long, and reads 0.
    const auto fromInput = (int) std::clamp<juce::int64> (inputFrames - slot.start, 0, slot.length);
    // A reused slot still holds its last chunk's audio, so it is cleared before the silence beyond
    // the input is left in place.
    slot.audio.clear();
    if (fromInput > 0 && !reader.read (&slot.audio, 0, fromInput, slot.start, true, true))
        return false;
    slot.nonFiniteSamples = silenceNonFiniteSamples (slot.audio, fromInput);
    return true;
}

void OverlappedIo::throwAnyFailure() const
{
    if (writeFailed)
        throw RenderError (writeErrorText);
    // Nothing is read after a failed read, so it was the last chunk read.
    if (readFailed && nextToRead == nextToProcess + 1)
        throw RenderError (readErrorText);
}

OverlappedIo::Chunk OverlappedIo::next()
{
    std::unique_lock lock (mutex);
    changed.wait (lock, [this] { return nextToRead > nextToProcess || writeFailed; });
    throwAnyFailure();
    auto& slot = slots[(size_t) (nextToProcess % kSlots)];
    return Chunk{ slot.audio, slot.start, slot.length, slot.nonFiniteSamples };
}

void OverlappedIo::handBack (int kept)
{
    {
        const std::lock_guard lock (mutex);
        // kept is stored under the lock before the counter moves, so the writer thread never sees
        // the chunk without its length.
        slots[(size_t) (nextToProcess % kSlots)].kept = kept;
        ++nextToProcess;
    }
    changed.notify_all();
}

void OverlappedIo::finish()
{
    {
        const std::lock_guard lock (mutex);
        finishing = true;
    }
    changed.notify_all();
    // After the join only this thread touches the flags, so writeFailed is read without the lock.
    thread.join();
    if (writeFailed)
        throw RenderError (writeErrorText);
}
} // namespace vt::render
