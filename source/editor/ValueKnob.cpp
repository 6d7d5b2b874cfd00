#include "ValueKnob.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vt
{
namespace
{
// The units a value may be typed in, lower case, and how many of the
// parameter's own units each stands for.
struct TypedUnit
{
    const char* parameterUnit;
    const char* typed;
    double scale;
};

constexpr TypedUnit kTypedUnits[] = {
    { "ms", "ms", 1.0 }, { "ms", "s", 1000.0 }, { "Hz", "hz", 1.0 }, { "Hz", "khz", 1000.0 }, { "Hz", "k", 1000.0 }, { "dB", "db", 1.0 },
};

std::optional<double> scaleOf (const ParameterInfo& info, const juce::String& typedUnit)
{
    if (typedUnit.isEmpty())
        return 1.0;
    for (const auto& unit : kTypedUnits)
        if (typedUnit == unit.typed && juce::String (info.unit) == unit.parameterUnit)
            return unit.scale;
    return std::nullopt;
}

// A number written out in full, with an optional sign: "-6.5", "+3", "0.25".
std::optional<double> parseNumber (const juce::String& text)
{
    // from_chars reads a minus sign but no plus.
    const auto hasPlus = text.startsWithChar ('+');
    const auto utf8 = (hasPlus ? text.substring (1) : text).toStdString();
    if (hasPlus && !utf8.empty() && utf8.front() == '-')
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

juce::String valueBoxText (const ParameterInfo& info, const juce::String& parameterText)
{
    const juce::String unit (info.unit);
    if (unit.isEmpty())
        return parameterText;
    const auto sign = unit == "dB" && !parameterText.startsWithChar ('-') ? "+" : "";
    return sign + parameterText + " " + unit;
}

std::optional<double> typedValue (const ParameterInfo& info, const juce::String& text)
{
    const auto trimmed = text.trim();
    auto unitStart = trimmed.length();
    while (unitStart > 0 && juce::CharacterFunctions::isLetter (trimmed[unitStart - 1]))
        --unitStart;

    const auto number = parseNumber (trimmed.substring (0, unitStart).trimEnd());
    const auto scale = scaleOf (info, trimmed.substring (unitStart).toLowerCase());
    if (!number || !scale)
        return std::nullopt;
    return *number * *scale;
}

ValueKnob::ValueKnob (const ParameterInfo& parameterInfo, const juce::RangedAudioParameter& boundParameter)
    : info (parameterInfo), parameter (boundParameter)
{
    // Ctrl, Alt and Cmd would switch the framework's drag to its velocity mode;
    // this knob drags in its own way, and Alt-click returns it to its default.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

juce::String ValueKnob::getTextFromValue (double value)
{
    return valueBoxText (info, parameter.getText (parameter.convertTo0to1 ((float) value), 0));
}

double ValueKnob::getValueFromText (const juce::String& text)
{
    // A text that is no value leaves the knob where it is, not at the range's start.
    return typedValue (info, text).value_or (getValue());
}

void ValueKnob::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    // The framework's Alt-click returns the knob to its default and drags nothing.
    draggingValue = isEnabled() && e.mods.withoutMouseButtons() != juce::ModifierKeys (juce::ModifierKeys::altModifier);
    lastDragPosition = e.position;
    dragProportion = valueToProportionOfLength (getValue());
}

void ValueKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (!draggingValue)
        return;

    // Right and up turn the knob up, as the framework's own drag of this style does.
    const auto pixels = (double) (e.position.x - lastDragPosition.x) + (double) (lastDragPosition.y - e.position.y);
    lastDragPosition = e.position;

    const auto pixelsForFullTravel = (double) getMouseDragSensitivity() / (isFine (e.mods) ? kFineFactor : 1.0);
    dragProportion = juce::jlimit (0.0, 1.0, dragProportion + pixels / pixelsForFullTravel);
    setValue (proportionOfLengthToValue (dragProportion), juce::sendNotificationSync);
}

void ValueKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The framework steps by a share of the travel per notch, at least one interval.
    auto scaled = wheel;
    if (isFine (e.mods))
    {
        scaled.deltaX *= (float) kFineFactor;
        scaled.deltaY *= (float) kFineFactor;
    }
    juce::Slider::mouseWheelMove (e, scaled);
}
} // namespace vt
