#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace vt
{
// A finite number written out in full, as in "0.25" or "-3": no plus sign, no
// space, nothing after it; anything else is none.
std::optional<double> parseNumber (const juce::String& text);

// A control's unit as the editor's value boxes show it; empty for a number
// without one, a switch or a choice.
juce::String unitOf (std::size_t control);

// The control's own text for a plain value, as the value is held (within its
// range, snapped): what JUCE's parameters give hosts, so every format and the
// editor read the same. A number with as many decimals as its interval has,
// "On" or "Off", a choice's item.
juce::String parameterText (std::size_t control, float plainValue);

// What a value box shows: the control's own text followed by its unit; a gain
// carries its sign, as "+0.0 dB".
juce::String valueBoxText (std::size_t control, float plainValue);

// Text typed for a control, in its own units, not yet held in its range. A
// number may be followed by its unit, or a larger one may stand in for it
// ("1.5 s", "8 kHz"), and a number without a unit may be typed in per cent
// ("25%"); a switch takes "On" or "Off" and a choice an item's text,
// in any case, or either of them its number. Any other text is no value.
std::optional<double> typedValue (std::size_t control, const juce::String& text);
} // namespace vt
