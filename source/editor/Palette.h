#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours: warm browns of old tape with an amber accent.
namespace vt::palette
{
inline const juce::Colour background{ 0xff1a1714 };
inline const juce::Colour panel{ 0xff0f0d0b }; // behind the wear view
inline const juce::Colour accent{ 0xffd9a05b };
inline const juce::Colour healthyTape{ 0xffd9a05b };
inline const juce::Colour wornTape{ 0xff43291f };
inline const juce::Colour text{ 0xff9a8a7a };
inline const juce::Colour dim{ 0xff342a22 }; // outlines and the level meter's track
} // namespace vt::palette
