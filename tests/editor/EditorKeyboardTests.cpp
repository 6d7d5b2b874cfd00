// The editor from the keyboard, in a window on a virtual display (keyboard
// focus needs one): Tab reaches every control in reading order, the arrows turn
// a knob a step at a time in a gesture of its own, Space and Return press, and
// the focused control wears a ring.

#include "EditorTestSupport.h"
#include "HostSupport.h"

#include <functional>
#include <set>

namespace
{
using namespace vt::test;

// The editor's window on the display, focused as a user's click would focus it.
struct ShownEditor
{
    ShownEditor()
    {
        open.window->addToDesktop (0);
        open.window->setVisible (true);
        runMessageLoopFor (100);
    }

    // A key as the window's peer takes it from the display.
    void press (const juce::KeyPress& key)
    {
        // The key goes in through the peer rather than to a component, so the framework routes it
        // to whatever currently has keyboard focus, the way a key from the display would. This
        // needs the peer that the constructor's addToDesktop created.
        open.window->getPeer()->handleKeyPress (key);
        // A zero-length run still handles the messages the key press posted, so their effects are
        // visible before the test checks anything.
        runMessageLoopFor (0);
    }

    // Reports whether the control itself, not one of its children, ended up with focus. Passing
    // false to hasKeyboardFocus means a focused child would not count.
    bool focus (juce::Component& control)
    {
        control.grabKeyboardFocus();
        runMessageLoopFor (0);
        return control.hasKeyboardFocus (false);
    }

    // Members are built before the constructor body runs, so the window already exists when it is
    // added to the desktop.
    OpenEditor open;
};

// Reads the parameter's stored value in its own range, not normalised. This is why the outGain
// cases can expect -24 dB.
float rawValue (VantorProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (EditorKeyboard, TabReachesEveryControlInReadingOrder)
{
    ShownEditor shown;
    auto& panel = shown.open.panel();
    auto* first = findButton (panel.getPresetBar(), "Previous preset");
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (shown.focus (*first)) << "the window takes the keyboard";

    std::vector<juce::Component*> visited;
    // Each pass records the focused control and then presses Tab. The cap of 100 ends the walk if
    // focus never comes back to where it started, and a null focus ends it too.
    for (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && visited.size() < 100;)
    {
        visited.push_back (focused);
        shown.press (juce::KeyPress (juce::KeyPress::tabKey));
        focused = juce::Component::getCurrentlyFocusedComponent();
        // Tab has wrapped around to the first control, so one full round is done and focus is left
        // on the first control.
        if (focused == visited.front())
            break;
    }

    // Every knob, box, switch and button once, the tape menu and preset bar's included.
    std::set<juce::Component*> expected;
    // Sliders, buttons and combo boxes count as leaves and are not searched further, so parts
    // inside them, such as a slider's own value box, are not expected stops. Any other component
    // is searched for controls inside it.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::Button*> (child) != nullptr ||
                dynamic_cast<juce::ComboBox*> (child) != nullptr)
                expected.insert (child);
            else
                collect (*child);
        }
    };
    collect (panel);
    // Labels are not collected by the walk, so the one label that takes focus is added by hand:
    // the one whose text begins with "Seed ".
    expected.insert (findChild<juce::Label> (panel, [] (juce::Label& label) { return label.getText().startsWith ("Seed "); }));
    EXPECT_EQ (std::set<juce::Component*> (visited.begin(), visited.end()), expected);
    // Comparing as sets hides repeats, so the sizes are compared as well. A control visited twice
    // would make the list longer than the set.
    EXPECT_EQ (visited.size(), expected.size()) << "no control twice in one round";

    // Reading order: down the rows, and along each row from left to right.
    for (size_t i = 1; i < visited.size(); ++i)
    {
        // Both rectangles are mapped into panel coordinates so that controls inside different
        // parents, such as the preset bar's buttons, can be compared.
        const auto before = panel.getLocalArea (visited[i - 1], visited[i - 1]->getLocalBounds());
        const auto now = panel.getLocalArea (visited[i], visited[i]->getLocalBounds());
        // Two controls share a row when their vertical extents overlap. For example, the Mix
        // slider spans 231 to 298 and Freeze spans 232 to 258, so Freeze must lie to its right;
        // otherwise the next control must start at or below the previous one's bottom.
        const auto sameRow = now.getY() < before.getBottom() && before.getY() < now.getBottom();
        EXPECT_TRUE (sameRow ? now.getX() > before.getX() : now.getY() >= before.getBottom())
            << "after " << before.toString() << " comes " << now.toString();
    }

    // Focus has wrapped back to the first control, so one Shift-Tab must land on the last control
    // of the round.
    shown.press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), visited.back()) << "Shift-Tab goes back";
}

TEST (EditorKeyboard, ArrowsTurnAKnobAStepAtATimeEachAGesture)
{
    struct Case
    {
        const char* caption;
        const char* id;
        juce::KeyPress key;
        float from, to;
    };
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Each Mix case starts at 0.5 and shows one step size: the plain arrows move by 0.02, Shift
    // gives 0.002, Page Down gives 0.1 and End goes to the maximum. Down from 0 stays at 0 but
    // must still count as one gesture.
    const Case cases[] = {
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::upKey), 0.5f, 0.52f },
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::leftKey), 0.5f, 0.48f },
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::upKey, shift, 0), 0.5f, 0.502f },
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::pageDownKey), 0.5f, 0.4f },
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::endKey), 0.5f, 1.0f },
        { "Mix", "mix", juce::KeyPress (juce::KeyPress::downKey), 0.0f, 0.0f },
        // A fine step smaller than the 0.1 dB interval still moves it by one.
        { "Output", "outGain", juce::KeyPress (juce::KeyPress::rightKey, shift, 0), 0.0f, 0.1f },
        { "Output", "outGain", juce::KeyPress (juce::KeyPress::homeKey), 0.0f, -24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.caption) + " from " + juce::String (c.from) + " with " + c.key.getTextDescription());
        // Each case gets a fresh window and editor, so focus, value and gesture counts never carry
        // over from the previous case.
        ShownEditor shown;
        // The start value is set the way a host would set it, before the counter exists, so that
        // move is not counted as a gesture.
        shown.open.moveFromHost (c.id, c.from);
        auto* knob = findKnobSlider (shown.open.panel(), c.caption);
        ASSERT_NE (knob, nullptr);
        ASSERT_TRUE (shown.focus (*knob));
        // Counting starts only after focusing. From here on, the single key press must begin and
        // end exactly one gesture.
        GestureCounter gestures (*shown.open.processor.apvts.getParameter (c.id));
        shown.press (c.key);
        EXPECT_NEAR (rawValue (shown.open.processor, c.id), c.to, 1e-4);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
    }
}

TEST (EditorKeyboard, SpaceAndReturnPressAndOpen)
{
    ShownEditor shown;
    auto& panel = shown.open.panel();

    auto* freeze = findButton (panel, "Freeze");
    ASSERT_NE (freeze, nullptr);
    ASSERT_TRUE (shown.focus (*freeze));
    shown.press (juce::KeyPress (juce::KeyPress::spaceKey));
    // Two presses check that Space turns the toggle both on and off, not just on.
    EXPECT_EQ (rawValue (shown.open.processor, "freeze"), 1.0f) << "Space switches a toggle";
    shown.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (rawValue (shown.open.processor, "freeze"), 0.0f);

    auto* newSeed = findButton (panel, "New seed");
    ASSERT_NE (newSeed, nullptr);
    // The seed is read before the press, so any change in it can only come from the Space key.
    const auto seed = shown.open.processor.session().getSeed();
    ASSERT_TRUE (shown.focus (*newSeed));
    shown.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_NE (shown.open.processor.session().getSeed(), seed) << "Space presses a button";

    auto* mix = findKnobSlider (panel, "Mix");
    ASSERT_TRUE (shown.focus (*mix));
    shown.press (juce::KeyPress (juce::KeyPress::returnKey));
    // Return gives the knob a child label for typing; none is expected while the knob is only
    // focused.
    EXPECT_NE (findChild<juce::Label> (*mix), nullptr);
    EXPECT_TRUE (findChild<juce::Label> (*mix)->isBeingEdited()) << "Return opens a knob's value box";

    // This is the same seed label that the Tab test expects as a focus stop. It is found by its
    // leading "Seed " text because the number after it changes with the seed.
    auto* seedLabel = findChild<juce::Label> (panel, [] (juce::Label& label) { return label.getText().startsWith ("Seed "); });
    ASSERT_NE (seedLabel, nullptr);
    ASSERT_TRUE (shown.focus (*seedLabel));
    shown.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (seedLabel->isBeingEdited()) << "Return opens the seed for typing";
}

TEST (EditorKeyboard, TheFocusedControlWearsARing)
{
    ShownEditor shown;
    auto& panel = shown.open.panel();
    auto* knob = findKnobSlider (panel, "Hiss");
    ASSERT_NE (knob, nullptr);
    // Just left of the knob's top-left corner, where nothing else is drawn.
    const auto ringPoint = panel.getLocalArea (knob, knob->getLocalBounds()).getTopLeft().translated (-2, 8);
    // Each call renders the panel again, so the second reading shows the panel as it is drawn
    // after the focus change.
    const auto pixelAtRing = [&panel, ringPoint] { return render (panel).getPixelAt (ringPoint.x, ringPoint.y); };

    EXPECT_EQ (pixelAtRing(), vt::palette::background);
    ASSERT_TRUE (shown.focus (*knob));
    EXPECT_EQ (pixelAtRing(), vt::palette::accent);
}
