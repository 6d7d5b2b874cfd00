#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace vt
{
// A control's range as hosts hold it: a continuous parameter snapped to its
// interval along its skew, a toggle at 0 or 1, a choice at an item's index.
juce::NormalisableRange<float> rangeOf (const ControlInfo& control);

// A plain value as a host's parameter holds it once set: within the range and
// snapped, so the renderer and a plug-in host hand the session the same number.
float heldValue (const ControlInfo& control, float plainValue);

// A plain value on the 0 to 1 scale hosts automate.
float normalisedValue (const ControlInfo& control, float plainValue);

// Where a session's control values live, in each control's own units: what
// presets and states are set through and read from, whoever keeps the values
// (a host's parameter tree, or the store below).
class ParameterStore
{
public:
    virtual ~ParameterStore() = default;

    virtual float plainValue (std::size_t control) const noexcept = 0;

    // asUserGesture: the change is the user's, as a preset's load is, so a
    // host recording automation takes it; a state's values are not.
    virtual void setPlainValue (std::size_t control, float plainValue, bool asUserGesture) = 0;
};

// The store of a session that no parameter tree hosts (the renderer, our own
// plug-in shells): every control at its held value, readable from any thread.
class PlainParameterStore final : public ParameterStore
{
public:
    // Every control at its default.
    PlainParameterStore();

    float plainValue (std::size_t control) const noexcept override { return values[control].load (std::memory_order_relaxed); }
    void setPlainValue (std::size_t control, float plainValue, bool asUserGesture = false) override;

private:
    std::array<std::atomic<float>, kNumControls> values;
};
} // namespace vt
