#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

namespace vt
{
// A saved state nests its elements two levels deep. The framework's XML reader
// recurses once per level and runs out of stack some ten thousand levels down,
// taking seconds on the way, so anything deeper than this is refused unread.
inline constexpr int kMaxStateNesting = 256;

// The deepest element nesting of an XML text, found by a single scan that
// builds nothing. Comments, CDATA sections, declarations and quoted attribute
// values are skipped, so their contents are never taken for tags.
int xmlNestingDepth (const char* text, std::size_t size) noexcept;

// The XML document of a state blob in the framework's envelope, or nothing for
// bytes that are no such blob, whose text is not UTF-8, has a processing
// instruction inside the document or nests deeper than kMaxStateNesting.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
} // namespace vt
