// Where every child of the editor sits, at the standard size and at sizes that
// expose the rules behind it.

#include "EditorTestSupport.h"

#include <utility>
#include <vector>

using namespace vt::test;

namespace
{
enum class Child
{
    wearView,
    label,
    knobSlider, // the slider below the caption named by text
    button,
    combo,
    presetBar,
};

// One expected rectangle, in the parent's coordinates. The text both finds captioned children and
// labels the failure trace.
struct Placement
{
    Child child;
    const char* text;
    juce::Rectangle<int> bounds;
};

// Labels, knob sliders and buttons are found by their text. The wear view, combo box and preset
// bar are each found as the first child of their type, with the text used only for the trace.
juce::Component* findPlaced (EditorPanel& panel, const Placement& p)
{
    switch (p.child)
    {
        case Child::wearView:
            return findChild<WearView> (panel);
        case Child::label:
            return findLabel (panel, p.text);
        case Child::knobSlider:
            return findKnobSlider (panel, p.text);
        case Child::button:
            return findButton (panel, p.text);
        case Child::combo:
            return findChild<juce::ComboBox> (panel);
        case Child::presetBar:
            return findChild<vt::PresetBar> (panel);
    }
    // Reached only for a value outside the enumeration, which expectPlacements then reports as a
    // missing child.
    return nullptr;
}

void expectPlacements (EditorPanel& panel, const std::vector<Placement>& placements)
{
    for (const auto& p : placements)
    {
        SCOPED_TRACE (juce::String (p.text).toStdString());
        auto* component = findPlaced (panel, p);
        // A fatal failure here returns from this helper, skipping the remaining placements of the
        // list.
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->getBounds(), p.bounds) << component->getBounds().toString();
    }
}

// A knob is two children stacked in one column: a 15-pixel caption and a 67-pixel slider directly
// below it. For example, Mix at y 216 has its caption over 216 to 231 and its slider over 231 to
// 298.
std::vector<Placement> knob (const char* caption, int x, int y, int width)
{
    return { { Child::label, caption, { x, y, width, 15 } }, { Child::knobSlider, caption, { x, y + 15, width, 67 } } };
}

// Sixteen single children plus fifteen knobs of two children each make 46 entries. The
// standard-size test requires the panel to have exactly that many children.
std::vector<Placement> standardLayout()
{
    std::vector<Placement> table{
        { Child::presetBar, "preset bar", { 424, 12, 424, 28 } },
        { Child::wearView, "wear view", { 12, 40, 836, 150 } },
        { Child::label, "LOOP", { 12, 198, 836, 18 } },
        { Child::button, "Freeze", { 578, 232, 84, 26 } },
        { Child::button, "Sync", { 662, 232, 66, 26 } },
        { Child::combo, "division", { 728, 232, 104, 26 } },
        { Child::label, "TAPE", { 12, 304, 836, 18 } },
        { Child::label, "DISINTEGRATION", { 12, 410, 836, 18 } },
        { Child::button, "Heal", { 628, 452, 84, 28 } },
        { Child::button, "Clear Loop", { 712, 452, 110, 28 } },
        { Child::label, "SPACE", { 12, 516, 836, 18 } },
        { Child::label, "MASTER", { 12, 622, 836, 18 } },
        { Child::button, "Restart on play", { 312, 664, 140, 28 } },
        { Child::label, "Seed 47697", { 452, 664, 150, 28 } },
        { Child::button, "New seed", { 602, 664, 100, 28 } },
        { Child::button, "Tape", { 726, 664, 96, 28 } },
    };
    // Knobs in a row sit on a fixed pitch of width plus 12. The TAPE row, for example, has five
    // knobs 155 wide at x 18, 185, 352, 519 and 686.
    const std::vector<std::vector<Placement>> knobs{
        knob ("Mix", 18, 216, 176),         knob ("Loop", 206, 216, 176), knob ("Feedback", 394, 216, 176),
        knob ("Drive", 18, 322, 155),       knob ("Wow", 185, 322, 155),  knob ("Flutter", 352, 322, 155),
        knob ("Hiss", 519, 322, 155),       knob ("Tone", 686, 322, 155), knob ("Disintegrate", 18, 428, 111),
        knob ("Decay Rate", 141, 428, 111), knob ("Space", 18, 534, 197), knob ("Size", 227, 534, 197),
        knob ("Decay", 436, 534, 197),      knob ("Damp", 645, 534, 197), knob ("Output", 18, 640, 131),
    };
    // Each knob's caption and slider are appended after the single children, so the table is flat.
    for (const auto& k : knobs)
        table.insert (table.end(), k.begin(), k.end());
    return table;
}
} // namespace

TEST (EditorLayout, EveryChildAtTheStandardSize)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 860);
    EXPECT_EQ (open.editor->getHeight(), 780);
    EXPECT_TRUE (open.window->isResizable());

    auto& panel = open.panel();
    // At scale 1 the panel fills the editor from the origin and is not transformed, so its bounds
    // equal the table's coordinates.
    EXPECT_EQ (panel.getBoundsInParent(), juce::Rectangle<int> (0, 0, 860, 780)) << "unscaled at 100 %";
    EXPECT_TRUE (panel.getTransform().isIdentity());

    const auto table = standardLayout();
    // The count check catches any child the table leaves out, which expectPlacements alone would
    // not notice.
    EXPECT_EQ (panel.getNumChildComponents(), (int) table.size()) << "every child is in the table";
    expectPlacements (panel, table);
}

TEST (EditorLayout, RulesAtOtherSizes)
{
    struct Case
    {
        const char* name;
        int width, height;
        std::vector<Placement> placements;
    };
    const std::vector<Case> cases{
        // MASTER takes a sixth of the panel (166), not of the inset area (162);
        // DISINTEGRATION's knobs two fifths of what the buttons leave: (976 - 220) * 2 / 5 = 302.
        { "wider",
          1000,
          780,
          { { Child::label, "Output", { 18, 640, 154, 15 } },
            { Child::label, "Disintegrate", { 18, 428, 139, 15 } },
            { Child::label, "Decay Rate", { 169, 428, 139, 15 } },
            { Child::button, "Heal", { 768, 452, 84, 28 } },
            { Child::button, "Freeze", { 718, 232, 84, 26 } } } },
        // Rows cut short (LOOP) or empty (DISINTEGRATION) keep their strips' heights and offsets.
        { "short",
          860,
          250,
          { { Child::knobSlider, "Mix", { 18, 231, 176, 7 } },
            { Child::button, "Freeze", { 578, 232, 84, 26 } },
            { Child::combo, "division", { 728, 232, 104, 26 } },
            { Child::label, "DISINTEGRATION", { 12, 238, 836, 0 } },
            { Child::button, "Heal", { 628, 262, 84, 28 } },
            { Child::button, "Clear Loop", { 712, 262, 110, 28 } } } },
        // Slots narrower than 12 pixels: zero width, 6 pixels in from the slot's left edge.
        { "narrow",
          66,
          780,
          { { Child::label, "Output", { 18, 640, 0, 15 } },
            { Child::knobSlider, "Output", { 18, 655, 0, 67 } },
            { Child::label, "Drive", { 18, 322, 0, 15 } },
            { Child::label, "Wow", { 26, 322, 0, 15 } },
            { Child::label, "Tone", { 50, 322, 0, 15 } },
            { Child::label, "Damp", { 48, 534, 0, 15 } },
            { Child::label, "Feedback", { 18, 216, 0, 15 } },
            { Child::button, "Freeze", { 12, 232, 42, 26 } },
            { Child::button, "Sync", { 54, 232, 0, 26 } } } },
    };

    OpenEditor open;
    auto& panel = open.panel();
    // One panel is resized through every case, so each layout is worked out from the new size
    // alone.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setSize (c.width, c.height);
        expectPlacements (panel, c.placements);
    }

    // Layout keeps no state: back at the standard size everything is where it was.
    panel.setSize (860, 780);
    expectPlacements (panel, standardLayout());
}

TEST (EditorScale, EveryChildScalesWithTheWindow)
{
    OpenEditor open;
    auto& editor = *open.editor;
    for (const auto scale : { 0.75f, 1.25f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Setting the scale resizes the editor to the rounded scaled size. For example, 0.75 gives
        // 645 by 585, and 1.25 gives 1075 by 975.
        editor.setEditorScale (scale);
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (860 * scale));
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (780 * scale));
        EXPECT_FLOAT_EQ (editor.getEditorScale(), scale);

        for (const auto& p : standardLayout())
        {
            SCOPED_TRACE (juce::String (p.text).toStdString());
            auto* component = findPlaced (open.panel(), p);
            ASSERT_NE (component, nullptr);
            // Maps each child through the panel's transform into editor coordinates, as floats.
            // The one-pixel tolerance then absorbs rounding of the scaled edges.
            const auto shown = editor.getLocalArea (component, component->getLocalBounds().toFloat());
            const auto expected = p.bounds.toFloat() * scale;
            EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f);
            EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (shown.getRight(), expected.getRight(), 1.0f);
            EXPECT_NEAR (shown.getBottom(), expected.getBottom(), 1.0f);
        }
    }
}

TEST (EditorScale, TheCornerKeepsTheAspectRatioWithinItsLimits)
{
    struct Case
    {
        const char* name;
        juce::Point<int> drag;
        // For an empty rectangle, the checks after the drag still require the fixed ratio, the
        // limits and an unmoved top-left corner.
        juce::Rectangle<int> expected; // empty: the window only has to grow at the fixed ratio
    };
    // Dragging by 430 by 390 from 860 by 780 gives 1290 by 1170, that is 150 %. The large drags
    // end at the limits: 1720 by 1560 (200 %) and 645 by 585 (75 %).
    const Case cases[] = {
        { "to 150 %", { 430, 390 }, { 0, 0, 1290, 1170 } },
        { "past 200 %", { 3000, 2500 }, { 0, 0, 1720, 1560 } },
        { "below 75 %", { -800, -700 }, { 0, 0, 645, 585 } },
        { "sideways", { 200, 0 }, {} },
        { "downwards", { 0, 150 }, {} },
    };

    OpenEditor open;
    auto& editor = *open.editor;
    auto& window = *open.window;
    auto* corner = findChild<juce::ResizableCornerComponent> (window);
    ASSERT_NE (corner, nullptr) << "a corner handle to drag";
    EXPECT_TRUE (corner->isVisible());
    EXPECT_EQ (corner->getBounds().getBottomRight(), window.getLocalBounds().getBottomRight());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each drag starts from 860 by 780, so the expected rectangles are measured from the
        // standard size.
        editor.setEditorScale (1.0f);
        const auto now = juce::Time::getCurrentTime();
        // The events are placed relative to the handle. They share one timestamp and are marked as
        // a single click that has moved, which makes the down-drag-up sequence a drag.
        const auto at = [&] (juce::Point<int> p)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     corner, corner, now, {}, now, 1, true);
        };
        // A drag as the framework delivers it to the handle, which hides its mouse callbacks.
        auto& handle = static_cast<juce::MouseListener&> (*corner);
        handle.mouseDown (at ({}));
        handle.mouseDrag (at (c.drag));
        handle.mouseUp (at (c.drag));

        const auto bounds = window.getBounds();
        EXPECT_EQ (editor.getBounds(), window.getLocalBounds()) << "the editor fills the window";
        if (c.expected.isEmpty())
            EXPECT_GT (bounds.getWidth(), 860) << "a drag along one edge grows the window";
        else
            EXPECT_EQ (bounds, c.expected);
        EXPECT_EQ (bounds.getPosition(), juce::Point<int>()) << "the top-left corner stays";
        // The height must follow the width at 780/860, within one pixel. This holds even for the
        // one-edge drags, whose exact size is left open.
        EXPECT_NEAR (bounds.getHeight(), bounds.getWidth() * 780.0 / 860.0, 1.0) << bounds.toString();
        EXPECT_GE (bounds.getWidth(), 645);
        EXPECT_LE (bounds.getWidth(), 1720);
        // Whole pixels round one side or the other; the panel fills the window within one.
        EXPECT_NEAR (editor.getEditorScale() * 860.0f, (float) bounds.getWidth(), 1.0f);
        const auto panelBounds = open.panel().getBoundsInParent();
        EXPECT_EQ (panelBounds.getPosition(), juce::Point<int>());
        EXPECT_NEAR (panelBounds.getWidth(), bounds.getWidth(), 1);
        EXPECT_NEAR (panelBounds.getHeight(), bounds.getHeight(), 1);
    }
}

TEST (EditorScale, TheUsersScaleIsRememberedAndTheHostsIsNot)
{
    OpenEditor open;
    // Setting the scale from the editor stores it in the user settings, which the next check reads
    // back through a fresh settings object.
    open.editor->setEditorScale (1.5f);
    EXPECT_FLOAT_EQ (vt::UserSettings().editorScale(), 1.5f);

    open.reopen();
    // 1290 by 1170 is 860 by 780 at the stored 1.5.
    EXPECT_EQ (open.window->getBounds(), juce::Rectangle<int> (0, 0, 1290, 1170)) << "a new editor opens at the last scale";

    // A host that sizes the window outside the limits, even to nothing, leaves the
    // panel at the nearest limit and the user's choice as it was.
    for (const auto& [size, scale] : { std::pair{ juce::Point<int> (0, 0), 0.75f }, std::pair{ juce::Point<int> (4000, 4000), 2.0f } })
    {
        open.window->setSize (size.x, size.y);
        EXPECT_FLOAT_EQ (open.editor->getEditorScale(), scale);
        // The panel is scaled only by a pure scale transform, by exactly the clamped limit.
        EXPECT_EQ (open.panel().getTransform(), juce::AffineTransform::scale (scale));
        EXPECT_FLOAT_EQ (vt::UserSettings().editorScale(), 1.5f);
    }

    // A host's display scale transforms the whole editor; the user's choice and the layout stay.
    open.editor->setEditorScale (1.0f);
    // The host's factor applies to the whole window. Its logical bounds stay at 860 by 780 while
    // its bounds on screen double to 1720 wide.
    open.window->setScaleFactor (2.0f);
    EXPECT_EQ (open.window->getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 860, 780));
    EXPECT_EQ (open.window->getScreenBounds().getWidth(), 1720);
    EXPECT_FLOAT_EQ (vt::UserSettings().editorScale(), 1.0f);
    // The unchanged placements show that the host's factor does not reach the panel's own layout.
    expectPlacements (open.panel(), standardLayout());
}
