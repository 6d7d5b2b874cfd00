#include "SafeXml.h"

#include <algorithm>

namespace
{
// Whether a processing instruction ("<?...") stands anywhere after the start of
// the first element. The framework's reader goes round forever on one that is
// followed by text inside an element; our documents have only their declaration.
bool hasInstructionInsideTheDocument (std::string_view xml) noexcept
{
    for (auto open = xml.find ('<'); open != std::string_view::npos; open = xml.find ('<', open + 1))
        if (open + 1 < xml.size() && xml[open + 1] != '?' && xml[open + 1] != '!')
            return xml.find ("<?", open) != std::string_view::npos;
    return false;
}

// Whether a hexadecimal character reference ("&#x...") is not closed by ';'
// after at most eight digits. The framework's reader steps over the character
// that ends such a reference, and so past the end of a text that ends there.
bool hasUnclosedHexReference (std::string_view xml) noexcept
{
    constexpr std::size_t kMaxHexDigits = 8;
    for (auto at = xml.find ("&#"); at != std::string_view::npos; at = xml.find ("&#", at + 2))
    {
        if (at + 2 >= xml.size() || (xml[at + 2] != 'x' && xml[at + 2] != 'X'))
            continue;
        const auto digits = xml.substr (at + 3, kMaxHexDigits + 1);
        const auto end = digits.find_first_not_of ("0123456789abcdefABCDEF");
        if (end == std::string_view::npos || end > kMaxHexDigits || digits[end] != ';')
            return true;
    }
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

std::unique_ptr<juce::XmlElement> parseSafeXml (std::string_view utf8)
{
    constexpr std::string_view byteOrderMark ("\xEF\xBB\xBF");
    if (utf8.substr (0, byteOrderMark.size()) == byteOrderMark)
        utf8.remove_prefix (byteOrderMark.size());
    if (!isStrictUtf8 (utf8) || hasInstructionInsideTheDocument (utf8) || hasUnclosedHexReference (utf8) ||
        xmlNestingDepth (utf8.data(), utf8.size()) > kMaxXmlNesting)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()));
}
} // namespace vt
