/*
 * Turns the numbers and texts given for parameters into plain values, checking each against its
 * control's kind and range and throwing UsageError with the caller's context otherwise.
 * parsePlainValue matches item texts and off/on first, then passes any number to checkPlainValue;
 * controlFor supplies the ControlInfo both need.
 */
#include "ParameterValues.h"

#include "Errors.h"

#include <cmath>
#include <limits>

namespace vt::render
{
juce::String formatNumber (float value)
{
    return juce::String (value, 0, false);
}

float checkPlainValue (const ControlInfo& control, double number, const juce::String& context)
{
    switch (control.kind)
    {
        case ParameterKind::choice:
        {
            const auto last = control.numChoices - 1;
            // A choice of 3 items takes 0, 1 or 2, and 1.5 or 3 fails; NaN from an unreadable text
            // fails the first test, since it never equals itself.
            if (number != std::floor (number) || number < 0 || number > last)
                throw UsageError (context + ": " + control.id + " takes an item index 0-" + juce::String (last) + " or one of \"" +
                                  juce::StringArray (control.choices, control.numChoices).joinIntoString ("\", \"") + "\"");
            return (float) number;
        }
        case ParameterKind::toggle:
            // NaN is neither 0 nor 1, so an unreadable text for a switch is refused here.
            if (number != 0.0 && number != 1.0)
                throw UsageError (context + ": " + control.id + " is a switch and takes 0/1 or off/on");
            return (float) number;
        case ParameterKind::continuous:
            break;
    }

    // Compared in single precision, as the range is stored, so the end points written out in full are accepted.
    const auto value = (float) number;
    // NaN would pass both float comparisons, so the isfinite test is what refuses it.
    if (!std::isfinite (number) || value < control.start || value > control.end)
        throw UsageError (context + ": " + juce::String (number) + " is outside the range of " + control.id + " (" +
                          formatNumber (control.start) + " to " + formatNumber (control.end) + ")");
    return value;
}

float parsePlainValue (const ControlInfo& control, const juce::String& text, const juce::String& context)
{
    if (control.kind == ParameterKind::choice)
        if (const auto index = juce::StringArray (control.choices, control.numChoices).indexOf (text); index >= 0)
            return (float) index;
    if (control.kind == ParameterKind::toggle && (text == "on" || text == "off"))
        return text == "on" ? 1.0f : 0.0f;

    // Anything else is a number; for a switch or a choice, a text that is none
    // fails their own check with the values they take.
    const auto number = parseNumber (text);
    if (!number && control.kind == ParameterKind::continuous)
        throw UsageError (context + ": \"" + text + "\" is not a number");
    return checkPlainValue (control, number.value_or (std::numeric_limits<double>::quiet_NaN()), context);
}

ControlInfo controlFor (const juce::String& id, const juce::String& context)
{
    const auto control = findControl (id.toStdString());
    // The hint points to --list-params, where the IDs are listed, instead of --help.
    if (!control)
        throw UsageError (context + ": unknown parameter ID \"" + id + "\"", "--list-params");
    return controlInfo (*control);
}
} // namespace vt::render
