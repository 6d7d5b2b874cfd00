#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vt
{
// JUCE 8 describes fonts with juce::FontOptions; JUCE 7 builds them from height and style directly.
inline juce::Font makeFont (float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style));
#else
    return juce::Font (height, style);
#endif
}
} // namespace vt
