#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vt
{
// Our documents nest their elements two levels deep. The framework's XML reader
// recurses once per level and runs out of stack some ten thousand levels down,
// taking seconds on the way, so anything deeper than this is refused unread.
inline constexpr int kMaxXmlNesting = 256;

// The deepest element nesting of an XML text, found by a single scan that
// builds nothing. Comments, CDATA sections, declarations and quoted attribute
// values are skipped, so their contents are never taken for tags.
int xmlNestingDepth (const char* text, std::size_t size) noexcept;

// The document element of an XML text as read from outside (a state, a preset
// file, the settings file), or nothing for text the framework's reader cannot
// take safely: text that is not UTF-8, has a processing instruction inside the
// document, a reference other than a predefined entity or a character, or
// nests deeper than kMaxXmlNesting. A leading byte order mark is passed over.
std::unique_ptr<juce::XmlElement> parseSafeXml (std::string_view utf8);
} // namespace vt
