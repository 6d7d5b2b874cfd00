#pragma once

#include "EditorContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vt
{
// Binds the editor's knobs, boxes and toggles to their controls. A control a
// user moves is written to the store at once; what the host or a preset moved
// is shown at the next refresh, which the editor calls on its display tick.
// Values change on any thread, the audio thread included when a host automates
// them, so looking at them from here needs no listener on any other thread and
// works the same under every host.
class ControlBindings
{
public:
    explicit ControlBindings (EditorControls& controls);
    ~ControlBindings();

    // A knob over the control's range, skewed and snapped as the host holds it;
    // a drag, a typed value, a wheel step or a double-click to the default is one gesture.
    void bind (juce::Slider& slider, std::size_t control);
    // A box whose items are the choice's items in order; each selection is a gesture.
    void bind (juce::ComboBox& box, std::size_t control);
    // A toggle of a switch control; each click is a gesture.
    void bind (juce::ToggleButton& toggle, std::size_t control);

    // Shows every control whose value moved since it was last shown.
    void refresh();

private:
    struct Binding
    {
        std::size_t control = 0;
        // Shows a value without writing it back.
        std::function<void (float)> show;
        float shownValue = 0.0f;
    };

    // Writes a user's value unless the store already holds it; asGesture
    // brackets it as a move of its own.
    void write (std::size_t control, float plainValue, bool asGesture);
    Binding& add (std::size_t control, std::function<void (float)> show);

    EditorControls& controls;
    std::vector<std::unique_ptr<Binding>> bindings;
    // Set while a value from the store is shown, so the widget's own change
    // callback does not write it back as the user's.
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE (ControlBindings)
};
} // namespace vt
