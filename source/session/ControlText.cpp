#include "ControlText.h"

#include "ParameterStore.h"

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

constexpr double kPerCent = 100.0;

std::optional<double> scaleOf (const juce::String& parameterUnit, const juce::String& typedUnit)
{
    if (typedUnit.isEmpty())
        return 1.0;
    for (const auto& unit : kTypedUnits)
        if (typedUnit == unit.typed && parameterUnit == unit.parameterUnit)
            return unit.scale;
    return std::nullopt;
}

// A number written out in full, with an optional sign: "-6.5", "+3", "0.25".
std::optional<double> parseSignedNumber (const juce::String& text)
{
    // from_chars reads a minus sign but no plus.
    const auto hasPlus = text.startsWithChar ('+');
    const auto digits = hasPlus ? text.substring (1) : text;
    if (hasPlus && digits.startsWithChar ('-'))
        return std::nullopt;
    return parseNumber (digits);
}

// As many decimals as the interval has, worked out as JUCE's AudioParameterFloat
// does for its text, so the numbers read the same in every format.
int decimalsOf (float interval)
{
    constexpr int kMostDecimals = 7;
    if (interval == 0.0f)
        return kMostDecimals;
    if (juce::approximatelyEqual (std::abs (interval - std::floor (interval)), 0.0f))
        return 0;
    int decimals = kMostDecimals;
    auto digits = std::abs (juce::roundToInt (interval * std::pow (10, kMostDecimals)));
    while ((digits % 10) == 0 && decimals > 0)
    {
        --decimals;
        digits /= 10;
    }
    return decimals;
}

juce::String switchText (bool on)
{
    return on ? TRANS ("On") : TRANS ("Off");
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String unitOf (std::size_t control)
{
    return control < kNumParameters ? kParameterTable[control].unit : "";
}

juce::String parameterText (std::size_t control, float plainValue)
{
    const auto info = controlInfo (control);
    const auto held = heldValue (info, plainValue);
    switch (info.kind)
    {
        case ParameterKind::toggle:
            return switchText (held >= 0.5f);
        case ParameterKind::choice:
            return info.choices[(int) held];
        case ParameterKind::continuous:
            break;
    }
    return juce::String (held, decimalsOf (info.interval));
}

juce::String valueBoxText (std::size_t control, float plainValue)
{
    const auto text = parameterText (control, plainValue);
    const auto unit = unitOf (control);
    if (unit.isEmpty())
        return text;
    const auto sign = unit == "dB" && !text.startsWithChar ('-') ? "+" : "";
    return sign + text + " " + unit;
}

std::optional<double> typedValue (std::size_t control, const juce::String& text)
{
    const auto info = controlInfo (control);
    const auto trimmed = text.trim();
    if (info.kind == ParameterKind::toggle)
        for (const auto on : { false, true })
            if (trimmed.equalsIgnoreCase (switchText (on)))
                return on ? 1.0 : 0.0;
    for (int item = 0; item < info.numChoices; ++item)
        if (trimmed.equalsIgnoreCase (info.choices[item]))
            return (double) item;
    if (info.kind != ParameterKind::continuous)
        return parseSignedNumber (trimmed);

    // A control without a unit is a share of something, which may be typed in per cent.
    if (trimmed.endsWithChar ('%'))
    {
        const auto number = parseSignedNumber (trimmed.dropLastCharacters (1).trimEnd());
        if (!number || unitOf (control).isNotEmpty())
            return std::nullopt;
        return *number / kPerCent;
    }

    auto unitStart = trimmed.length();
    while (unitStart > 0 && juce::CharacterFunctions::isLetter (trimmed[unitStart - 1]))
        --unitStart;
    const auto number = parseSignedNumber (trimmed.substring (0, unitStart).trimEnd());
    const auto scale = scaleOf (unitOf (control), trimmed.substring (unitStart).toLowerCase());
    if (!number || !scale)
        return std::nullopt;
    return *number * *scale;
}
} // namespace vt
