/*
 * Holds back the bytes of a WAV header until the data chunk's header has arrived, then rewrites
 * the float format stretch in place and sends everything held on at once. After that, writes go
 * straight through. A seek back to position 0 starts the holding again, so the header rewritten
 * there is treated the same way. The rewrite never changes the header's length, so the writer's
 * position and the destination's stay the same.
 */
#include "FloatWavHeaderStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace vt::render
{
namespace
{
// JUNK follows the 12-byte RIFF header, and its 52-byte body ends at 72 (12 + 8 + 52), where "fmt
// " begins.
constexpr size_t kRiffHeaderBytes = 12, kJunkAt = 12, kFormatAt = 72, kChunkHeaderBytes = 8;
constexpr juce::uint32 kJunkBytes = 52, kPcmFormatBytes = 16, kFloatFormatBytes = 18, kFactBytes = 4;
constexpr juce::uint16 kIeeeFloatTag = 3;

juce::uint32 readUint32 (const char* bytes)
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

char* putChunkHeader (char* at, const char* id, juce::uint32 size)
{
    std::memcpy (at, id, 4);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (at + 4, &littleEndian, 4);
    return at + kChunkHeaderBytes;
}
} // namespace

FloatWavHeaderStream::FloatWavHeaderStream (std::unique_ptr<juce::OutputStream> destinationStream)
    : destination (std::move (destinationStream))
{
}

bool FloatWavHeaderStream::setPosition (juce::int64 newPosition)
{
    if (!destination->setPosition (newPosition))
        return false;
    position = newPosition;
    // Back at the start, the header is written anew: held back again.
    if (position == 0)
    {
        header.reset();
        passing = false;
    }
    return true;
}

std::optional<size_t> FloatWavHeaderStream::headerLength() const
{
    const auto* bytes = static_cast<const char*> (header.getData());
    for (auto offset = kRiffHeaderBytes; offset + kChunkHeaderBytes <= header.getSize();)
    {
        if (std::string_view (bytes + offset, 4) == "data")
            return offset + kChunkHeaderBytes;
        const auto size = readUint32 (bytes + offset + 4);
        // RIFF pads a chunk body of odd size to an even length, so the padding byte is skipped as
        // well.
        offset += kChunkHeaderBytes + size + (size & 1);
    }
    return std::nullopt;
}

bool FloatWavHeaderStream::write (const void* data, size_t numBytes)
{
    position += (juce::int64) numBytes;
    if (passing)
        return destination->write (data, numBytes);

    header.append (data, numBytes);
    const auto length = headerLength();
    if (!length)
        return true;
    // Passes the offset of the data chunk's own header, whose size field gives the frame count.
    rewriteHeader (*length - kChunkHeaderBytes);
    passing = true;
    // What came after the header in the same write passes on with it.
    return destination->write (header.getData(), header.getSize());
}

void FloatWavHeaderStream::rewriteHeader (size_t dataAt)
{
    auto* bytes = static_cast<char*> (header.getData());
    const auto formatBody = bytes + kFormatAt + kChunkHeaderBytes;
    const auto formatEnd = kFormatAt + kChunkHeaderBytes + kPcmFormatBytes;
    // Only this exact layout is rewritten: a 52-byte JUNK chunk at 12, a 16-byte "fmt " chunk at
    // 72 with format tag 3, and data after it. Any other header passes on unchanged.
    const auto isTheShortFloatForm = dataAt >= formatEnd && std::string_view (bytes + kJunkAt, 4) == "JUNK" &&
                                     readUint32 (bytes + kJunkAt + 4) == kJunkBytes && std::string_view (bytes + kFormatAt, 4) == "fmt " &&
                                     readUint32 (bytes + kFormatAt + 4) == kPcmFormatBytes &&
                                     juce::ByteOrder::littleEndianShort (formatBody) == kIeeeFloatTag;
    if (!isTheShortFloatForm)
        return;

    std::array<char, kPcmFormatBytes> format;
    std::memcpy (format.data(), formatBody, kPcmFormatBytes);
    // Block align sits at offset 12 of the format body. Stereo float gives 8, so 800 data bytes
    // make 100 frames. The max guards against a block align of zero.
    const auto bytesPerFrame = juce::ByteOrder::littleEndianShort (format.data() + 12);
    const auto frames = readUint32 (bytes + dataAt + 4) / std::max<juce::uint32> (1, bytesPerFrame);

    auto* at = putChunkHeader (bytes + kJunkAt, "fmt ", kFloatFormatBytes);
    std::memcpy (at, format.data(), kPcmFormatBytes);
    at += kPcmFormatBytes;
    *at++ = 0; // no extension
    *at++ = 0;
    at = putChunkHeader (at, "fact", kFactBytes);
    const auto framesLittleEndian = juce::ByteOrder::swapIfBigEndian (frames);
    std::memcpy (at, &framesLittleEndian, kFactBytes);
    at += kFactBytes;
    // New fmt ends at 38, fact at 50, and formatEnd is 96, so JUNK gets 96 - 50 - 8 = 38 bytes,
    // zeroed below.
    const auto rest = (juce::uint32) (bytes + formatEnd - at) - (juce::uint32) kChunkHeaderBytes;
    at = putChunkHeader (at, "JUNK", rest);
    std::fill (at, bytes + formatEnd, 0);
}
} // namespace vt::render
