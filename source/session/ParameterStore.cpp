#include "ParameterStore.h"

namespace vt
{
juce::NormalisableRange<float> rangeOf (const ControlInfo& control)
{
    return { control.start, control.end, control.interval, control.skew };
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
