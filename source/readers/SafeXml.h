#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vt
{
// The bounds on a document's shape, checked before any of it is built. Our
// largest documents are a state (a root with a few attributes, one element per
// parameter with two, and a TAPE element with three), a preset file (a root with
// three attributes and one element per parameter) and the settings file (one
// element per setting): a few dozen elements, none with more than a handful of
// attributes, two levels deep. The bounds leave a wide margin for what later
// versions add, and refuse what only a hostile or broken file holds.

// The framework's XML reader recurses once per level and runs out of stack some
// ten thousand levels down, taking seconds on the way.
inline constexpr int kMaxXmlNesting = 256;

// Each element costs the framework's reader an allocation of its own, some two
// hundred bytes: twenty million empty elements in an 80 MB state took 43 s and
// 3.9 GB before it crashed. A hundred times our largest document's count.
inline constexpr std::size_t kMaxXmlElements = 4096;

// Attributes are kept in a list, so each lookup walks them, and the processor
// checks each against the others when it reads a state: 160 thousand on one
// element (1.6 MB) took over a minute. Ten times the most we write on one.
inline constexpr std::size_t kMaxXmlAttributesPerElement = 64;

// An XML text's shape as the framework's reader would build it: its elements,
// the most attributes on any one, and the deepest nesting. Found by a single
// linear scan that builds nothing. Comments, CDATA sections, declarations and
// quoted attribute values are skipped, so their contents are never taken for
// tags; each quoted value in a tag is one attribute.
struct XmlShape
{
    std::size_t elements = 0;
    std::size_t mostAttributes = 0;
    int deepest = 0;

    // Whether the shape lies within every bound above.
    bool isWithinBounds() const noexcept
    {
        return elements <= kMaxXmlElements && mostAttributes <= kMaxXmlAttributesPerElement && deepest <= kMaxXmlNesting;
    }
};
XmlShape xmlShape (const char* text, std::size_t size) noexcept;

// The document element of an XML text as read from outside (a state, a preset
// file, the settings file), or nothing for text the framework's reader cannot
// take safely: text that is not UTF-8, has a processing instruction inside the
// document, a reference other than a predefined entity or a character, or a
// shape beyond the bounds above. A leading byte order mark is passed over.
std::unique_ptr<juce::XmlElement> parseSafeXml (std::string_view utf8);
} // namespace vt
