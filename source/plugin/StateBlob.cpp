#include "StateBlob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
// Whether a processing instruction ("<?...") stands anywhere after the start of
// the first element. The framework's reader goes round forever on one that is
// followed by text inside an element; a saved state has only its declaration.
bool hasInstructionInsideTheDocument (std::string_view xml) noexcept
{
    for (auto open = xml.find ('<'); open != std::string_view::npos; open = xml.find ('<', open + 1))
        if (open + 1 < xml.size() && xml[open + 1] != '?' && xml[open + 1] != '!')
            return xml.find ("<?", open) != std::string_view::npos;
    return false;
}

// Whether the text is UTF-8 as the XML reader and writer agree on it: each
// sequence whole, in its shortest form and a Unicode character. The reader
// takes a lead byte's word for how many bytes follow, which walks it past the
// end of the text, and writes a name read in an over-long form back shorter.
bool isStrictUtf8 (std::string_view text) noexcept
{
    if (!juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return false;
    const auto* const end = text.data() + text.size();
    for (juce::CharPointer_UTF8 next (text.data()); next.getAddress() < end && *next.getAddress() != 0;)
    {
        const auto* const start = next.getAddress();
        const auto character = next.getAndAdvance();
        if ((std::size_t) (next.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (character) ||
            (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF)
            return false;
    }
    return true;
}
} // namespace

namespace vt
{
int xmlNestingDepth (const char* text, std::size_t size) noexcept
{
    const std::string_view xml (text, size);
    const auto pastNext = [&xml] (std::size_t from, std::string_view end)
    {
        const auto found = xml.find (end, from);
        return found == std::string_view::npos ? xml.size() : found + end.size();
    };

    int depth = 0, deepest = 0;
    for (std::size_t i = 0; i < xml.size();)
    {
        if (xml[i] != '<')
            ++i;
        else if (xml.compare (i, 4, "<!--") == 0)
            i = pastNext (i + 4, "-->");
        else if (xml.compare (i, 9, "<![CDATA[") == 0)
            i = pastNext (i + 9, "]]>");
        else if (xml.compare (i, 2, "<?") == 0)
            i = pastNext (i + 2, "?>");
        else if (xml.compare (i, 2, "<!") == 0)
            i = pastNext (i + 2, ">");
        else if (xml.compare (i, 2, "</") == 0)
        {
            depth = std::max (0, depth - 1);
            i = pastNext (i + 2, ">");
        }
        else
        {
            // An opening tag ends at the first '>' outside a quoted value; "/>" closes it at once.
            char quote = 0;
            for (++i; i < xml.size() && (quote != 0 || xml[i] != '>'); ++i)
                if (quote != 0 && xml[i] == quote)
                    quote = 0;
                else if (quote == 0 && (xml[i] == '"' || xml[i] == '\''))
                    quote = xml[i];
            if (i < xml.size())
                deepest = std::max (deepest, xml[i - 1] == '/' ? depth + 1 : ++depth);
            ++i;
        }
    }
    return deepest;
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    // The framework's envelope: a magic number, the text's length, the text.
    constexpr juce::uint32 envelopeMagic = 0x21324356;
    constexpr int headerSize = 8;

    const auto* bytes = static_cast<const char*> (data);
    if (sizeInBytes > headerSize && juce::ByteOrder::littleEndianInt (bytes) == envelopeMagic)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto textBytes = std::min (sizeInBytes - headerSize, length);
        const std::string_view text (bytes + headerSize, (std::size_t) std::max (textBytes, 0));
        if (length > 0 && (!isStrictUtf8 (text) || hasInstructionInsideTheDocument (text) ||
                           xmlNestingDepth (text.data(), text.size()) > kMaxStateNesting))
            return nullptr;
    }
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace vt
