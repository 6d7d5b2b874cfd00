/*
 * Unwraps a state blob by checking the 8-byte header's magic and length, then parsing the text
 * after it as XML through parseSafeXml.
 */
#include "StateBlob.h"

#include "SafeXml.h"

#include <algorithm>
#include <string_view>

namespace vt
{
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    // The framework's envelope: a magic number, the text's length, the text.
    constexpr juce::uint32 envelopeMagic = 0x21324356;
    constexpr int headerSize = 8;

    const auto* bytes = static_cast<const char*> (data);
    // Input that is no longer than the header, or that carries another magic, is refused before
    // the length is read.
    if (sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (bytes) != envelopeMagic)
        return nullptr;
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return nullptr;
    // The text is cut to the stated length or to the bytes present, whichever is less, so a stated
    // length larger than the blob stays inside it.
    return parseSafeXml (std::string_view (bytes + headerSize, (std::size_t) std::min (sizeInBytes - headerSize, length)));
}
} // namespace vt
