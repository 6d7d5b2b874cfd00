#include "SoundFileChunks.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vt
{
namespace
{
constexpr juce::uint32 kPlaceholderSize = 0xFFFFFFFF;
constexpr juce::int64 kChunkHeaderBytes = 8;
// The ds64 chunk's fixed part: the RIFF size, the data size, the sample
// count (eight bytes each) and the number of table entries (four).
constexpr juce::int64 kDs64FixedBytes = 28;
constexpr juce::int64 kDs64EntryBytes = 12; // a chunk id and its eight-byte size

struct Ds64
{
    juce::int64 riffSize = 0, dataSize = 0;
    std::vector<std::pair<std::string, juce::int64>> table; // sizes of other chunks
};

juce::int64 littleEndian64 (const char* bytes) noexcept
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes);
}

// The ds64 chunk at its place, right after the RF64 header, or nothing.
std::optional<Ds64> readDs64 (juce::InputStream& stream)
{
    char fixed[kChunkHeaderBytes + kDs64FixedBytes];
    if (!stream.setPosition (12) || stream.read (fixed, (int) sizeof (fixed)) != (int) sizeof (fixed) ||
        std::string_view (fixed, 4) != "ds64")
        return std::nullopt;
    const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (fixed + 4);
    if (size < kDs64FixedBytes)
        return std::nullopt;
    Ds64 ds64;
    ds64.riffSize = littleEndian64 (fixed + 8);
    ds64.dataSize = littleEndian64 (fixed + 16);
    const auto entries = std::min<juce::int64> (
        { (juce::int64) juce::ByteOrder::littleEndianInt (fixed + 32), (size - kDs64FixedBytes) / kDs64EntryBytes, kMaxSoundFileChunks });
    if (entries > 0)
    {
        std::vector<char> table ((size_t) (entries * kDs64EntryBytes));
        const auto got = stream.read (table.data(), (int) table.size());
        for (juce::int64 i = 0; (i + 1) * kDs64EntryBytes <= got; ++i)
        {
            const auto* entry = table.data() + i * kDs64EntryBytes;
            ds64.table.emplace_back (std::string (entry, 4), littleEndian64 (entry + 4));
        }
    }
    return ds64;
}

// A WAV's fmt chunk: its format tag, and for WAVE_FORMAT_EXTENSIBLE the tag
// its sub-format's GUID begins with; the bits of its samples.
void readWavFormat (juce::InputStream& stream, juce::int64 size, SoundFileLayout& layout)
{
    constexpr juce::int64 kPlainBytes = 16, kExtensibleBytes = 40;
    constexpr juce::uint32 kExtensible = 0xFFFE, kFloat = 3;
    char format[kExtensibleBytes] = {};
    if (size < kPlainBytes || stream.read (format, (int) std::min (size, kExtensibleBytes)) < kPlainBytes)
        return;
    layout.formatFound = true;
    layout.formatTag = juce::ByteOrder::littleEndianShort (format);
    layout.bytesPerFrame = juce::ByteOrder::littleEndianShort (format + 12);
    layout.sampleBits = juce::ByteOrder::littleEndianShort (format + 14);
    if (layout.formatTag == kExtensible)
        layout.formatTag = size >= kExtensibleBytes ? juce::ByteOrder::littleEndianShort (format + 24) : 0;
    layout.floatSamples = layout.formatTag == kFloat;
}

// An AIFF's COMM chunk: the frames and bits it claims, and an AIFC's compression.
void readAiffFormat (juce::InputStream& stream, juce::int64 size, SoundFileLayout& layout)
{
    constexpr juce::int64 kPlainBytes = 18, kCompressedBytes = 22;
    char format[kCompressedBytes] = {};
    if (size < kPlainBytes || stream.read (format, (int) std::min (size, kCompressedBytes)) < kPlainBytes)
        return;
    layout.formatFound = true;
    layout.formatTag = 1;
    layout.lengthUnknown = layout.lengthUnknown || juce::ByteOrder::bigEndianInt (format + 2) == kPlaceholderSize;
    layout.sampleBits = juce::ByteOrder::bigEndianShort (format + 6);
    const std::string_view compression (format + 18, 4);
    layout.floatSamples = size >= kCompressedBytes && (compression == "fl32" || compression == "FL32");
}
} // namespace

bool marksUnknownLength (juce::uint32 statedSize, juce::uint32 bytesPerFrame) noexcept
{
    const auto soxMarkInWholeFrames = bytesPerFrame > 0 ? kSoxUnknownLength / bytesPerFrame * bytesPerFrame : kSoxUnknownLength;
    return statedSize == kPlaceholderSize || statedSize == kSoxUnknownLength || statedSize == soxMarkInWholeFrames;
}

SoundFileLayout walkSoundFileChunks (juce::InputStream& stream)
{
    SoundFileLayout layout;
    char header[12] = {};
    if (!stream.setPosition (0) || stream.read (header, 12) != 12)
        return layout;
    const std::string_view form (header, 4), kind (header + 8, 4);
    const auto rf64 = form == "RF64" && kind == "WAVE";
    const auto riff = rf64 || (form == "RIFF" && kind == "WAVE");
    const auto iff = form == "FORM" && (kind == "AIFF" || kind == "AIFC");
    if (!riff && !iff)
        return layout;
    layout.walked = true;
    const auto refused = [&layout] (const juce::String& why)
    {
        layout.problem = why;
        return layout;
    };

    const auto streamSize = stream.getTotalLength();
    std::optional<Ds64> ds64;
    if (rf64 && !(ds64 = readDs64 (stream)))
        return refused ("is an RF64 file without its ds64 chunk, which gives its sizes");
    // The chunks are those that start within the form (its size is the
    // stream's own in a file written as it streamed), as the readers take them.
    const auto formSize = riff ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4);
    auto walkEnd = streamSize;
    if (rf64 && ds64->riffSize > 0) // 0 while it is written: not yet known
        walkEnd = std::clamp<juce::int64> (std::min (ds64->riffSize, streamSize) + kChunkHeaderBytes, 12, streamSize);
    else if (formSize != kPlaceholderSize)
        walkEnd = std::min<juce::int64> (streamSize, (juce::int64) formSize + kChunkHeaderBytes);

    int chunks = 0;
    for (auto position = (juce::int64) 12; position + kChunkHeaderBytes <= walkEnd; ++chunks)
    {
        if (chunks == kMaxSoundFileChunks)
            return refused ("has more than " + juce::String (kMaxSoundFileChunks) + " chunks, which no sound file has");
        char chunk[kChunkHeaderBytes];
        if (!stream.setPosition (position) || stream.read (chunk, (int) kChunkHeaderBytes) != (int) kChunkHeaderBytes)
            return layout;
        const std::string_view id (chunk, 4);
        const auto statedSize = riff ? juce::ByteOrder::littleEndianInt (chunk + 4) : juce::ByteOrder::bigEndianInt (chunk + 4);
        const auto isAudio = id == (riff ? "data" : "SSND");
        auto size = (juce::int64) statedSize;
        if (statedSize == kPlaceholderSize && rf64)
        {
            const auto& table = ds64->table;
            const auto entry =
                std::find_if (table.begin(), table.end(), [&id] (const auto& sized) { return std::string_view (sized.first) == id; });
            if (isAudio && ds64->dataSize <= 0)
            {
                // Not yet known while it is written: the audio runs to the end.
                layout.lengthUnknown = true;
                return layout;
            }
            if (isAudio)
                size = ds64->dataSize;
            else if (entry != table.end())
                size = entry->second;
            else
                return refused ("has a \"" + juce::String (chunk, 4) + "\" chunk whose size its ds64 chunk does not give");
        }
        else if (isAudio && (iff ? statedSize == kPlaceholderSize : marksUnknownLength (statedSize, layout.bytesPerFrame)))
        {
            // Written as it streamed: the audio runs to the end, where nothing follows.
            layout.lengthUnknown = true;
            return layout;
        }

        if (id == "fmt " && riff)
            readWavFormat (stream, size, layout);
        else if (id == "COMM" && iff)
            readAiffFormat (stream, size, layout);

        // (Compared so, as a ds64 size may be anything up to 2^63.)
        if (size < 0 || size > streamSize - position - kChunkHeaderBytes)
        {
            if (isAudio)
                return layout;
            return refused ("has a \"" + juce::String (chunk, 4) + "\" chunk claiming " + juce::String (size) +
                            " bytes, more than the file holds");
        }
        position += kChunkHeaderBytes + size + (size & 1);
    }
    return layout;
}
} // namespace vt
