#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vt
{
// The XML document of a state blob in the framework's envelope, or nothing for
// bytes that are no such blob or whose text parseSafeXml refuses.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
} // namespace vt
