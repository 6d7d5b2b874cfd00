#include "ValueKnob.h"

#include "ControlText.h"

#include <optional>

namespace vt
{
ValueKnob::ValueKnob (const ParameterInfo& parameterInfo) : info (parameterInfo)
{
    // Ctrl, Alt and Cmd would switch the framework's drag to its velocity mode;
    // this knob drags in its own way, and Alt-click returns it to its default.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

juce::String ValueKnob::getTextFromValue (double value)
{
    return valueBoxText (indexOf (info.param), (float) value);
}

double ValueKnob::getValueFromText (const juce::String& text)
{
    // A text that is no value leaves the knob where it is, not at the range's start.
    return typedValue (indexOf (info.param), text).value_or (getValue());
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

void ValueKnob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    keepValueBoxOffTheTabPath();
}

void ValueKnob::enablementChanged()
{
    juce::Slider::enablementChanged();
    keepValueBoxOffTheTabPath();
}

void ValueKnob::keepValueBoxOffTheTabPath()
{
    for (auto* child : getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
        {
            valueBox->setWantsKeyboardFocus (false);
            valueBox->setFocusContainerType (juce::Component::FocusContainerType::none);
        }
}

bool ValueKnob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        showTextBox();
        return true;
    }

    const auto step = kKeyStep * (isFine (mods) ? kFineFactor : 1.0);
    const auto proportion = valueToProportionOfLength (getValue());
    std::optional<double> target;
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::rightKey))
        target = proportion + step;
    else if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::leftKey))
        target = proportion - step;
    else if (key.isKeyCode (juce::KeyPress::pageUpKey))
        target = proportion + step * kPageSteps;
    else if (key.isKeyCode (juce::KeyPress::pageDownKey))
        target = proportion - step * kPageSteps;
    else if (key.isKeyCode (juce::KeyPress::homeKey))
        target = 0.0;
    else if (key.isKeyCode (juce::KeyPress::endKey))
        target = 1.0;
    if (!target)
        return false;

    const ScopedDragNotification gesture (*this);
    const auto before = getValue();
    setValue (proportionOfLengthToValue (juce::jlimit (0.0, 1.0, *target)), juce::sendNotificationSync);
    // A fine step smaller than the control's interval still moves it by one.
    if (getValue() == before && *target != proportion)
        setValue (before + (*target > proportion ? getInterval() : -getInterval()), juce::sendNotificationSync);
    return true;
}
} // namespace vt
