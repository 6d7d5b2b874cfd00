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

// Where the first `end` at or after `from` ends, or the end of the text.
std::size_t pastNext (std::string_view xml, std::size_t from, std::string_view end) noexcept
{
    const auto found = xml.find (end, from);
    return found == std::string_view::npos ? xml.size() : found + end.size();
}

// The length of the reference at the start of `text` (which starts with '&')
// when it is one of the five predefined entities or a character reference to
// a character XML allows, or 0.
std::size_t plainReferenceLength (std::string_view text) noexcept
{
    for (const std::string_view entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (text.substr (0, entity.size()) == entity)
            return entity.size();

    const auto hex = text.substr (0, 3) == "&#x" || text.substr (0, 3) == "&#X";
    if (!hex && text.substr (0, 2) != "&#")
        return 0;
    constexpr std::size_t kMaxDigits = 8; // past 0x10FFFF in either base
    constexpr unsigned long kLastCharacter = 0x10FFFF;
    const std::size_t firstDigit = hex ? 3 : 2;
    unsigned long character = 0;
    std::size_t i = firstDigit;
    for (; i < text.size() && i - firstDigit < kMaxDigits; ++i)
    {
        const auto c = text[i];
        const auto digit = c >= '0' && c <= '9'          ? c - '0'
                           : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                           : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0)
            break;
        character = character * (hex ? 16 : 10) + (unsigned long) digit;
    }
    const auto isXmlCharacter = character != 0 && character <= kLastCharacter && !(character >= 0xD800 && character <= 0xDFFF);
    return i > firstDigit && i < text.size() && text[i] == ';' && isXmlCharacter ? i + 1 : 0;
}

// Whether every '&' in the text starts a plain reference: a predefined entity
// or a character reference. The framework's reader steps past the end of a
// text that ends in a reference left open, puts a NUL into the text for
// "&#x;", and looks other names up in a document type declaration; our
// documents use none of that. The whole text is checked, comments and CDATA
// sections included: where the reader takes a '<' for the start of a comment,
// a declaration or a tag is its own affair, and any guess of ours that differs
// would let a reference through unchecked.
bool hasOnlyPlainReferences (std::string_view xml) noexcept
{
    for (auto at = xml.find ('&'); at != std::string_view::npos; at = xml.find ('&', at + 1))
        if (plainReferenceLength (xml.substr (at)) == 0)
            return false;
    return true;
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
XmlShape xmlShape (const char* text, std::size_t size) noexcept
{
    const std::string_view xml (text, size);

    XmlShape shape;
    int depth = 0;
    for (std::size_t i = 0; i < xml.size();)
    {
        if (xml[i] != '<')
            ++i;
        else if (xml.compare (i, 4, "<!--") == 0)
            i = pastNext (xml, i + 4, "-->");
        else if (xml.compare (i, 9, "<![CDATA[") == 0)
            i = pastNext (xml, i + 9, "]]>");
        else if (xml.compare (i, 2, "<?") == 0)
            i = pastNext (xml, i + 2, "?>");
        else if (xml.compare (i, 2, "<!") == 0)
            i = pastNext (xml, i + 2, ">");
        else if (xml.compare (i, 2, "</") == 0)
        {
            depth = std::max (0, depth - 1);
            i = pastNext (xml, i + 2, ">");
        }
        else
        {
            // An opening tag ends at the first '>' outside a quoted value; "/>" closes it at once.
            char quote = 0;
            std::size_t attributes = 0;
            for (++i; i < xml.size() && (quote != 0 || xml[i] != '>'); ++i)
                if (quote != 0 && xml[i] == quote)
                    quote = 0;
                else if (quote == 0 && (xml[i] == '"' || xml[i] == '\''))
                {
                    quote = xml[i];
                    ++attributes;
                }
            if (i < xml.size())
            {
                ++shape.elements;
                shape.mostAttributes = std::max (shape.mostAttributes, attributes);
                shape.deepest = std::max (shape.deepest, xml[i - 1] == '/' ? depth + 1 : ++depth);
            }
            ++i;
        }
    }
    return shape;
}

std::unique_ptr<juce::XmlElement> parseSafeXml (std::string_view utf8)
{
    constexpr std::string_view byteOrderMark ("\xEF\xBB\xBF");
    if (utf8.substr (0, byteOrderMark.size()) == byteOrderMark)
        utf8.remove_prefix (byteOrderMark.size());
    if (!isStrictUtf8 (utf8) || hasInstructionInsideTheDocument (utf8) || !hasOnlyPlainReferences (utf8) ||
        !xmlShape (utf8.data(), utf8.size()).isWithinBounds())
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (utf8.data(), (int) utf8.size()));
}
} // namespace vt
