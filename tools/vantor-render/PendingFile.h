#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vt::render
{
// A file that appears under its final name only when it is complete.
//
// It is written under a hidden temporary name beside the target, created
// exclusively, so no other file (a temporary file left by an earlier run that was
// killed included) is ever written over or moved into place. Every write, the
// final sync and the close are checked before the rename. The temporary file is
// removed when the object goes without being committed, and by the handlers of
// installCleanupOnSignals() when a signal ends the process.
class PendingFile
{
public:
    // Throws RenderError when the temporary file cannot be created.
    PendingFile (const juce::File& target, const juce::String& nameForMessages);
    ~PendingFile();

    // A stream into the temporary file; failures are remembered, not thrown.
    // It must be gone before commit().
    std::unique_ptr<juce::OutputStream> createStream();

    // Syncs, closes and moves the file into place, replacing an existing target
    // only when asked to. Throws RenderError on any failure since creation.
    void commit (bool replaceExisting);

    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    // Removes every pending temporary file on SIGINT, SIGTERM and SIGHUP (then
    // exits with 128 + the signal's number) and on a crash (then dies of it).
    static void installCleanupOnSignals();

private:
    class Stream;
    bool write (const void* data, size_t size) noexcept;
    bool seek (juce::int64 position) noexcept;

    juce::File target, temporary;
    juce::String name;
    int descriptor = -1;
    int cleanupSlot = -1;
    // How much is written between requests that the disk start on it.
    static constexpr juce::int64 kWritebackBytes = 4 * 1024 * 1024;

    juce::int64 position = 0, writebackStart = 0;
    bool failed = false;
    int firstError = 0;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
} // namespace vt::render
