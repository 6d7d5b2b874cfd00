#include "ParameterStore.h"

namespace vt
{
juce::NormalisableRange<float> rangeOf (const ControlInfo& control)
{
    if (control.kind != ParameterKind::choice)
        return { control.start, control.end, control.interval, control.skew };
    // A choice's range as JUCE's AudioParameterChoice builds it, which rounds
    // an index half way between two items to the even one (2.5 to 2), where a
    // plain range rounds it up.
    juce::NormalisableRange<float> range{ control.start, control.end,
                                          [] (float, float end, float normalised) { return juce::jlimit (0.0f, end, normalised * end); },
                                          [] (float, float end, float plain) { return juce::jlimit (0.0f, 1.0f, plain / end); },
                                          [] (float start, float end, float plain)
                                          { return (float) juce::roundToInt (juce::jlimit (start, end, plain)); } };
    range.interval = control.interval;
    return range;
}

float heldValue (const ControlInfo& control, float plainValue)
{
    // Through the normalised scale and back, as a host's parameter takes a value.
    const auto range = rangeOf (control);
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue (control, plainValue))));
}

float normalisedValue (const ControlInfo& control, float plainValue)
{
    const auto range = rangeOf (control);
    return range.convertTo0to1 (range.snapToLegalValue (plainValue));
}

PlainParameterStore::PlainParameterStore()
{
    // A default off its parameter's grid is held on it, as a host holds it.
    for (std::size_t control = 0; control < kNumControls; ++control)
        values[control].store (heldValue (controlInfo (control), controlInfo (control).defaultValue));
}

void PlainParameterStore::setPlainValue (std::size_t control, float plainValue, bool)
{
    values[control].store (heldValue (controlInfo (control), plainValue), std::memory_order_relaxed);
}
} // namespace vt
