#pragma once

// Numbers, times and parameter values as the command line and automation
// files write them. Each check throws UsageError naming its context.

#include "ControlText.h"
#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vt::render
{
// The longest tail and the latest press time: a day of audio, far beyond any
// render, and small enough that sample counts at any rate stay exact.
inline constexpr double kMaxSeconds = 86400.0;

// A number as the tool prints it: as short as it reads, no trailing zeros.
juce::String formatNumber (float value);

// A plain value in the parameter's own units from its text as --set takes it:
// a number, a switch's off/on or a choice's item text. Throws UsageError
// naming the context for anything else or a value outside the range.
float parsePlainValue (const ControlInfo& control, const juce::String& text, const juce::String& context);

// The same check for a value that is already a number.
float checkPlainValue (const ControlInfo& control, double value, const juce::String& context);

// The control of a parameter or switch ID. Throws UsageError naming the
// context for an ID there is none of.
ControlInfo controlFor (const juce::String& id, const juce::String& context);
} // namespace vt::render
