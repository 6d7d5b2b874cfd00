#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace vt::render
{
// The framework writes a float WAV's format in the 16-byte form that PCM uses,
// after a JUNK chunk it keeps free for a 64-bit header; readers (sox) warn of a
// float format without its extension size and the "fact" chunk that formats
// other than PCM carry. This stream passes everything on but rewrites that
// stretch of the header, each time it is written, at the same length: the
// 18-byte format, the fact chunk and a shorter JUNK chunk. The header is held
// back until the data chunk's header, after any chunks of metadata, is there;
// the audio stays where it was, byte for byte.
class FloatWavHeaderStream : public juce::OutputStream
{
public:
    explicit FloatWavHeaderStream (std::unique_ptr<juce::OutputStream> destinationStream);

    void flush() override { destination->flush(); }
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    // The header's length, once its data chunk's header is held.
    std::optional<size_t> headerLength() const;
    void rewriteHeader (size_t dataAt);

    std::unique_ptr<juce::OutputStream> destination;
    juce::MemoryBlock header; // what is held back of a header being written
    bool passing = false;     // the header went out: what follows passes straight on
    juce::int64 position = 0;
};
} // namespace vt::render
