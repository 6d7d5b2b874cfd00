/*
 * Keeps each widget and its control in step in both directions. Binding a widget stores a show
 * callback that pushes a store value into the widget, and hooks the widget's own callback up to
 * write. The showing flag is set while show runs, at bind time and in refresh, so write drops the
 * change the widget reports back. refresh compares each control's value with the one last shown
 * and touches a widget only when something else moved its control.
 */
#include "ControlBindings.h"

namespace vt
{
namespace
{
// The slider travels the control's own range, so its positions, drags and
// snapped steps are the host's.
juce::NormalisableRange<double> sliderRangeOf (const ControlInfo& info)
{
    const auto held = rangeOf (info);
    const auto withEnds = [held] (double start, double end)
    {
        auto range = held;
        range.start = (float) start;
        range.end = (float) end;
        return range;
    };
    // Each conversion rebuilds the held float range with the ends the slider passes, so the held
    // range's own skew and snapping decide every mapping.
    juce::NormalisableRange<double> range{ (double) held.start, (double) held.end,
                                           [withEnds] (double start, double end, double proportion)
                                           { return (double) withEnds (start, end).convertFrom0to1 ((float) proportion); },
                                           [withEnds] (double start, double end, double value)
                                           { return (double) withEnds (start, end).convertTo0to1 ((float) value); },
                                           [withEnds] (double start, double end, double value)
                                           { return (double) withEnds (start, end).snapToLegalValue ((float) value); } };
    // Copied beside the lambdas so the double range reports the same step and skew as the held
    // one.
    range.interval = held.interval;
    range.skew = held.skew;
    range.symmetricSkew = held.symmetricSkew;
    return range;
}
} // namespace

ControlBindings::ControlBindings (EditorControls& editorControls) : controls (editorControls) {}

ControlBindings::~ControlBindings() = default;

ControlBindings::Binding& ControlBindings::add (std::size_t control, std::function<void (float)> show)
{
    // Each binding is held by pointer, so the reference returned here stays valid as the vector
    // grows.
    auto& binding = *bindings.emplace_back (std::make_unique<Binding> (Binding{ control, std::move (show), 0.0f }));
    binding.shownValue = controls.plainValue (control);
    // show notifies the widget synchronously, and write ignores that notification while showing is
    // set, so binding never writes the initial value back.
    const juce::ScopedValueSetter<bool> fromStore (showing, true);
    binding.show (binding.shownValue);
    return binding;
}

void ControlBindings::bind (juce::Slider& slider, std::size_t control)
{
    const auto& info = controlInfo (control);
    slider.setNormalisableRange (sliderRangeOf (info));
    slider.setDoubleClickReturnValue (true, (double) heldValue (info, info.defaultValue));
    add (control, [&slider] (float value) { slider.setValue ((double) value, juce::sendNotificationSync); });
    slider.onDragStart = [this, control] { controls.beginGesture (control); };
    slider.onDragEnd = [this, control] { controls.endGesture (control); };
    // The framework brackets a typed value, a wheel step and a double-click in
    // a drag of their own, so every change here is part of a gesture.
    slider.onValueChange = [this, control, &slider] { write (control, (float) slider.getValue(), false); };
}

void ControlBindings::bind (juce::ComboBox& box, std::size_t control)
{
    // The item index and the choice value are the same number, rounded from the stored float.
    add (control, [&box] (float value) { box.setSelectedItemIndex (juce::roundToInt (value), juce::sendNotificationSync); });
    // A box has no drag to bracket, so every selection is written as a gesture of its own.
    box.onChange = [this, control, &box] { write (control, (float) box.getSelectedItemIndex(), true); };
}

void ControlBindings::bind (juce::ToggleButton& toggle, std::size_t control)
{
    // Any value of 0.5 or above shows as on.
    add (control, [&toggle] (float value) { toggle.setToggleState (value >= 0.5f, juce::sendNotificationSync); });
    toggle.onClick = [this, control, &toggle] { write (control, toggle.getToggleState() ? 1.0f : 0.0f, true); };
}

void ControlBindings::write (std::size_t control, float plainValue, bool asGesture)
{
    // A change echoed while showing, or one the store already holds, is dropped and never reaches
    // the host.
    if (showing || controls.plainValue (control) == plainValue)
        return;
    controls.setPlainValue (control, plainValue, asGesture);
}

void ControlBindings::refresh()
{
    // Set for the whole pass, so every show below is kept from being written back.
    const juce::ScopedValueSetter<bool> fromStore (showing, true);
    for (auto& binding : bindings)
        if (const auto value = controls.plainValue (binding->control); value != binding->shownValue)
        {
            binding->shownValue = value;
            binding->show (value);
        }
}
} // namespace vt
