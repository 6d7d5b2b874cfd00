#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// The tape's wear map, playhead, output level, age and frozen state, drawn from
// the values the audio thread publishes; it keeps nothing between paints.
class WearView : public juce::Component
{
public:
    explicit WearView (VantorProcessor& processor);
    ~WearView() override;

    void paint (juce::Graphics& g) override;

private:
    VantorProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WearView)
};

class VantorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VantorEditor (VantorProcessor& processorToEdit);
    ~VantorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    // Each attachment is declared after its control so that it is destroyed first.
    struct Knob
    {
        vt::EditorSection section{};
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Combo
    {
        juce::ComboBox box{ juce::String() };
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    void addHeader (juce::Label& header, const juce::String& text);
    // A knob for each continuous parameter, in table order, placed in its section's row.
    void addKnob (const vt::ParameterInfo& info);
    void addToggle (Toggle& toggle, const vt::ParameterInfo& info);
    std::vector<Knob*> knobsIn (vt::EditorSection section) const;

    static void layoutKnobRow (juce::Rectangle<int> row, const std::vector<Knob*>& rowKnobs);

    VantorProcessor& processorRef;
    WearView wearView;
    // One tooltip window for every editor of the process, as JUCE plug-ins share it.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    std::array<juce::Label, 5> sectionHeaders;
    std::vector<std::unique_ptr<Knob>> knobs;
    Combo loopDivCombo;
    Toggle freezeToggle, syncToggle;

    juce::TextButton healButton{ "Heal" };
    juce::TextButton clearButton{ "Clear Loop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditor)
};
