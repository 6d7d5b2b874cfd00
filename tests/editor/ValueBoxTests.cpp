// A knob's text box reads as its value with its unit and takes typed values
// with or without it, while hosts keep the parameter's own texts; a knob
// adjusts finely with Shift held and steps with the mouse wheel.

#include "EditorTestSupport.h"
#include "HostSupport.h"

#include <vector>

using namespace vt::test;

namespace
{
// Parameters report their raw value in plain units (ms, Hz, dB), which is what the cases' expected
// numbers are written in.
float rawValue (VantorProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// The slider's text box is taken to be its first Label child; the result is dereferenced
// unchecked, so this is only for knobs that have a box.
juce::Label& textBoxOf (juce::Slider& slider)
{
    return *findChild<juce::Label> (slider);
}

// Both the event time and the mouse-down time are "now", and the mouse-down position is always the
// slider's centre, so a drag's distance is measured from where drag() presses.
juce::MouseEvent mouseAt (juce::Slider& slider, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider,
                             &slider, now, slider.getLocalBounds().getCentre().toFloat(), now, 1, true);
}

// A drag straight up the knob in steps, Shift held for some of them.
struct DragStep
{
    float pixelsUp;
    bool shift;
};

// Calls the slider's own mouse handlers directly, without the message loop; the press is at the
// centre and the release carries no modifiers, so Shift never outlasts the last step.
void drag (juce::Slider& slider, const std::vector<DragStep>& steps)
{
    const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    auto position = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseAt (slider, position, button));
    for (const auto& step : steps)
    {
        // Steps accumulate: y shrinks as the mouse goes up, and a negative pixelsUp moves back
        // down from wherever the previous step ended.
        position.y -= step.pixelsUp;
        slider.mouseDrag (mouseAt (slider, position, step.shift ? button.withFlags (juce::ModifierKeys::shiftModifier) : button));
    }
    slider.mouseUp (mouseAt (slider, position, {}));
}

// One notch of a mouse wheel, as the Linux windowing delivers it.
constexpr float kWheelNotch = 50.0f / 256.0f;
// Shared by every scroll() in the file, so each event's time is one millisecond later than the one
// before, even within the same millisecond of the clock.
int wheelEvents = 0;

// One notch upward (positive deltaY) at the slider's centre, with Shift as asked.
void scroll (juce::Slider& slider, bool shift)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = kWheelNotch;
    // The framework drops a second event with the same time as a duplicate.
    const auto time = juce::Time (juce::Time::getCurrentTime().toMilliseconds() + ++wheelEvents);
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                             shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys(), 0.0f,
                                             0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, time, centre, time, 0, false),
                           wheel);
}
} // namespace

// Each case moves the parameter as a host would, then checks the host text and, for knobs, the
// box; for example outGain at 7.3 reads "7.3" to the host and "+7.3 dB" in the box.
TEST (ValueBox, ShowsTheUnitWhileHostsKeepTheParameterText)
{
    struct Case
    {
        const char* id;
        const char* caption; // nullptr: a switch or the division, which have no text box
        float value;
        const char* hostText;
        const char* boxText;
    };
    const Case cases[] = {
        { "loopTime", "Loop", 2000.0f, "2000", "2000 ms" }, { "loopTime", "Loop", 16000.0f, "16000", "16000 ms" },
        { "tone", "Tone", 8000.0f, "8000", "8000 Hz" },     { "tone", "Tone", 500.0f, "500", "500 Hz" },
        { "outGain", "Output", 0.0f, "0.0", "+0.0 dB" },    { "outGain", "Output", 7.3f, "7.3", "+7.3 dB" },
        { "outGain", "Output", -6.5f, "-6.5", "-6.5 dB" },  { "outGain", "Output", -24.0f, "-24.0", "-24.0 dB" },
        { "mix", "Mix", 0.5f, "0.500", "0.500" },           { "feedback", "Feedback", 1.05f, "1.050", "1.050" },
        { "revDamp", "Damp", 0.25f, "0.250", "0.250" },     { "loopSync", nullptr, 1.0f, "On", nullptr },
        { "freeze", nullptr, 0.0f, "Off", nullptr },        { "loopDiv", nullptr, 2.0f, "1 bar", nullptr },
        { "loopDiv", nullptr, 5.0f, "8 bars", nullptr },
    };

    OpenEditor open;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.value));
        // moveFromHost refreshes the controls at once, so the box shows the value without waiting
        // for a timer tick.
        open.moveFromHost (c.id, c.value);
        auto& parameter = *open.processor.apvts.getParameter (c.id);
        EXPECT_EQ (parameter.getCurrentValueAsText(), c.hostText);
        EXPECT_EQ (parameter.getLabel(), "") << "hosts get no unit label";
        // Switches and the division have no knob, so only their host text is checked.
        if (c.caption == nullptr)
            continue;
        auto* slider = findKnobSlider (open.panel(), c.caption);
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (textBoxOf (*slider).getText(), c.boxText);
    }
}

// Where the text is no value, the expected number is the parameter's value in a fresh editor, as
// the cases show: 2000 ms for Loop, 8000 Hz for Tone, 0 dB for Output, 0.5 for Mix, 1.05 for
// Feedback. "99 s" is 99000 ms and lands at 16000.
TEST (ValueBox, TakesTypedValuesWithOrWithoutTheUnit)
{
    struct Case
    {
        const char* caption;
        const char* id;
        const char* typed;
        float expected; // the value before typing where the text is no value
    };
    const Case cases[] = {
        { "Loop", "loopTime", "1234", 1234.0f },
        { "Loop", "loopTime", "1234 ms", 1234.0f },
        { "Loop", "loopTime", " 1234MS ", 1234.0f },
        { "Loop", "loopTime", "1.5 s", 1500.0f },
        { "Loop", "loopTime", "99 s", 16000.0f },
        { "Loop", "loopTime", "12 Hz", 2000.0f },
        { "Loop", "loopTime", "ms", 2000.0f },
        { "Loop", "loopTime", "fast", 2000.0f },
        { "Loop", "loopTime", "", 2000.0f },
        { "Tone", "tone", "3000 Hz", 3000.0f },
        { "Tone", "tone", "3.5 kHz", 3500.0f },
        { "Tone", "tone", "12k", 12000.0f },
        { "Tone", "tone", "3000 dB", 8000.0f },
        { "Output", "outGain", "-6.5 dB", -6.5f },
        { "Output", "outGain", "+3dB", 3.0f },
        { "Output", "outGain", "-6.5", -6.5f },
        { "Output", "outGain", "3 s", 0.0f },
        { "Output", "outGain", "+-3", 0.0f },
        { "Mix", "mix", "0.3", 0.3f },
        { "Mix", "mix", "0.3 ms", 0.5f },
        { "Mix", "mix", "25%", 0.25f },
        { "Mix", "mix", "12.5 %", 0.125f },
        { "Mix", "mix", "%", 0.5f },
        { "Output", "outGain", "50%", 0.0f },
        { "Feedback", "feedback", "100%", 1.0f },
        { "Feedback", "feedback", "1.05", 1.05f },
        { "Feedback", "feedback", "2", 1.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.caption) + " typed \"" + c.typed + "\"");
        // A fresh editor per case, so every typed text starts from the same value rather than from
        // the previous case.
        OpenEditor open;
        auto* slider = findKnobSlider (open.panel(), c.caption);
        ASSERT_NE (slider, nullptr);
        // A synchronous notification makes the label hand its text to the slider at once, as when
        // the user finishes typing.
        textBoxOf (*slider).setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (open.processor, c.id), c.expected, 1e-4);
        // After any text, valid or not, the box is rewritten from the slider's value, so " 1234MS
        // " ends up shown as the knob's own text for 1234.
        EXPECT_EQ (textBoxOf (*slider).getText(), slider->getTextFromValue (slider->getValue())) << "the box shows the value again";
    }
}

// Traced from the cases: 20 px, then 20 px with Shift, then 20 px is 20/250 + 20/2500 + 20/250 =
// 0.168 of the travel.
TEST (ValueBox, ShiftDragsFinelyWithoutAJump)
{
    struct Case
    {
        const char* caption;
        const char* id;
        std::vector<DragStep> steps;
        double travel; // share of the knob's travel the drag should cover
    };
    // A full turn takes 250 pixels, or ten times as many with Shift held.
    const Case cases[] = {
        { "Mix", "mix", { { 50.0f, false } }, 0.2 },
        { "Mix", "mix", { { 50.0f, true } }, 0.02 },
        { "Mix", "mix", { { 20.0f, false }, { 20.0f, true }, { 20.0f, false } }, 0.168 },
        // Steps smaller than the interval add up rather than snap back.
        { "Mix", "mix", std::vector<DragStep> (10, DragStep{ 0.5f, true }), 0.002 },
        { "Loop", "loopTime", { { 40.0f, true }, { -20.0f, false } }, 0.016 - 0.08 },
        // Far past the top, where the knob stops, then a fine hundredth back down from there.
        { "Output", "outGain", { { 500.0f, false }, { -25.0f, true } }, 1.0 / 3.0 - 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.caption) + ", case " + juce::String ((int) (&c - cases)));
        OpenEditor open;
        auto* slider = findKnobSlider (open.panel(), c.caption);
        ASSERT_NE (slider, nullptr);
        GestureCounter gestures (*open.processor.apvts.getParameter (c.id));
        // Measured as a share of the knob's travel, so one expectation works for every range and
        // skew.
        const auto start = slider->valueToProportionOfLength (slider->getValue());

        drag (*slider, c.steps);

        // Clamped as the knob clamps. The Output case expects start plus a third to reach the top,
        // that is, the knob starting two thirds of the way up. One interval of tolerance allows
        // for snapping.
        const auto expected = slider->proportionOfLengthToValue (juce::jlimit (0.0, 1.0, start + c.travel));
        EXPECT_NEAR (rawValue (open.processor, c.id), expected, slider->getInterval());
        EXPECT_EQ (gestures.begun, 1) << "one drag is one gesture for the host";
        EXPECT_EQ (gestures.ended, 1);
    }
}

TEST (ValueBox, MouseWheelStepsAndShiftStepsFinely)
{
    struct Case
    {
        const char* caption;
        const char* id;
    };
    OpenEditor open;
    for (const auto& c : { Case{ "Mix", "mix" }, Case{ "Loop", "loopTime" }, Case{ "Tone", "tone" }, Case{ "Output", "outGain" } })
    {
        SCOPED_TRACE (c.caption);
        auto* slider = findKnobSlider (open.panel(), c.caption);
        ASSERT_NE (slider, nullptr);
        GestureCounter gestures (*open.processor.apvts.getParameter (c.id));
        const auto stepOf = [slider] (bool shift)
        {
            const auto before = slider->valueToProportionOfLength (slider->getValue());
            scroll (*slider, shift);
            return slider->valueToProportionOfLength (slider->getValue()) - before;
        };

        // The framework's share of the travel per notch: 0.15 of the wheel's delta.
        const auto step = stepOf (false);
        EXPECT_NEAR (step, 0.15 * kWheelNotch, 0.003) << "a notch turns the knob up by a visible step";
        EXPECT_NEAR (stepOf (false), step, 0.003) << "every notch steps alike";
        // Shift should scale the same notch by the knob's fine factor and still move it up.
        const auto fineStep = stepOf (true);
        EXPECT_GT (fineStep, 0.0);
        EXPECT_NEAR (fineStep, step * vt::ValueKnob::kFineFactor, 0.003);
        // Three scrolls were made for this knob, and each is counted as a gesture that begins and
        // ends.
        EXPECT_EQ (gestures.begun, 3) << "each notch is a gesture for the host";
        EXPECT_EQ (gestures.ended, 3);
    }
}
