#pragma once

#include "Palette.h"
#include "ParameterStore.h"
#include "PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vt
{
// The questions the preset bar asks the user. Plug-ins may not run modal loops,
// so every answer comes back through a callback; tests answer in place of a window.
class PresetDialogs
{
public:
    virtual ~PresetDialogs() = default;

    // Calls back with the name typed, or nothing when the user cancels.
    virtual void askForName (const juce::String& title, const juce::String& initialName,
                             std::function<void (std::optional<juce::String>)> done) = 0;
    // Calls back with true when the user takes the action named by actionText.
    virtual void confirm (const juce::String& title, const juce::String& question, const juce::String& actionText,
                          std::function<void (bool)> done) = 0;
    virtual void tell (const juce::String& title, const juce::String& message) = 0;
};

// The dialogs as asynchronous alert windows centred over the window holding a component.
class AlertWindowDialogs : public PresetDialogs
{
public:
    explicit AlertWindowDialogs (juce::Component& owner) : associatedComponent (owner) {}

    void askForName (const juce::String& title, const juce::String& initialName,
                     std::function<void (std::optional<juce::String>)> done) override;
    void confirm (const juce::String& title, const juce::String& question, const juce::String& actionText,
                  std::function<void (bool)> done) override;
    void tell (const juce::String& title, const juce::String& message) override;

private:
    juce::Component* centreOver() const;

    juce::Component& associatedComponent;
};

// The title row's preset controls: the current preset's name, marked once a
// parameter moves away from it, previous and next, and the menu of presets,
// preset actions, options and window sizes.
class PresetBar : public juce::Component
{
public:
    // Shown after the name once a parameter differs from the preset.
    static constexpr const char* kChangedMark = " *";
    // Shown in place of a name while the parameters came from no preset.
    static constexpr const char* kNoPreset = "No preset";

    // `parameters` are only read, to notice a control that moved.
    PresetBar (PresetManager& presets, const ParameterStore& parameters);
    ~PresetBar() override;

    void resized() override;

    // Shows the current name and whether a parameter moved away from it.
    void refresh();
    // Called on every editor tick. Parameters move on any thread, host automation
    // included: comparing their values here needs no listener on the audio thread,
    // and the manager is asked again only when one has moved. A state a host
    // restored on its own thread is matched to its preset here too.
    void refreshIfParametersMoved();

    // The menu the menu button opens, built afresh from the current presets.
    juce::PopupMenu createMenu();

    // The bar asks through alert windows until given other dialogs, as tests do.
    void setDialogs (std::unique_ptr<PresetDialogs> newDialogs);

    // The window sizes the menu offers, and what it does with the one chosen.
    static constexpr std::array<float, 4> kMenuScales{ 1.0f, 1.25f, 1.5f, 2.0f };
    std::function<void (float)> onScaleChosen;
    std::function<float()> getScale;

private:
    void addPresetItems (juce::PopupMenu& menu);
    void askToSave (const juce::String& suggestedName);
    void save (const juce::String& name, bool replaceExisting);
    void askToRename (size_t entryIndex);
    void askToDelete (size_t entryIndex);
    std::optional<size_t> currentUserPreset() const;
    std::optional<size_t> indexOfFile (const juce::File& file) const;

    PresetManager& presetManager;
    std::unique_ptr<PresetDialogs> dialogs;
    const ParameterStore& parameters;
    std::array<float, kNumParameters> valuesAtLastRefresh{};

    juce::ArrowButton previousButton{ "Previous preset", 0.5f, palette::accent };
    juce::Label nameLabel;
    juce::ArrowButton nextButton{ "Next preset", 0.0f, palette::accent };
    juce::TextButton menuButton{ "Presets" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace vt
