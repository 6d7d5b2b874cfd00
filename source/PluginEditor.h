#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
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
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct Combo
    {
        juce::ComboBox box{ juce::String() };
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    juce::Label* addHeader (const juce::String& text);
    Knob* addKnob (const juce::String& parameterId, const juce::String& caption);
    void addToggle (juce::ToggleButton& button, std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                    const juce::String& parameterId);

    static void layoutKnobRow (juce::Rectangle<int> row, std::initializer_list<Knob*> rowKnobs);

    VantorProcessor& processorRef;
    WearView wearView;

    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<juce::Label>> headers;

    Knob* mixKnob = nullptr;
    Knob* loopTimeKnob = nullptr;
    Knob* feedbackKnob = nullptr;
    Knob* driveKnob = nullptr;
    Knob* wowKnob = nullptr;
    Knob* flutterKnob = nullptr;
    Knob* hissKnob = nullptr;
    Knob* toneKnob = nullptr;
    Knob* disDepthKnob = nullptr;
    Knob* disRateKnob = nullptr;
    Knob* revMixKnob = nullptr;
    Knob* revSizeKnob = nullptr;
    Knob* revDecayKnob = nullptr;
    Knob* revDampKnob = nullptr;
    Knob* outGainKnob = nullptr;

    Combo loopDivCombo;

    juce::Label* loopHeader = nullptr;
    juce::Label* tapeHeader = nullptr;
    juce::Label* disintegrationHeader = nullptr;
    juce::Label* spaceHeader = nullptr;
    juce::Label* masterHeader = nullptr;

    juce::ToggleButton freezeButton{ "Freeze" };
    juce::ToggleButton syncButton{ "Sync" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;

    juce::TextButton healButton{ "Heal" };
    juce::TextButton clearButton{ "Clear Loop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditor)
};
