#pragma once

#include "Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{
// A rotary knob that reads as its value with its unit, as its value box text
// (ControlText.h), accepts typed values with or without it, adjusts finely while Shift is held and steps with the
// mouse wheel. The attachment binds it to the parameter as any slider.
class ValueKnob : public juce::Slider
{
public:
    // Shift drags and scrolls a tenth as far: an Output knob's 0.1 dB step then
    // takes about seven pixels, where a plain drag skips over some of them.
    static constexpr double kFineFactor = 0.1;

    explicit ValueKnob (const ParameterInfo& info);

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    static bool isFine (const juce::ModifierKeys& mods) noexcept { return mods.isShiftDown(); }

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
