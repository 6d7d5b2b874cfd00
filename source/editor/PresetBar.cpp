/*
 * The preset bar in the editor's title row: arrows load the neighbouring preset, a label shows the
 * current preset's name with a changed mark, and a menu button opens a menu built afresh from the
 * preset manager's entries on each click. Menu choices and dialog answers arrive later, so each is
 * wrapped by whileAlive and runs only while the bar still exists; rename and delete look their
 * preset up again by its file before acting. The bar keeps its own copy of every parameter's value
 * to notice a moved control on each tick. AlertWindowDialogs asks the bar's questions through
 * asynchronous alert windows centred over the editor's window.
 */
#include "PresetBar.h"

#include "FontCompat.h"
#include "Palette.h"

#include <cmath>
#include <utility>

namespace vt
{
namespace
{
// The menu's texts end in a real ellipsis, which JUCE only takes from UTF-8.
const juce::String kSaveItem{ juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6") };
const juce::String kRenameItem{ juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6") };
constexpr const char* kDeleteItem = "Delete";
constexpr const char* kKeepMixItem = "Keep mix and output level";
constexpr const char* kUserPresetsHeader = "User presets";
constexpr const char* kWindowSizeHeader = "Window size";
// The key under which the dialog's text field is both added and read back; the two uses must
// agree.
constexpr const char* kNameField = "name";

// Arrows and the menu button in the bar's row, the name taking what is left. The
// row keeps clear of the wear view below, and the arrows stay as small as the text.
constexpr int kRowInset = 2;
// Worked through resized for a 400 by 30 bar: the row is 400 by 26, each arrow gets 24 wide and
// then shrinks by 5 on every side to 14 by 16, the menu button takes 80 on the right, a gap of 4
// follows, and the name gets 400 - 24 - 80 - 4 - 24 = 268, less 4 on each side, so 260.
constexpr int kArrowWidth = 24;
constexpr int kArrowInset = 5;
constexpr int kMenuButtonWidth = 80;
constexpr int kGap = 4;

juce::String quoted (const juce::String& name)
{
    // Wraps the name in opening and closing quote marks given as UTF-8 bytes, for use in dialog
    // texts.
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}

juce::String scaleText (float scale)
{
    // Rounds to a whole percentage, so 1.25 reads "125 %".
    return juce::String (juce::roundToInt (scale * 100.0f)) + " %";
}

// Menu items and dialog answers arrive after their window has closed, by when the
// editor and its bar may be gone: the action runs only while the bar still exists.
template <typename Action> auto whileAlive (PresetBar& bar, Action action)
{
    // The SafePointer is copied into the lambda and checked on each call; any answer given (none
    // for a menu item, an optional name or a bool for a dialog) is passed on after the bar.
    return [safe = juce::Component::SafePointer<PresetBar> (&bar), action] (auto&&... answer)
    {
        if (safe != nullptr)
            action (*safe, std::forward<decltype (answer)> (answer)...);
    };
}
} // namespace

//==============================================================================
juce::Component* AlertWindowDialogs::centreOver() const
{
    // The whole window rather than the bar at its top edge, which would push a
    // dialog centred on it half off the window.
    return associatedComponent.getTopLevelComponent();
}

// OK returns 1 and Cancel returns 0, so only OK or Return yields the typed name; Escape or any
// other dismissal yields nothing.
void AlertWindowDialogs::askForName (const juce::String& title, const juce::String& initialName,
                                     std::function<void (std::optional<juce::String>)> done)
{
    // Owned by the modal manager from here on and deleted once the answer is in.
    auto* window = new juce::AlertWindow (title, "Name", juce::MessageBoxIconType::NoIcon, centreOver());
    window->addTextEditor (kNameField, initialName);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The callback reads the typed name through the window pointer it holds, before the modal
    // manager deletes the window.
    window->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [window, done = std::move (done)] (int result)
            { done (result == 1 ? std::optional<juce::String> (window->getTextEditorContents (kNameField)) : std::nullopt); }),
        true);
}

void AlertWindowDialogs::confirm (const juce::String& title, const juce::String& question, const juce::String& actionText,
                                  std::function<void (bool)> done)
{
    // The action button is added first and answers 1; Cancel, or closing the box, answers anything
    // else, which is read as no.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle (title)
                                      .withMessage (question)
                                      .withButton (actionText)
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (centreOver()),
                                  [done = std::move (done)] (int result) { done (result == 1); });
}

// Nothing waits on this answer, so no callback is given.
void AlertWindowDialogs::tell (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (centreOver()),
                                  nullptr);
}

//==============================================================================
PresetBar::PresetBar (PresetManager& presets, const ParameterStore& parameterValues)
    : presetManager (presets), dialogs (std::make_unique<AlertWindowDialogs> (*this)), parameters (parameterValues)
{
    previousButton.setTooltip ("Load the previous preset");
    previousButton.onClick = [this] { presetManager.loadNeighbour (-1); };
    addAndMakeVisible (previousButton);

    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (makeFont (13.0f, false));
    nameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    nameLabel.setColour (juce::Label::backgroundColourId, palette::panel);
    nameLabel.setColour (juce::Label::outlineColourId, palette::dim);
    nameLabel.setTooltip ("The preset the sound was loaded from; a * after its name means a control has moved since");
    addAndMakeVisible (nameLabel);

    nextButton.setTooltip ("Load the next preset");
    nextButton.onClick = [this] { presetManager.loadNeighbour (1); };
    addAndMakeVisible (nextButton);

    menuButton.setTooltip ("Factory and user presets, saving your own, and the window's size");
    // Building the menu on each click means its ticks, enabled items and sizes reflect the state
    // at that moment.
    menuButton.onClick = [this] { createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuButton)); };
    addAndMakeVisible (menuButton);

    // Left to right, though the menu button stands higher than the arrows.
    int focusOrder = 0;
    // The three buttons get focus orders 1, 2 and 3; the name label gets none.
    for (auto* button : std::initializer_list<juce::Component*>{ &previousButton, &nextButton, &menuButton })
        button->setExplicitFocusOrder (++focusOrder);

    // The manager calls back whenever its list changes; the destructor clears this so the manager
    // never calls into a bar that is gone.
    presetManager.onListChanged = [this] { refresh(); };
    // Fills valuesAtLastRefresh and the label before the first tick compares against them.
    refresh();
}

PresetBar::~PresetBar()
{
    presetManager.onListChanged = nullptr;
}

void PresetBar::resized()
{
    auto row = getLocalBounds().reduced (0, kRowInset);
    previousButton.setBounds (row.removeFromLeft (kArrowWidth).reduced (kArrowInset));
    menuButton.setBounds (row.removeFromRight (kMenuButtonWidth));
    row.removeFromRight (kGap);
    nextButton.setBounds (row.removeFromRight (kArrowWidth).reduced (kArrowInset));
    nameLabel.setBounds (row.reduced (kGap, 0));
}

void PresetBar::refreshIfParametersMoved()
{
    presetManager.matchRestoredState();
    // Exact comparison, so any change at all, however small, triggers a refresh, which records
    // every value anew; the loop stops at the first difference.
    for (size_t index = 0; index < kNumParameters; ++index)
        if (parameters.plainValue (index) != valuesAtLastRefresh[index])
            return refresh();
}

void PresetBar::refresh()
{
    // The snapshot is taken on every refresh, so the next tick compares against the values shown
    // now.
    for (size_t index = 0; index < kNumParameters; ++index)
        valuesAtLastRefresh[index] = parameters.plainValue (index);

    const auto name = presetManager.currentName();
    // An empty name shows "No preset" with no mark; otherwise a modified preset named "Warm" shows
    // "Warm *".
    const auto shown = name.isEmpty() ? juce::String (kNoPreset) : name + (presetManager.isModified() ? kChangedMark : "");
    nameLabel.setText (shown, juce::dontSendNotification);
}

void PresetBar::setDialogs (std::unique_ptr<PresetDialogs> newDialogs)
{
    dialogs = std::move (newDialogs);
}

juce::PopupMenu PresetBar::createMenu()
{
    juce::PopupMenu menu;
    // The menu runs: presets, then save, rename and delete, then the keep option, then the window
    // sizes.
    addPresetItems (menu);

    menu.addSeparator();
    // Suggests the current preset's name as the new one, which the user may overwrite.
    menu.addItem (kSaveItem, whileAlive (*this, [] (PresetBar& bar) { bar.askToSave (bar.presetManager.currentName()); }));
    const auto userPreset = currentUserPreset();
    // Without a current user preset, Rename and Delete are added disabled, so the index 0 here is
    // never acted on.
    const auto entryIndex = userPreset.value_or (0);
    menu.addItem (kRenameItem, userPreset.has_value(), false,
                  whileAlive (*this, [entryIndex] (PresetBar& bar) { bar.askToRename (entryIndex); }));
    menu.addItem (kDeleteItem, userPreset.has_value(), false,
                  whileAlive (*this, [entryIndex] (PresetBar& bar) { bar.askToDelete (entryIndex); }));

    menu.addSeparator();
    // The option's state is read when the menu is built; choosing it sets the opposite of that and
    // redraws the name.
    const auto keep = presetManager.keepMixAndOutputLevel();
    menu.addItem (kKeepMixItem, true, keep,
                  whileAlive (*this,
                              [keep] (PresetBar& bar)
                              {
                                  bar.presetManager.setKeepMixAndOutputLevel (!keep);
                                  bar.refresh();
                              }));

    menu.addSectionHeader (kWindowSizeHeader);
    // Within half a percent counts as chosen: a dragged window rarely lands on a whole one.
    const auto currentScale = getScale != nullptr ? getScale() : 1.0f;
    for (const auto scale : kMenuScales)
        menu.addItem (scaleText (scale), true, std::abs (currentScale - scale) < 0.005f,
                      whileAlive (*this,
                                  [scale] (PresetBar& bar)
                                  {
                                      // With no handler set, choosing a size does nothing.
                                      if (bar.onScaleChosen != nullptr)
                                          bar.onScaleChosen (scale);
                                  }));
    return menu;
}

void PresetBar::addPresetItems (juce::PopupMenu& menu)
{
    const auto& entries = presetManager.entries();
    const auto current = presetManager.currentIndex();
    // Builds one item: an unreadable entry gets a suffix, and the current preset is ticked.
    const auto itemFor = [this, &entries, current] (size_t index)
    {
        const auto& entry = entries[index];
        juce::PopupMenu::Item item (entry.readable ? entry.name : entry.name + " (unreadable)");
        item.setTicked (current == index);
        // A broken file is never loaded; choosing it offers to clear it away.
        item.setAction (whileAlive (*this,
                                    [index, readable = entry.readable] (PresetBar& bar)
                                    {
                                        if (readable)
                                            bar.presetManager.load (index);
                                        else
                                            bar.askToDelete (index);
                                    }));
        return item;
    };

    // Factory presets come grouped by category: each run of one category is a submenu.
    juce::PopupMenu categoryMenu;
    juce::String category;
    bool holdsCurrent = false;
    // Adds the gathered run as a submenu, ticked when it holds the current preset, then starts an
    // empty run.
    const auto addCategory = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, categoryMenu, true, nullptr, holdsCurrent);
        categoryMenu = {};
        holdsCurrent = false;
    };
    for (size_t index = 0; index < entries.size(); ++index)
    {
        if (!entries[index].isFactory)
            continue;
        // Only consecutive entries share a submenu: a category that comes back after another one
        // gets a second submenu of the same name.
        if (entries[index].category != category)
        {
            addCategory();
            category = entries[index].category;
        }
        categoryMenu.addItem (itemFor (index));
        holdsCurrent = holdsCurrent || current == index;
    }
    // Flushes the last run, which no category change follows.
    addCategory();

    bool headerAdded = false;
    for (size_t index = 0; index < entries.size(); ++index)
    {
        if (entries[index].isFactory)
            continue;
        // std::exchange returns the old flag, so the header goes in only before the first user
        // preset, and not at all when there are none.
        if (!std::exchange (headerAdded, true))
            menu.addSectionHeader (kUserPresetsHeader);
        menu.addItem (itemFor (index));
    }
}

std::optional<size_t> PresetBar::currentUserPreset() const
{
    const auto current = presetManager.currentIndex();
    // A current factory preset, or none, counts as no user preset.
    if (current && !presetManager.entries()[*current].isFactory)
        return current;
    return std::nullopt;
}

std::optional<size_t> PresetBar::indexOfFile (const juce::File& file) const
{
    const auto& entries = presetManager.entries();
    // Only user presets are searched, matched by their file.
    for (size_t index = 0; index < entries.size(); ++index)
        if (!entries[index].isFactory && entries[index].file == file)
            return index;
    return std::nullopt;
}

void PresetBar::askToSave (const juce::String& suggestedName)
{
    dialogs->askForName ("Save preset", suggestedName,
                         whileAlive (*this,
                                     [] (PresetBar& bar, std::optional<juce::String> name)
                                     {
                                         // A cancelled, empty or blank name saves nothing; "
                                         // Dusty " is saved as "Dusty", first without replacing.
                                         if (name.has_value() && name->trim().isNotEmpty())
                                             bar.save (name->trim(), false);
                                     }));
}

void PresetBar::save (const juce::String& name, bool replaceExisting)
{
    // A clash asks before saving again with replacing allowed; a failure names the folder the file
    // was meant for.
    switch (presetManager.save (name, replaceExisting))
    {
        case SaveOutcome::saved:
            refresh();
            break;
        case SaveOutcome::nameExists:
            dialogs->confirm ("Replace preset", "A preset named " + quoted (name) + " exists already. Replace it?", "Replace",
                              whileAlive (*this,
                                          [name] (PresetBar& bar, bool replace)
                                          {
                                              if (replace)
                                                  bar.save (name, true);
                                          }));
            break;
        case SaveOutcome::failed:
            dialogs->tell ("Preset not saved", quoted (name) + " could not be written to " + userPresetFolder().getFullPathName() + ".");
            break;
    }
}

// Rename and delete find their preset again by its file when the answer comes,
// in case the list changed while the dialog was open.
void PresetBar::askToRename (size_t entryIndex)
{
    // The entry is copied, so the lambda keeps its name and file even if the list changes while
    // the dialog is open.
    const auto entry = presetManager.entries()[entryIndex];
    dialogs->askForName ("Rename preset", entry.name,
                         whileAlive (*this,
                                     [entry] (PresetBar& bar, std::optional<juce::String> name)
                                     {
                                         // Cancelled, blank or unchanged names leave the preset as
                                         // it is.
                                         if (!name.has_value() || name->trim().isEmpty() || name->trim() == entry.name)
                                             return;
                                         const auto index = bar.indexOfFile (entry.file);
                                         // Fails with a message when the file is no longer in the
                                         // list or the manager refuses the rename.
                                         if (!index.has_value() || !bar.presetManager.rename (*index, name->trim()))
                                             bar.dialogs->tell ("Preset not renamed",
                                                                quoted (entry.name) + " could not be renamed to " + quoted (name->trim()) +
                                                                    ": that name is taken or the file cannot be written.");
                                     }));
}

void PresetBar::askToDelete (size_t entryIndex)
{
    const auto entry = presetManager.entries()[entryIndex];
    // The folder named in the question is the one holding this preset's file.
    const auto folder = entry.file.getParentDirectory().getFullPathName();
    dialogs->confirm ("Delete preset",
                      entry.readable ? "Delete " + quoted (entry.name) + "? Its file is removed from " + folder + "."
                                     : quoted (entry.name) + " cannot be read. Delete its file from " + folder + "?",
                      kDeleteItem,
                      whileAlive (*this,
                                  [entry] (PresetBar& bar, bool remove)
                                  {
                                      if (!remove)
                                          return;
                                      const auto index = bar.indexOfFile (entry.file);
                                      if (!index.has_value() || !bar.presetManager.remove (*index))
                                          bar.dialogs->tell ("Preset not deleted", quoted (entry.name) + " could not be deleted.");
                                      // Redraws the name whether or not the delete succeeded.
                                      bar.refresh();
                                  }));
}
} // namespace vt
