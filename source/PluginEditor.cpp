/*
 * Draws the plug-in's window and keeps its controls tied to the processor's parameters. WearView
 * paints from atomic display values the processor publishes: per-bin wear, play position, level,
 * age and the frozen state. The editor's constructor builds headers, knobs, toggles and a
 * loop-division box through helpers that keep each control on the heap and hand back pointers that
 * resized later positions. Heal and Clear only set request flags on the processor, and a 33 ms
 * timer repaints the wear view.
 */
#include "PluginEditor.h"

#include "FontCompat.h"

#include <algorithm>

namespace
{
const juce::Colour kBg{ 0xff1a1714 };
const juce::Colour kPanel{ 0xff0f0d0b };
const juce::Colour kAccent{ 0xffd9a05b };
// Wear bars blend from kWorn at full wear to kHealthy at none.
const juce::Colour kHealthy{ 0xffd9a05b };
const juce::Colour kWorn{ 0xff43291f };
const juce::Colour kText{ 0xff9a8a7a };
const juce::Colour kDim{ 0xff342a22 };
} // namespace

//==============================================================================
WearView::WearView (VantorProcessor& processor) : processorRef (processor) {}

WearView::~WearView() = default;

void WearView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (kPanel);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 8.0f);
    g.setColour (kDim);
    // The half-pixel inset centres the 1 px stroke on pixel rows; the max keeps sizes non-negative
    // in a view under a pixel wide.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f), 8.0f, 1.0f);

    // A 10 px margin on each side: the editor's 836 × 150 view has an inner 816 × 130.
    const auto innerWidth = std::max (width - 20.0f, 0.0f);
    const auto innerHeight = std::max (height - 20.0f, 0.0f);

    // Bars are spaced by 1/255 of the inner width but are a little wider than that,
    // so the first and last sit on the inner edges and no gaps show between them.
    const auto barWidth = innerWidth / (float) vt::kDisplayBins + 0.5f;
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
    {
        // Wear is clamped to 0..1 and inverted: wear 0.25 gives health 0.75, a bar 75% of the
        // inner height standing on the inner bottom edge, and a colour three quarters of the way
        // to kHealthy.
        const auto health = 1.0f - juce::jlimit (0.0f, 1.0f, processorRef.displayWear[(size_t) bin].load());
        const auto barHeight = innerHeight * health;
        g.setColour (kWorn.interpolatedWith (kHealthy, health).withAlpha ((juce::uint8) 0xEB));
        g.fillRect (juce::Rectangle<float> (10.0f + (float) bin / (float) (vt::kDisplayBins - 1) * innerWidth,
                                            10.0f + innerHeight - barHeight, barWidth, barHeight));
    }

    // The play position is a 0..1 fraction of the inner width, drawn as a 1.5 px line over the
    // bars.
    const auto playhead = juce::jlimit (0.0f, 1.0f, processorRef.displayPlayhead.load());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.fillRect (juce::Rectangle<float> (10.0f + playhead * innerWidth, 10.0f, 1.5f, innerHeight));

    const auto level = juce::jlimit (0.0f, 1.0f, processorRef.displayLevel.load());
    g.setColour (kDim);
    g.fillRoundedRectangle (width - 8.0f, 4.0f, 4.0f, height - 8.0f, 2.0f);
    // The meter's fill grows upward from the track's bottom: height 150 and level 0.5 give a top
    // at 146 − 142 × 0.5 = 75 and a 71 px fill.
    const auto levelTop = (height - 4.0f) - (height - 8.0f) * level;
    g.setColour (kAccent);
    g.fillRoundedRectangle (width - 8.0f, levelTop, 4.0f, std::max ((height - 4.0f) - levelTop, 0.0f), 2.0f);

    // Age is not clamped; 0.374 shows as AGE 37%.
    const auto agePercent = juce::roundToInt (processorRef.displayAge.load() * 100.0f);
    g.setColour (kText);
    g.setFont (vt::makeFont (11.0f, false));
    g.drawText ("AGE " + juce::String (agePercent) + "%", juce::Rectangle<float> (10.0f, 10.0f, 120.0f, 14.0f), juce::Justification::left,
                true);

    if (processorRef.displayFrozen.load())
    {
        g.setColour (kAccent);
        g.setFont (vt::makeFont (12.0f, true));
        // The box's left edge is cut to a whole pixel and the text sits flush right, ending 10 px
        // inside the inner area's right edge.
        g.drawText ("FROZEN", juce::Rectangle<float> ((float) (int) (10.0f + innerWidth - 90.0f), 10.0f, 80.0f, 14.0f),
                    juce::Justification::right, true);
    }
}

//==============================================================================
VantorEditor::VantorEditor (VantorProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit), processorRef (processorToEdit), wearView (processorToEdit)
{
    addAndMakeVisible (wearView);

    // Each helper returns a pointer to a heap-held control, which stays valid as its vector grows;
    // resized relies on these.
    loopHeader = addHeader ("LOOP");
    tapeHeader = addHeader ("TAPE");
    disintegrationHeader = addHeader ("DISINTEGRATION");
    spaceHeader = addHeader ("SPACE");
    masterHeader = addHeader ("MASTER");

    mixKnob = addKnob ("mix", "Mix");
    loopTimeKnob = addKnob ("loopTime", "Loop");
    feedbackKnob = addKnob ("feedback", "Feedback");
    driveKnob = addKnob ("drive", "Drive");
    wowKnob = addKnob ("wow", "Wow");
    flutterKnob = addKnob ("flutter", "Flutter");
    hissKnob = addKnob ("hiss", "Hiss");
    toneKnob = addKnob ("tone", "Tone");
    disDepthKnob = addKnob ("disDepth", "Disintegrate");
    disRateKnob = addKnob ("disRate", "Decay Rate");
    revMixKnob = addKnob ("revMix", "Space");
    revSizeKnob = addKnob ("revSize", "Size");
    revDecayKnob = addKnob ("revDecay", "Decay");
    revDampKnob = addKnob ("revDamp", "Damp");
    outGainKnob = addKnob ("outGain", "Output");

    // Item IDs start at 1, as a ComboBox treats 0 as no selection; the items go in before the
    // attachment so it can show the parameter's current choice.
    loopDivCombo.box.addItemList (vt::loopDivisionNames(), 1);
    addAndMakeVisible (loopDivCombo.box);
    loopDivCombo.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processorRef.apvts, "loopDiv", loopDivCombo.box);

    addToggle (freezeButton, freezeAttachment, "freeze");
    addToggle (syncButton, syncAttachment, "loopSync");

    addAndMakeVisible (healButton);
    // A click only stores a request flag on the processor; nothing else is done on the message
    // thread.
    healButton.onClick = [this] { processorRef.healRequested.store (true); };
    addAndMakeVisible (clearButton);
    clearButton.onClick = [this] { processorRef.clearRequested.store (true); };

    // setSize runs resized, so every control and header must exist by now; 33 ms repaints the wear
    // view about 30 times a second.
    setSize (860, 780);
    startTimer (33);
}

VantorEditor::~VantorEditor()
{
    // No wear-view repaint may be triggered while the members below are torn down.
    stopTimer();
}

juce::Label* VantorEditor::addHeader (const juce::String& text)
{
    auto header = std::make_unique<juce::Label>();
    header->setText (text, juce::dontSendNotification);
    header->setFont (vt::makeFont (12.0f, true));
    header->setColour (juce::Label::textColourId, kAccent);
    addAndMakeVisible (*header);
    headers.push_back (std::move (header));
    return headers.back().get();
}

VantorEditor::Knob* VantorEditor::addKnob (const juce::String& parameterId, const juce::String& caption)
{
    auto knob = std::make_unique<Knob>();

    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 16);
    knob->slider.setColour (juce::Slider::rotarySliderFillColourId, kAccent);
    knob->slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    knob->slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (knob->slider);

    knob->label.setText (caption, juce::dontSendNotification);
    knob->label.setJustificationType (juce::Justification::centred);
    knob->label.setFont (vt::makeFont (12.0f, false));
    knob->label.setColour (juce::Label::textColourId, kText);
    addAndMakeVisible (knob->label);

    // The attachment comes after styling and sets the slider to the parameter's current value at
    // once.
    knob->attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, parameterId, knob->slider);

    knobs.push_back (std::move (knob));
    return knobs.back().get();
}

void VantorEditor::addToggle (juce::ToggleButton& button, std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                              const juce::String& parameterId)
{
    button.setColour (juce::ToggleButton::textColourId, kText);
    addAndMakeVisible (button);
    // The caller owns the button and the attachment; a new attachment replaces any earlier one.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.apvts, parameterId, button);
}

//==============================================================================
void VantorEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);

    g.setColour (juce::Colours::white);
    g.setFont (vt::makeFont (22.0f, true));
    g.drawText ("Vantor", juce::Rectangle<float> (14.0f, 8.0f, 200.0f, 26.0f), juce::Justification::left, true);

    g.setColour (kAccent);
    g.setFont (vt::makeFont (11.0f, false));
    g.drawText ("disintegration tape loops", juce::Rectangle<float> (92.0f, 15.0f, 320.0f, 16.0f), juce::Justification::left, true);
}

void VantorEditor::resized()
{
    // At 860 × 780 the inset area is 836 × 756; 28 px for the title, 150 for the wear view and an
    // 8 px gap leave 570.
    auto area = getLocalBounds().reduced (12);
    area.removeFromTop (28);
    wearView.setBounds (area.removeFromTop (150));
    area.removeFromTop (8);

    // Every section is a header line above one row of controls.
    const auto takeSection = [&area] (juce::Label& header)
    {
        header.setBounds (area.removeFromTop (18));
        // Each section takes 100 px; five sections and four 6 px gaps use 524 of the 570.
        return area.removeFromTop (82);
    };
    // The side controls sit in a strip of fixed height at a fixed offset below the
    // row's top, however much of the row is left.
    const auto stripOf = [] (juce::Rectangle<int> part, int offset, int height)
    { return juce::Rectangle<int> (part.getX(), part.getY() + offset, part.getWidth(), height); };

    auto loopRow = takeSection (*loopHeader);
    // The 270 px on the right hold Freeze 84, Sync 66 and the division box 104, leaving 16 px
    // spare; the knobs share the rest.
    auto loopStrip = stripOf (loopRow.removeFromRight (270), 16, 26);
    freezeButton.setBounds (loopStrip.removeFromLeft (84));
    syncButton.setBounds (loopStrip.removeFromLeft (66));
    loopDivCombo.box.setBounds (loopStrip.removeFromLeft (104));
    layoutKnobRow (loopRow, { mixKnob, loopTimeKnob, feedbackKnob });

    area.removeFromTop (6);
    layoutKnobRow (takeSection (*tapeHeader), { driveKnob, wowKnob, flutterKnob, hissKnob, toneKnob });

    area.removeFromTop (6);
    auto disintegrationRow = takeSection (*disintegrationHeader);
    auto buttonStrip = stripOf (disintegrationRow.removeFromRight (220), 24, 28);
    healButton.setBounds (buttonStrip.removeFromLeft (84));
    clearButton.setBounds (buttonStrip.removeFromLeft (110));
    // The two knobs take two fifths of what is left: 836 − 220 = 616 gives 246 px, 123 per knob.
    layoutKnobRow (disintegrationRow.removeFromLeft (disintegrationRow.getWidth() * 2 / 5), { disDepthKnob, disRateKnob });

    area.removeFromTop (6);
    layoutKnobRow (takeSection (*spaceHeader), { revMixKnob, revSizeKnob, revDecayKnob, revDampKnob });

    // At 860 px the output knob's column is 860 / 6 = 143 px.
    area.removeFromTop (6);
    // A sixth of the whole editor, not of the inset area.
    layoutKnobRow (takeSection (*masterHeader).removeFromLeft (getWidth() / 6), { outGainKnob });
}

void VantorEditor::layoutKnobRow (juce::Rectangle<int> row, std::initializer_list<Knob*> rowKnobs)
{
    // rowKnobs must not be empty, since its size divides the width; integer division leaves spare
    // pixels at the right, e.g. 836 over 5 knobs is 167 each with 1 px left.
    const auto slotWidth = row.getWidth() / (int) rowKnobs.size();
    for (auto* knob : rowKnobs)
    {
        // Each slot loses 6 px at both sides; the label takes the top 15 px and the slider, with
        // its 16 px text box, the other 67 of the 82 px row.
        auto slot = row.removeFromLeft (slotWidth).reduced (6, 0);
        knob->label.setBounds (slot.removeFromTop (15));
        knob->slider.setBounds (slot);
    }
}

void VantorEditor::timerCallback()
{
    // Only the wear view repaints; it reads the display values itself in paint.
    wearView.repaint();
}
