#pragma once

#include "Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{
// A rotary knob that reads as its value with its unit, as its value box text
// (ControlText.h), accepts typed values with or without it, adjusts finely while
// Shift is held and steps with the mouse wheel and the keys: the arrows step it,
// Page Up and Down step it further, Home and End take it to its ends, Return
// opens its value box. Each step is a gesture of its own. The editor's bindings
// tie it to its control as any slider.
class ValueKnob : public juce::Slider
{
public:
    // Shift drags and scrolls a tenth as far: an Output knob's 0.1 dB step then
    // takes about seven pixels, where a plain drag skips over some of them.
    static constexpr double kFineFactor = 0.1;
    // An arrow key's step, as a share of the travel: fifty presses from end to
    // end; a page is five steps.
    static constexpr double kKeyStep = 0.02;
    static constexpr double kPageSteps = 5.0;

    explicit ValueKnob (const ParameterInfo& info);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;

private:
    static bool isFine (const juce::ModifierKeys& mods) noexcept { return mods.isShiftDown(); }
    // Tab moves from knob to knob: the value box, which the framework makes
    // focusable whenever it makes it editable, opens with Return instead.
    void keepValueBoxOffTheTabPath();

    const ParameterInfo& info;

    // A drag moves the knob by each step of the mouse from where the last one
    // left it, so pressing or releasing Shift mid-drag never makes it jump. The
    // position is kept between steps unsnapped, so fine steps smaller than the
    // parameter's interval still add up.
    bool draggingValue = false;
    juce::Point<float> lastDragPosition;
    double dragProportion = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueKnob)
};
} // namespace vt
