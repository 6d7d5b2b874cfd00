#include "FlacTagStream.h"

#include <cstring>

namespace vt::render
{
namespace
{
constexpr size_t kMarkerBytes = 4;      // "fLaC"
constexpr size_t kBlockHeaderBytes = 4; // last flag and type, then a 24-bit big-endian length
constexpr unsigned char kLastBlockFlag = 0x80, kTypeBits = 0x7F, kVorbisCommentType = 4;
constexpr size_t kLongestBlock = (1 << 24) - 1;
// Nothing the encoder writes before its audio comes near this: a stream without a
// comments block by then has none.
constexpr size_t kMostHeldBytes = 1 << 16;

juce::uint32 bigEndian24 (const unsigned char* bytes)
{
    return ((juce::uint32) bytes[0] << 16) | ((juce::uint32) bytes[1] << 8) | bytes[2];
}

void putLittleEndian32 (juce::MemoryOutputStream& out, size_t value)
{
    out.writeInt ((int) value); // the framework's streams write little-endian
}

// A comments block: the vendor string kept, the comments given, each with its
// 32-bit little-endian length.
juce::MemoryBlock commentsBlock (const unsigned char* original, juce::uint32 originalLength, const juce::StringArray& comments, bool last)
{
    juce::MemoryOutputStream body;
    const auto vendorLength = originalLength >= 4 ? juce::ByteOrder::littleEndianInt (original) : 0;
    const auto vendorBytes = std::min<juce::uint32> (vendorLength, originalLength >= 4 ? originalLength - 4 : 0);
    putLittleEndian32 (body, vendorBytes);
    body.write (original + 4, vendorBytes);
    putLittleEndian32 (body, (size_t) comments.size());
    for (const auto& comment : comments)
    {
        const auto utf8 = comment.toUTF8();
        const auto bytes = std::strlen (utf8.getAddress());
        putLittleEndian32 (body, bytes);
        body.write (utf8.getAddress(), bytes);
    }
    juce::MemoryOutputStream block;
    block.writeByte ((char) ((last ? kLastBlockFlag : 0) | kVorbisCommentType));
    const auto length = (juce::uint32) body.getDataSize();
    block.writeByte ((char) (length >> 16));
    block.writeByte ((char) (length >> 8));
    block.writeByte ((char) length);
    block.write (body.getData(), body.getDataSize());
    return block.getMemoryBlock();
}
} // namespace

FlacTagStream::FlacTagStream (std::unique_ptr<juce::OutputStream> destinationStream, const juce::StringArray& commentsToAdd)
    : destination (std::move (destinationStream)), comments (commentsToAdd)
{
}

bool FlacTagStream::setPosition (juce::int64 newPosition)
{
    // Within the comments block nothing is ever rewritten.
    if (newPosition > blockStart && newPosition < blockEnd)
        return false;
    if (!destination->setPosition (newPosition >= blockEnd && blockEnd > 0 ? newPosition + growth : newPosition))
        return false;
    position = newPosition;
    return true;
}

bool FlacTagStream::write (const void* data, size_t numBytes)
{
    position += (juce::int64) numBytes;
    if (passing)
        return destination->write (data, numBytes);
    held.append (data, numBytes);
    return releaseOnceTheCommentsArePast();
}

bool FlacTagStream::releaseOnceTheCommentsArePast()
{
    const auto* bytes = static_cast<const unsigned char*> (held.getData());
    const auto size = held.getSize();
    auto noBlockToFill = size >= kMostHeldBytes || (size >= kMarkerBytes && std::memcmp (bytes, "fLaC", kMarkerBytes) != 0);
    for (auto offset = kMarkerBytes; !noBlockToFill && offset + kBlockHeaderBytes <= size;)
    {
        const auto length = bigEndian24 (bytes + offset + 1);
        const auto end = offset + kBlockHeaderBytes + length;
        const auto last = (bytes[offset] & kLastBlockFlag) != 0;
        if ((bytes[offset] & kTypeBits) == kVorbisCommentType)
        {
            if (end > size)
                return true; // the rest of the block is still to come
            auto filled = commentsBlock (bytes + offset + kBlockHeaderBytes, length, comments, last);
            // A block's length has 24 bits: tags beyond them stay out, the block as it was.
            if (filled.getSize() - kBlockHeaderBytes > kLongestBlock)
                filled = juce::MemoryBlock (bytes + offset, end - offset);
            blockStart = (juce::int64) offset;
            blockEnd = (juce::int64) end;
            growth = (juce::int64) filled.getSize() - (juce::int64) (end - offset);
            passing = true;
            return destination->write (bytes, offset) && destination->write (filled.getData(), filled.getSize()) &&
                   destination->write (bytes + end, size - end);
        }
        noBlockToFill = last; // past the last block without one
        offset = end;
    }
    if (!noBlockToFill)
        return true; // more to come
    passing = true;
    return destination->write (bytes, size);
}
} // namespace vt::render
