#include "FloatWavHeaderStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vt::render
{
namespace
{
constexpr size_t kJunkAt = 12, kFormatAt = 72, kChunkHeaderBytes = 8;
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
    return true;
}

bool FloatWavHeaderStream::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    if (position < (juce::int64) kHeaderBytes)
    {
        // Held back until the header is whole, then passed on rewritten.
        const auto intoHeader = std::min (numBytes, kHeaderBytes - (size_t) position);
        std::memcpy (header.data() + position, bytes, intoHeader);
        position += (juce::int64) intoHeader;
        bytes += intoHeader;
        numBytes -= intoHeader;
        if (position == (juce::int64) kHeaderBytes)
        {
            rewriteHeader();
            if (!destination->write (header.data(), kHeaderBytes))
                return false;
        }
    }
    position += (juce::int64) numBytes;
    return numBytes == 0 || destination->write (bytes, numBytes);
}

void FloatWavHeaderStream::rewriteHeader()
{
    auto* bytes = header.data();
    const auto formatBody = bytes + kFormatAt + kChunkHeaderBytes;
    const auto dataAt = kFormatAt + kChunkHeaderBytes + kPcmFormatBytes;
    const auto isTheShortFloatForm =
        std::string_view (bytes + kJunkAt, 4) == "JUNK" && readUint32 (bytes + kJunkAt + 4) == kJunkBytes &&
        std::string_view (bytes + kFormatAt, 4) == "fmt " && readUint32 (bytes + kFormatAt + 4) == kPcmFormatBytes &&
        juce::ByteOrder::littleEndianShort (formatBody) == kIeeeFloatTag && std::string_view (bytes + dataAt, 4) == "data";
    if (!isTheShortFloatForm)
        return;

    std::array<char, kPcmFormatBytes> format;
    std::memcpy (format.data(), formatBody, kPcmFormatBytes);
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
    const auto rest = (juce::uint32) (bytes + dataAt - at) - (juce::uint32) kChunkHeaderBytes;
    at = putChunkHeader (at, "JUNK", rest);
    std::fill (at, bytes + dataAt, 0);
}
} // namespace vt::render
