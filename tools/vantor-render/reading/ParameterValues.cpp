#include "ParameterValues.h"

#include "Errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vt::render
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String formatNumber (float value)
{
    return juce::String (value, 0, false);
}

float checkPlainValue (const juce::RangedAudioParameter& parameter, double number, const juce::String& context)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const auto last = choice->choices.size() - 1;
        if (number != std::floor (number) || number < 0 || number > last)
            throw UsageError (context + ": " + parameter.paramID + " takes an item index 0-" + juce::String (last) + " or one of \"" +
                              choice->choices.joinIntoString ("\", \"") + "\"");
        return (float) number;
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (number != 0.0 && number != 1.0)
            throw UsageError (context + ": " + parameter.paramID + " is a switch and takes 0/1 or off/on");
        return (float) number;
    }

    // Compared in single precision, as the range is stored, so the end points written out in full are accepted.
    const auto value = (float) number;
    const auto& range = parameter.getNormalisableRange();
    if (!std::isfinite (number) || value < range.start || value > range.end)
        throw UsageError (context + ": " + juce::String (number) + " is outside the range of " + parameter.paramID + " (" +
                          formatNumber (range.start) + " to " + formatNumber (range.end) + ")");
    return value;
}

float parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, const juce::String& context)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        if (const auto index = choice->choices.indexOf (text); index >= 0)
            return (float) index;
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr && (text == "on" || text == "off"))
        return text == "on" ? 1.0f : 0.0f;

    // Anything else is a number; for a switch or a choice, a text that is none
    // fails their own check with the values they take.
    const auto number = parseNumber (text);
    if (!number && dynamic_cast<const juce::AudioParameterFloat*> (&parameter) != nullptr)
        throw UsageError (context + ": \"" + text + "\" is not a number");
    return checkPlainValue (parameter, number.value_or (std::numeric_limits<double>::quiet_NaN()), context);
}
} // namespace vt::render
