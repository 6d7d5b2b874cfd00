#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace vt::render
{
// The framework writes a float WAV's format in the 16-byte form that PCM uses,
// after a JUNK chunk it keeps free for a 64-bit header; readers (sox) warn of a
// float format without its extension size and the "fact" chunk that formats
// other than PCM carry. This stream passes everything on but rewrites that
// stretch of the header, each time it is written, at the same length: the
// 18-byte format, the fact chunk and a shorter JUNK chunk. The audio stays
// where it was, byte for byte.
class FloatWavHeaderStream : public juce::OutputStream
{
public:
    explicit FloatWavHeaderStream (std::unique_ptr<juce::OutputStream> destinationStream);

    void flush() override { destination->flush(); }
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    // "RIFF", its size, "WAVE"; JUNK with 52 bytes; "fmt " with 16; "data" and its size.
    static constexpr size_t kHeaderBytes = 104;

    void rewriteHeader();

    std::unique_ptr<juce::OutputStream> destination;
    std::array<char, kHeaderBytes> header{};
    juce::int64 position = 0;
};
} // namespace vt::render
