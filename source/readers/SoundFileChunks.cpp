#include "SoundFileChunks.h"

#include <string_view>

namespace vt
{
juce::String chunkBeyondTheStream (juce::InputStream& stream)
{
    char header[12] = {};
    if (stream.read (header, 12) != 12)
        return {};
    const std::string_view form (header, 4), kind (header + 8, 4);
    const auto riff = (form == "RIFF" || form == "RF64") && kind == "WAVE";
    const auto iff = form == "FORM" && (kind == "AIFF" || kind == "AIFC");
    if (!riff && !iff)
        return {};

    const auto streamSize = stream.getTotalLength();
    for (auto position = (juce::int64) 12; position + 8 <= streamSize;)
    {
        char chunk[8];
        if (!stream.setPosition (position) || stream.read (chunk, 8) != 8)
            return {};
        const std::string_view id (chunk, 4);
        const auto size = (juce::int64) (riff ? juce::ByteOrder::littleEndianInt (chunk + 4) : juce::ByteOrder::bigEndianInt (chunk + 4));
        const auto end = position + 8 + size;
        if (end > streamSize)
        {
            if (id == (riff ? "data" : "SSND"))
                return {};
            return "its \"" + juce::String (chunk, 4) + "\" chunk claims " + juce::String (size) + " bytes, more than the file holds";
        }
        position = end + (size & 1);
    }
    return {};
}
} // namespace vt
