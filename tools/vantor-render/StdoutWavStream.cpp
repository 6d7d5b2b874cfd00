#include "StdoutWavStream.h"

#include "SoundFileChunks.h"
#include "StandardStreams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace vt::render
{
namespace
{
constexpr size_t kRiffHeaderBytes = 12; // "RIFF", its size, "WAVE"
constexpr size_t kChunkHeaderBytes = 8; // id and size
constexpr size_t kBlockAlignAt = 12;    // within the format chunk's body

void putSize (char* sizeField, juce::uint32 size)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (sizeField, &littleEndian, sizeof (littleEndian));
}
} // namespace

bool StdoutWavStream::write (const void* data, size_t numBytes)
{
    position += (juce::int64) numBytes;
    if (headerSent)
        return send (data, numBytes);
    header.append (data, numBytes);
    return releaseHeaderOnceComplete();
}

// Walks the chunks written so far; once the data chunk's header is there, the
// sizes (and a float file's frame count) are marked as sox marks them and
// everything held back goes out: the data size sox's mark, the RIFF size that
// of a file holding that much audio, the frame count the frames it holds.
bool StdoutWavStream::releaseHeaderOnceComplete()
{
    auto* bytes = static_cast<char*> (header.getData());
    std::optional<size_t> factAt;
    juce::uint32 bytesPerFrame = 1;
    for (auto offset = kRiffHeaderBytes; offset + kChunkHeaderBytes <= header.getSize();)
    {
        const std::string_view id (bytes + offset, 4);
        if (id == "fact")
            factAt = offset;
        if (id == "fmt " && offset + kChunkHeaderBytes + kBlockAlignAt + 2 <= header.getSize())
            bytesPerFrame =
                std::max<juce::uint32> (1, juce::ByteOrder::littleEndianShort (bytes + offset + kChunkHeaderBytes + kBlockAlignAt));
        if (id == "data")
        {
            putSize (bytes + 4, (juce::uint32) offset + kSoxUnknownLength);
            putSize (bytes + offset + 4, kSoxUnknownLength);
            if (factAt)
                putSize (bytes + *factAt + kChunkHeaderBytes, kSoxUnknownLength / bytesPerFrame);
            headerSent = true;
            return send (header.getData(), header.getSize());
        }
        const auto size = juce::ByteOrder::littleEndianInt (bytes + offset + 4);
        offset += kChunkHeaderBytes + size + (size & 1);
    }
    return true;
}

bool StdoutWavStream::send (const void* data, size_t numBytes)
{
    failed = failed || writeToStdout (data, numBytes) != 0;
    return !failed;
}
} // namespace vt::render
