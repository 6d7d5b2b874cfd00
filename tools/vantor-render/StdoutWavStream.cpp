#include "StdoutWavStream.h"

#include "StandardStreams.h"

#include <optional>
#include <string_view>

namespace vt::render
{
namespace
{
constexpr juce::uint32 kUnknownLength = 0xFFFFFFFF;
constexpr size_t kRiffHeaderBytes = 12; // "RIFF", its size, "WAVE"
constexpr size_t kChunkHeaderBytes = 8; // id and size

void markUnknownLength (char* sizeField)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (kUnknownLength);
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
// two sizes (and a float file's frame count) are marked and everything held
// back goes out.
bool StdoutWavStream::releaseHeaderOnceComplete()
{
    auto* bytes = static_cast<char*> (header.getData());
    std::optional<size_t> factAt;
    for (auto offset = kRiffHeaderBytes; offset + kChunkHeaderBytes <= header.getSize();)
    {
        if (std::string_view (bytes + offset, 4) == "fact")
            factAt = offset;
        if (std::string_view (bytes + offset, 4) == "data")
        {
            markUnknownLength (bytes + 4);
            markUnknownLength (bytes + offset + 4);
            if (factAt)
                markUnknownLength (bytes + *factAt + kChunkHeaderBytes);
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
