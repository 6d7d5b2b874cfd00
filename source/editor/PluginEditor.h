#pragma once

#include "ControlBindings.h"
#include "EditorContext.h"
#include "PresetBar.h"
#include "TapeMenu.h"
#include "UserSettings.h"
#include "ValueKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// The tape's wear map, playhead, output level, age and frozen state, drawn from
// the values the audio thread publishes; it keeps nothing between paints.
class WearView : public juce::Component
{
public:
    explicit WearView (const vt::PublishedDisplay& display);
    ~WearView() override;

    void paint (juce::Graphics& g) override;

private:
    // The age and the frozen badge, each on a dark patch just large enough for its text.
    static void drawOverlayText (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font,
                                 juce::Rectangle<float> box, juce::Justification justification);

    const vt::PublishedDisplay& display;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WearView)
};

// A button that holds a switch parameter on while it is pressed, inside one
// change gesture, so a host writing automation records the press. The audio
// thread reads the switch once a block, so a click shorter than a block stays
// on until a block has served it (or audio has stopped).
class SwitchPressButton : public juce::TextButton, private juce::Timer
{
public:
    // `pressesServed` counts the presses of this switch the audio thread has
    // served, `blocksRun` the blocks it has run.
    SwitchPressButton (const juce::String& label, vt::EditorControls& controls, std::size_t switchToPress,
                       const std::atomic<std::uint32_t>& pressesServed, const std::atomic<std::uint32_t>& blocksRun);
    ~SwitchPressButton() override;

private:
    void buttonStateChanged() override;
    void timerCallback() override;
    void hold (bool shouldHold);

    vt::EditorControls& controls;
    const std::size_t switchControl;
    const std::atomic<std::uint32_t>& pressesServed;
    const std::atomic<std::uint32_t>& blocksRun;
    bool held = false;
    std::uint32_t pressesServedAtPress = 0, blocksAtLastLook = 0;
    int looksWithoutBlock = 0, looksSinceRelease = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchPressButton)
};

// Everything the editor shows, laid out at its base size: the editor scales it
// as one picture, so text and the wear view are drawn afresh at every size.
class EditorPanel : public juce::Component, private juce::FocusChangeListener
{
public:
    static constexpr int kBaseWidth = 860;
    static constexpr int kBaseHeight = 780;

    // The controls, the presets, what the audio thread publishes and the instance's seed.
    EditorPanel (vt::EditorControls& controls, vt::PresetManager& presets, const vt::PublishedDisplay& display, vt::InstanceSeed& seed);
    ~EditorPanel() override;

    void paint (juce::Graphics& g) override;
    // The focused control's ring, over the controls.
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    // Space presses the focused button or switch; Return opens the seed for typing.
    bool keyPressed (const juce::KeyPress& key) override;

    // Tab reaches the controls in reading order, row by row; a control added
    // later (the tape menu) comes after them.
    void appendToFocusOrder (juce::Component& control);

    // Shows the controls and the seed as they are now: the host, a preset or a
    // loaded state may have moved them.
    void refreshControls();

    WearView& getWearView() noexcept { return wearView; }
    vt::PresetBar& getPresetBar() noexcept { return presetBar; }

private:
    struct Knob
    {
        explicit Knob (const vt::ParameterInfo& info) : section (info.section), slider (info) {}

        vt::EditorSection section{};
        vt::ValueKnob slider;
        juce::Label label;
    };

    void addHeader (juce::Label& header, const juce::String& text);
    // A knob for each continuous parameter, in table order, placed in its section's row.
    void addKnob (const vt::ParameterInfo& info);
    void addToggle (juce::ToggleButton& toggle, const char* id, const char* caption, const juce::String& tooltip);
    void refreshSeed();
    std::vector<Knob*> knobsIn (vt::EditorSection section) const;

    static void layoutKnobRow (juce::Rectangle<int> row, const std::vector<Knob*>& rowKnobs);
    void globalFocusChanged (juce::Component* focused) override;
    // The switches and buttons at the end of a section's row, in reading order.
    std::vector<juce::Component*> sideControlsOf (vt::EditorSection section);

    vt::InstanceSeed& seed;
    WearView wearView;

    std::array<juce::Label, 5> sectionHeaders;
    std::vector<std::unique_ptr<Knob>> knobs;
    juce::ComboBox loopDivBox;
    juce::ToggleButton freezeToggle, syncToggle, restartToggle;
    // Declared after the controls it binds, so it is gone before they are.
    vt::ControlBindings bindings;

    SwitchPressButton healButton, clearButton;
    juce::Label seedLabel;
    juce::TextButton newSeedButton{ "New seed" };

    vt::PresetBar presetBar;
    int controlsInFocusOrder = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorPanel)
};

// The editor as one component that any host's window can hold: the panel scaled
// to the window's width, which the user drags at a fixed aspect ratio or picks
// from the preset menu. Picking a size resizes the editor itself; the window
// around it follows (a host's display scale comes on top, from that window).
class VantorEditor : public juce::Component, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    // Small enough for a laptop screen, large enough for a 4K one.
    static constexpr float kMinScale = 0.75f;
    static constexpr float kMaxScale = 2.0f;
    // The panel's shape, which every size of the window keeps.
    static constexpr double kAspectRatio = (double) EditorPanel::kBaseWidth / (double) EditorPanel::kBaseHeight;

    explicit VantorEditor (const vt::EditorContext& context);
    ~VantorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // A sound file dropped on the wear view goes onto the tape.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    vt::TapeMenu& getTapeMenu() noexcept { return tapeMenu; }

    // Dragging out of the wear view drags the tape out as a WAV file.
    void mouseDrag (const juce::MouseEvent& event) override;

    // The editor's size at a scale within the limits: what a window holding it
    // offers at its smallest and largest.
    static juce::Rectangle<int> boundsAtScale (float scale) noexcept;
    // The scale at which the panel fits a window of this size; a size off the
    // aspect ratio fits the smaller side. Not yet held to the limits.
    static float scaleFitting (int width, int height) noexcept;

    // 1.0 is the base size; resizes the window and remembers the scale for this user.
    void setEditorScale (float scale);
    float getEditorScale() const noexcept;

private:
    vt::UserSettings settings;
    EditorPanel panel;
    vt::TapeMenu tapeMenu;
    juce::Time dragOutStarted; // the press of the last drag out of the wear view
    // One tooltip window for every editor of the process, as JUCE plug-ins share it.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditor)
};
