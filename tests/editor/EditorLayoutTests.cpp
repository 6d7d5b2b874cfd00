// Where every child of the editor sits, at the standard size and at sizes that
// expose the rules behind it.

#include "EditorTestSupport.h"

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
};

struct Placement
{
    Child child;
    const char* text;
    juce::Rectangle<int> bounds;
};

juce::Component* findPlaced (VantorEditor& editor, const Placement& p)
{
    switch (p.child)
    {
        case Child::wearView:
            return findChild<WearView> (editor);
        case Child::label:
            return findLabel (editor, p.text);
        case Child::knobSlider:
            return findKnobSlider (editor, p.text);
        case Child::button:
            return findButton (editor, p.text);
        case Child::combo:
            return findChild<juce::ComboBox> (editor);
    }
    return nullptr;
}

void expectPlacements (VantorEditor& editor, const std::vector<Placement>& placements)
{
    for (const auto& p : placements)
    {
        SCOPED_TRACE (juce::String (p.text).toStdString());
        auto* component = findPlaced (editor, p);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->getBounds(), p.bounds) << component->getBounds().toString();
    }
}

std::vector<Placement> knob (const char* caption, int x, int y, int width)
{
    return { { Child::label, caption, { x, y, width, 15 } }, { Child::knobSlider, caption, { x, y + 15, width, 67 } } };
}

std::vector<Placement> standardLayout()
{
    std::vector<Placement> table{
        { Child::wearView, "wear view", { 12, 40, 836, 150 } },   { Child::label, "LOOP", { 12, 198, 836, 18 } },
        { Child::button, "Freeze", { 578, 232, 84, 26 } },        { Child::button, "Sync", { 662, 232, 66, 26 } },
        { Child::combo, "division", { 728, 232, 104, 26 } },      { Child::label, "TAPE", { 12, 304, 836, 18 } },
        { Child::label, "DISINTEGRATION", { 12, 410, 836, 18 } }, { Child::button, "Heal", { 628, 452, 84, 28 } },
        { Child::button, "Clear Loop", { 712, 452, 110, 28 } },   { Child::label, "SPACE", { 12, 516, 836, 18 } },
        { Child::label, "MASTER", { 12, 622, 836, 18 } },
    };
    const std::vector<std::vector<Placement>> knobs{
        knob ("Mix", 18, 216, 176),         knob ("Loop", 206, 216, 176), knob ("Feedback", 394, 216, 176),
        knob ("Drive", 18, 322, 155),       knob ("Wow", 185, 322, 155),  knob ("Flutter", 352, 322, 155),
        knob ("Hiss", 519, 322, 155),       knob ("Tone", 686, 322, 155), knob ("Disintegrate", 18, 428, 111),
        knob ("Decay Rate", 141, 428, 111), knob ("Space", 18, 534, 197), knob ("Size", 227, 534, 197),
        knob ("Decay", 436, 534, 197),      knob ("Damp", 645, 534, 197), knob ("Output", 18, 640, 131),
    };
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
    EXPECT_FALSE (open.editor->isResizable());

    const auto table = standardLayout();
    EXPECT_EQ (open.editor->getNumChildComponents(), (int) table.size()) << "every child is in the table";
    expectPlacements (*open.editor, table);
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
        // MASTER takes a sixth of the editor (166), not of the inset area (162);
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open.editor->setSize (c.width, c.height);
        expectPlacements (*open.editor, c.placements);
    }

    // Layout keeps no state: back at the standard size everything is where it was.
    open.editor->setSize (860, 780);
    expectPlacements (*open.editor, standardLayout());
}
