// The preset bar driven through its own widgets and menu, on the real preset
// manager, with the dialogs answered by the test.

#include "EditorTestSupport.h"
#include "HostSupport.h"

#include <thread>
#include <vector>

using namespace vt::test;

namespace
{
const juce::String kSaveItem{ juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6") };
const juce::String kRenameItem{ juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6") };

// Every dialog the bar opens, answered when the test says so.
struct DialogScript
{
    std::vector<juce::String> titles;
    std::function<void (std::optional<juce::String>)> pendingName;
    std::function<void (bool)> pendingConfirmation;

    void answerName (std::optional<juce::String> name)
    {
        ASSERT_NE (pendingName, nullptr) << "no name was asked for";
        std::exchange (pendingName, nullptr) (std::move (name));
    }

    void answerConfirmation (bool yes)
    {
        ASSERT_NE (pendingConfirmation, nullptr) << "nothing was asked";
        std::exchange (pendingConfirmation, nullptr) (yes);
    }
};

class ScriptedDialogs : public vt::PresetDialogs
{
public:
    explicit ScriptedDialogs (std::shared_ptr<DialogScript> s) : script (std::move (s)) {}

    void askForName (const juce::String& title, const juce::String& initialName,
                     std::function<void (std::optional<juce::String>)> done) override
    {
        script->titles.push_back (title + ": " + initialName);
        script->pendingName = std::move (done);
    }

    void confirm (const juce::String& title, const juce::String&, const juce::String&, std::function<void (bool)> done) override
    {
        script->titles.push_back (title);
        script->pendingConfirmation = std::move (done);
    }

    void tell (const juce::String& title, const juce::String&) override { script->titles.push_back (title); }

private:
    std::shared_ptr<DialogScript> script;
};

// An editor whose preset bar answers its dialogs from a script.
struct BarUnderTest
{
    BarUnderTest()
    {
        bar.setDialogs (std::make_unique<ScriptedDialogs> (script));
        // Start away from every preset, whatever the defaults happen to match.
        setPlainValue (open.processor, "hiss", 0.987f);
        tick();
    }

    vt::PresetManager& presets() { return open.processor.getPresetManager(); }

    juce::String shownName() { return findChild<juce::Label> (bar)->getText(); }

    // The editor's timer tick, which keeps the bar's name up to date.
    void tick() { open.editor->timerCallback(); }

    // The item of the bar's menu, searched through its submenus, with the given text.
    std::optional<juce::PopupMenu::Item> menuItem (const juce::String& text)
    {
        auto menu = bar.createMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem();
        return std::nullopt;
    }

    void choose (const juce::String& text)
    {
        const auto item = menuItem (text);
        ASSERT_TRUE (item.has_value()) << text;
        ASSERT_TRUE (item->isEnabled) << text;
        item->action();
    }

    void click (const juce::String& buttonName)
    {
        auto* button = findChild<juce::Button> (bar, [&] (juce::Button& b) { return b.getName() == buttonName; });
        ASSERT_NE (button, nullptr) << buttonName;
        button->triggerClick();
        runMessageLoopFor (0);
    }

    std::optional<size_t> indexOf (const juce::String& name)
    {
        const auto& entries = presets().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return i;
        return std::nullopt;
    }

    OpenEditor open;
    vt::PresetBar& bar{ *findChild<vt::PresetBar> (open.panel()) };
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
};

float rawValue (VantorProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (PresetBar, NextAndPreviousWrapAroundTheList)
{
    BarUnderTest t;
    const auto& entries = t.presets().entries();
    ASSERT_GE (entries.size(), 2u);
    EXPECT_EQ (t.shownName(), vt::PresetBar::kNoPreset);

    struct Step
    {
        const char* button;
        juce::String expected;
    };
    const Step steps[] = {
        { "Next preset", entries.front().name },     { "Next preset", entries[1].name },
        { "Previous preset", entries.front().name }, { "Previous preset", entries.back().name }, // wraps below the first
        { "Next preset", entries.front().name },                                                 // and above the last
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.button + juce::String (" to ") + step.expected);
        t.click (step.button);
        EXPECT_EQ (t.shownName(), step.expected) << "no changed mark straight after loading";
        EXPECT_EQ (t.presets().currentName(), step.expected);
    }
}

TEST (PresetBar, ChangedMarkFollowsTheControls)
{
    BarUnderTest t;
    t.click ("Next preset");
    t.tick(); // the knobs show the preset from the editor's next tick on
    const auto name = t.presets().currentName();
    ASSERT_TRUE (name.isNotEmpty());

    auto* drive = findKnobSlider (t.open.panel(), "Drive");
    ASSERT_NE (drive, nullptr);
    const auto presetDrive = drive->getValue();

    // A knob turned by the user and back to the preset's value, then automation from the host.
    drive->setValue (presetDrive > 0.5 ? 0.1 : 0.9, juce::sendNotificationSync);
    t.tick();
    EXPECT_EQ (t.shownName(), name + vt::PresetBar::kChangedMark);

    drive->setValue (presetDrive, juce::sendNotificationSync);
    t.tick();
    EXPECT_EQ (t.shownName(), name);

    setPlainValue (t.open.processor, "revSize", rawValue (t.open.processor, "revSize") > 0.5f ? 0.2f : 0.8f);
    t.tick();
    EXPECT_EQ (t.shownName(), name + vt::PresetBar::kChangedMark);
}

TEST (PresetBar, KeepMixAndOutputLevelFromTheMenu)
{
    BarUnderTest t;
    const auto item = t.menuItem ("Keep mix and output level");
    ASSERT_TRUE (item.has_value());
    EXPECT_FALSE (item->isTicked) << "off by default";

    for (const auto keep : { true, false })
    {
        SCOPED_TRACE (keep ? "kept" : "from the preset");
        t.choose ("Keep mix and output level");
        EXPECT_EQ (t.menuItem ("Keep mix and output level")->isTicked, keep);
        EXPECT_EQ (vt::UserSettings().keepMixAndOutputLevel(), keep) << "remembered for this user";

        // Levels no factory preset uses, so a load that sets them shows.
        setPlainValue (t.open.processor, "mix", 0.123f);
        setPlainValue (t.open.processor, "outGain", -17.3f);
        t.click ("Next preset");
        EXPECT_EQ (std::abs (rawValue (t.open.processor, "mix") - 0.123f) < 1e-4f, keep);
        EXPECT_EQ (std::abs (rawValue (t.open.processor, "outGain") + 17.3f) < 1e-4f, keep);
        EXPECT_EQ (t.shownName(), t.presets().currentName()) << "kept levels are no change to the preset";
    }
}

TEST (PresetBar, NameFollowsALoadedState)
{
    BarUnderTest t;
    const auto& entries = t.presets().entries();
    const auto target = entries.size() / 2;

    // A state saved by a session where that preset was loaded, as a host keeps it.
    juce::MemoryBlock stateOfPreset, stateAwayFromPresets;
    {
        PrivateUserFolders folders;
        VantorProcessor other;
        ASSERT_TRUE (other.getPresetManager().load (target));
        other.getStateInformation (stateOfPreset);
        setPlainValue (other, "hiss", 0.987f);
        other.getStateInformation (stateAwayFromPresets);
    }

    t.open.processor.setStateInformation (stateOfPreset.getData(), (int) stateOfPreset.getSize());
    EXPECT_EQ (t.shownName(), entries[target].name);

    t.open.processor.setStateInformation (stateAwayFromPresets.getData(), (int) stateAwayFromPresets.getSize());
    EXPECT_EQ (t.shownName(), vt::PresetBar::kNoPreset);

    // A host may restore a state on a thread of its own: the name follows on the editor's next tick.
    std::thread hostThread ([&] { t.open.processor.setStateInformation (stateOfPreset.getData(), (int) stateOfPreset.getSize()); });
    hostThread.join();
    t.tick();
    EXPECT_EQ (t.shownName(), entries[target].name);
}

TEST (PresetBar, MenuListsFactoryPresetsByCategoryThenUserPresets)
{
    BarUnderTest t;
    vt::userPresetFolder().createDirectory();
    vt::userPresetFolder().getChildFile (juce::String ("Broken") + vt::kPresetFileExtension).replaceWithText ("not a preset");
    t.presets().rescanUserPresets();
    t.click ("Next preset");

    auto menu = t.bar.createMenu();
    std::vector<juce::String> categories;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            categories.push_back (it.getItem().text);

    std::vector<juce::String> expectedCategories;
    for (const auto& entry : t.presets().entries())
        if (entry.isFactory && (expectedCategories.empty() || expectedCategories.back() != entry.category))
            expectedCategories.push_back (entry.category);
    EXPECT_EQ (categories, expectedCategories);

    // Each factory preset sits in its category's submenu; the loaded one is ticked.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
        {
            const auto index = t.indexOf (inner.getItem().text);
            ASSERT_TRUE (index.has_value()) << inner.getItem().text;
            EXPECT_EQ (t.presets().entries()[*index].category, it.getItem().text);
            EXPECT_EQ (inner.getItem().isTicked, t.presets().currentIndex() == index);
        }
    }

    // Rename and Delete act on user presets only.
    EXPECT_FALSE (t.menuItem (kRenameItem)->isEnabled);
    EXPECT_FALSE (t.menuItem ("Delete")->isEnabled);

    // A broken file is listed; choosing it never loads it but offers to delete it.
    const auto loaded = t.presets().currentIndex();
    for (const auto remove : { false, true })
    {
        SCOPED_TRACE (remove ? "deleted" : "kept");
        t.choose ("Broken (unreadable)");
        EXPECT_EQ (t.script->titles.back(), "Delete preset");
        t.script->answerConfirmation (remove);
        EXPECT_EQ (t.menuItem ("Broken (unreadable)").has_value(), !remove);
        EXPECT_EQ (t.presets().currentIndex(), loaded) << "the loaded preset stays";
    }
}

TEST (PresetBar, SaveRenameAndDeleteAUserPreset)
{
    BarUnderTest t;

    // A cancelled dialog saves nothing.
    t.choose (kSaveItem);
    EXPECT_EQ (t.script->titles.back(), "Save preset: ");
    t.script->answerName (std::nullopt);
    EXPECT_FALSE (t.indexOf ("Night Tape").has_value());

    const auto savedDrive = rawValue (t.open.processor, "drive");
    t.choose (kSaveItem);
    t.script->answerName ("  Night Tape ");
    ASSERT_TRUE (t.indexOf ("Night Tape").has_value()) << "saved under the trimmed name";
    EXPECT_EQ (t.shownName(), "Night Tape");
    EXPECT_TRUE (t.menuItem ("Night Tape")->isTicked);

    // Saving again under the name asks before replacing: no keeps the file, yes replaces it.
    for (const auto replace : { false, true })
    {
        SCOPED_TRACE (replace ? "replaced" : "kept");
        setPlainValue (t.open.processor, "drive", 0.77f);
        t.choose (kSaveItem);
        EXPECT_EQ (t.script->titles.back(), "Save preset: Night Tape") << "the current name is offered";
        t.script->answerName ("Night Tape");
        EXPECT_EQ (t.script->titles.back(), "Replace preset");
        t.script->answerConfirmation (replace);

        setPlainValue (t.open.processor, "drive", 0.1f);
        t.choose ("Night Tape");
        EXPECT_NEAR (rawValue (t.open.processor, "drive"), replace ? 0.77f : savedDrive, 1e-4f);
    }

    // Rename offers the current name and keeps the preset loaded under its new one.
    t.choose (kRenameItem);
    EXPECT_EQ (t.script->titles.back(), "Rename preset: Night Tape");
    t.script->answerName ("Dawn Tape");
    EXPECT_FALSE (t.indexOf ("Night Tape").has_value());
    ASSERT_TRUE (t.indexOf ("Dawn Tape").has_value());
    EXPECT_EQ (t.shownName(), "Dawn Tape");
    EXPECT_TRUE (vt::userPresetFolder().getChildFile (juce::String ("Dawn Tape") + vt::kPresetFileExtension).existsAsFile());

    // Delete asks first; no keeps it, yes removes it and leaves no preset loaded.
    for (const auto remove : { false, true })
    {
        SCOPED_TRACE (remove ? "deleted" : "kept");
        t.choose ("Delete");
        EXPECT_EQ (t.script->titles.back(), "Delete preset");
        t.script->answerConfirmation (remove);
        EXPECT_EQ (t.indexOf ("Dawn Tape").has_value(), !remove);
        EXPECT_EQ (t.shownName(), remove ? juce::String (vt::PresetBar::kNoPreset) : juce::String ("Dawn Tape"));
    }
    EXPECT_EQ (vt::userPresetFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (PresetBar, AnswerAfterTheEditorClosedDoesNothing)
{
    BarUnderTest t;
    t.choose (kSaveItem);
    const auto answer = std::exchange (t.script->pendingName, nullptr);
    const auto laterMenuChoice = t.menuItem ("Keep mix and output level");

    t.open.close();
    answer (juce::String ("Too Late"));
    laterMenuChoice->action();

    EXPECT_FALSE (t.indexOf ("Too Late").has_value());
    EXPECT_FALSE (vt::UserSettings().keepMixAndOutputLevel());
}

TEST (PresetBar, MenuSizesTheWindow)
{
    BarUnderTest t;
    EXPECT_TRUE (t.menuItem ("100 %")->isTicked);

    struct Case
    {
        const char* item;
        int width, height;
    };
    for (const auto& c :
         { Case{ "150 %", 1290, 1170 }, Case{ "200 %", 1720, 1560 }, Case{ "125 %", 1075, 975 }, Case{ "100 %", 860, 780 } })
    {
        SCOPED_TRACE (c.item);
        t.choose (c.item);
        EXPECT_EQ (t.open.editor->getWidth(), c.width);
        EXPECT_EQ (t.open.editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (vt::UserSettings().editorScale(), (float) c.width / 860.0f) << "remembered";
        for (const auto* other : { "100 %", "125 %", "150 %", "200 %" })
            EXPECT_EQ (t.menuItem (other)->isTicked, juce::String (other) == c.item) << other;
    }
}

TEST (PresetBar, SitsInTheTitleRowRightOfTheSubtitle)
{
    BarUnderTest t;
    auto& panel = t.open.panel();
    const auto areaOf = [&panel] (juce::Component& c) { return panel.getLocalArea (&c, c.getLocalBounds()); };
    const auto byName = [&t] (const char* name)
    { return findChild<juce::Component> (t.bar, [name] (juce::Component& c) { return c.getName() == name; }); };

    // Left to right: previous, the name, next, the menu; between the subtitle's box
    // (which ends at x 412) and the wear view's right edge, above the wear view.
    const std::vector<juce::Component*> row{ byName ("Previous preset"), findChild<juce::Label> (t.bar), byName ("Next preset"),
                                             findChild<juce::TextButton> (t.bar) };
    for (size_t i = 0; i < row.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_NE (row[i], nullptr);
        const auto area = areaOf (*row[i]);
        EXPECT_GE (area.getX(), 412);
        EXPECT_LE (area.getRight(), 848);
        EXPECT_GE (area.getY(), 12);
        EXPECT_LE (area.getBottom(), 40) << "clear of the wear view";
        if (i > 0)
        {
            EXPECT_LE (areaOf (*row[i - 1]).getRight(), area.getX()) << "no overlap, in order";
        }
    }
    EXPECT_GE (areaOf (*row[1]).getWidth(), 200) << "room for a long preset name";
}
