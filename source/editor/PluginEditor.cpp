#include "PluginEditor.h"

#include "FontCompat.h"
#include "Palette.h"

#include <algorithm>
#include <array>
#include <limits>

namespace palette = vt::palette;

namespace
{
// Section headers, top to bottom, in the order of vt::EditorSection.
constexpr std::array<const char*, 5> kSectionTitles{ "LOOP", "TAPE", "DISINTEGRATION", "SPACE", "MASTER" };

// The preset bar runs from just right of the subtitle's box (which ends at x 412)
// to the wear view's right edge.
constexpr int kPresetBarWidth = 424;
// Right-aligned with Clear Loop, as far into the master row as Heal is into its own.
const juce::Rectangle<int> kTapeMenuBounds (726, 664, 96, 28);
// The ring around the control the keyboard is on: clear of its edge, in the accent.
constexpr float kFocusRingGap = 2.0f;
constexpr float kFocusRingCorner = 4.0f;
constexpr float kFocusRingThickness = 2.0f;

// The dark patch behind an overlay text reaches this far past the text's ends,
// so no bar touches a letter.
constexpr float kOverlayPadding = 3.0f;

// How often a released button looks whether its press was served.
constexpr int kPressLookMs = 10;
// Without a block for this long audio has stopped, and the press is let go
// unserved (a host's largest blocks last some 190 ms).
constexpr int kLooksWithoutBlockUntilStopped = 250 / kPressLookMs;
// A press is let go after this long whatever the audio thread does.
constexpr int kMostLooksAfterRelease = 1000 / kPressLookMs;

constexpr const char* kSeedTooltip = "The seed of this instance's hiss, wear and drift: the same seed, the same sound on every playback. "
                                     "A duplicated track keeps its seed; New seed gives it draws of its own";
// A seed has at most ten digits (4294967295).
constexpr int kSeedDigits = 10;

// What a control does, then a knob's range in the unit its text box shows.
juce::String tooltipOf (const vt::ParameterInfo& info)
{
    const juce::String unit (info.unit);
    if (info.kind != vt::ParameterKind::continuous || unit.isEmpty())
        return info.tooltip;
    return juce::String (info.tooltip) + " (" + juce::String (info.start) + " to " + juce::String (info.end) + " " + unit + ")";
}
} // namespace

//==============================================================================
WearView::WearView (const vt::PublishedDisplay& displayToShow) : display (displayToShow) {}

WearView::~WearView() = default;

void WearView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 8.0f);
    g.setColour (palette::dim);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f), 8.0f, 1.0f);

    const auto innerWidth = std::max (width - 20.0f, 0.0f);
    const auto innerHeight = std::max (height - 20.0f, 0.0f);

    // Bars are spaced by 1/255 of the inner width but are a little wider than that,
    // so the first and last sit on the inner edges and no gaps show between them.
    const auto barWidth = innerWidth / (float) vt::kDisplayBins + 0.5f;
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
    {
        const auto health = 1.0f - juce::jlimit (0.0f, 1.0f, display.displayWear[(size_t) bin].load());
        const auto barHeight = innerHeight * health;
        g.setColour (palette::wornTape.interpolatedWith (palette::healthyTape, health).withAlpha ((juce::uint8) 0xEB));
        g.fillRect (juce::Rectangle<float> (10.0f + (float) bin / (float) (vt::kDisplayBins - 1) * innerWidth,
                                            10.0f + innerHeight - barHeight, barWidth, barHeight));
    }

    const auto playhead = juce::jlimit (0.0f, 1.0f, display.displayPlayhead.load());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.fillRect (juce::Rectangle<float> (10.0f + playhead * innerWidth, 10.0f, 1.5f, innerHeight));

    const auto level = juce::jlimit (0.0f, 1.0f, display.displayLevel.load());
    g.setColour (palette::dim);
    g.fillRoundedRectangle (width - 8.0f, 4.0f, 4.0f, height - 8.0f, 2.0f);
    const auto levelTop = (height - 4.0f) - (height - 8.0f) * level;
    g.setColour (palette::accent);
    g.fillRoundedRectangle (width - 8.0f, levelTop, 4.0f, std::max ((height - 4.0f) - levelTop, 0.0f), 2.0f);

    const auto agePercent = juce::roundToInt (display.displayAge.load() * 100.0f);
    drawOverlayText (g, "AGE " + juce::String (agePercent) + "%", palette::text, vt::makeFont (11.0f, false),
                     juce::Rectangle<float> (10.0f, 10.0f, 120.0f, 14.0f), juce::Justification::left);

    if (display.displayFrozen.load())
        drawOverlayText (g, "FROZEN", palette::accent, vt::makeFont (12.0f, true),
                         juce::Rectangle<float> ((float) (int) (10.0f + innerWidth - 90.0f), 10.0f, 80.0f, 14.0f),
                         juce::Justification::right);
}

void WearView::drawOverlayText (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font,
                                juce::Rectangle<float> box, juce::Justification justification)
{
    // Healthy bars are as bright as the texts, so each text gets a patch of the
    // panel's own colour behind it, as high as its box: it reads over any bars and
    // looks on bare tape exactly as it did without one. Whole pixels, so no
    // blended edge changes a pixel of the bare panel.
    const auto textWidth = std::min (font.getStringWidthFloat (text), box.getWidth());
    const auto textArea = justification.appliedToRectangle (juce::Rectangle<float> (textWidth, box.getHeight()), box);
    g.setColour (palette::panel);
    g.fillRect (textArea.expanded (kOverlayPadding, 0.0f).getSmallestIntegerContainer());

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, box, justification, true);
}

//==============================================================================
SwitchPressButton::SwitchPressButton (const juce::String& label, vt::EditorControls& editorControls, std::size_t switchToPress,
                                      const std::atomic<std::uint32_t>& pressesServedCount,
                                      const std::atomic<std::uint32_t>& blocksRunCount)
    : juce::TextButton (label), controls (editorControls), switchControl (switchToPress), pressesServed (pressesServedCount),
      blocksRun (blocksRunCount)
{
}

SwitchPressButton::~SwitchPressButton()
{
    stopTimer();
    hold (false);
}

void SwitchPressButton::buttonStateChanged()
{
    juce::TextButton::buttonStateChanged();
    if (isDown())
    {
        stopTimer();
        if (!held)
            pressesServedAtPress = pressesServed.load();
        hold (true);
    }
    else if (held && !isTimerRunning())
    {
        if (pressesServed.load() != pressesServedAtPress)
            hold (false);
        else
        {
            blocksAtLastLook = blocksRun.load();
            looksWithoutBlock = looksSinceRelease = 0;
            startTimer (kPressLookMs);
        }
    }
}

void SwitchPressButton::timerCallback()
{
    const auto blocks = blocksRun.load();
    looksWithoutBlock = blocks == blocksAtLastLook ? looksWithoutBlock + 1 : 0;
    blocksAtLastLook = blocks;
    if (pressesServed.load() != pressesServedAtPress || looksWithoutBlock >= kLooksWithoutBlockUntilStopped ||
        ++looksSinceRelease >= kMostLooksAfterRelease)
    {
        stopTimer();
        hold (false);
    }
}

void SwitchPressButton::hold (bool shouldHold)
{
    if (shouldHold == held)
        return;
    held = shouldHold;
    if (held)
        controls.beginGesture (switchControl);
    controls.setPlainValue (switchControl, held ? 1.0f : 0.0f, false);
    if (!held)
        controls.endGesture (switchControl);
}

EditorPanel::EditorPanel (vt::EditorControls& controls, vt::PresetManager& presets, const vt::PublishedDisplay& display,
                          vt::InstanceSeed& instanceSeed)
    : seed (instanceSeed), wearView (display), bindings (controls),
      healButton (vt::infoOf (vt::SessionSwitch::heal).name, controls, vt::controlIndexOf (vt::SessionSwitch::heal),
                  display.healPressesServed, display.blocksRun),
      clearButton (vt::infoOf (vt::SessionSwitch::clearLoop).name, controls, vt::controlIndexOf (vt::SessionSwitch::clearLoop),
                   display.clearPressesServed, display.blocksRun),
      presetBar (presets, controls)
{
    addAndMakeVisible (wearView);

    for (size_t section = 0; section < sectionHeaders.size(); ++section)
        addHeader (sectionHeaders[section], kSectionTitles[section]);

    for (const auto& info : vt::kParameterTable)
        if (info.kind == vt::ParameterKind::continuous)
            addKnob (info);

    const auto& division = vt::infoOf (vt::Param::loopDiv);
    loopDivBox.addItemList (juce::StringArray (division.choices, division.numChoices), 1);
    loopDivBox.setTooltip (tooltipOf (division));
    addAndMakeVisible (loopDivBox);
    bindings.bind (loopDivBox, vt::indexOf (vt::Param::loopDiv));

    for (auto [toggle, param] : { std::pair{ &freezeToggle, vt::Param::freeze }, std::pair{ &syncToggle, vt::Param::loopSync } })
        addToggle (*toggle, vt::infoOf (param).id, vt::infoOf (param).caption, tooltipOf (vt::infoOf (param)));
    const auto& restart = vt::infoOf (vt::SessionSwitch::restartOnPlay);
    addToggle (restartToggle, restart.id, restart.name, restart.tooltip);

    addAndMakeVisible (healButton);
    healButton.setTooltip (vt::infoOf (vt::SessionSwitch::heal).tooltip);
    addAndMakeVisible (clearButton);
    clearButton.setTooltip (vt::infoOf (vt::SessionSwitch::clearLoop).tooltip);

    seedLabel.setFont (vt::makeFont (12.0f, false));
    seedLabel.setColour (juce::Label::textColourId, palette::text);
    seedLabel.setTooltip (juce::String (kSeedTooltip) + ". Double-click the seed to type or copy one");
    // Typed as a plain number; anything else leaves the seed as it was.
    seedLabel.setEditable (false, true, false);
    seedLabel.onEditorShow = [this]
    {
        if (auto* field = seedLabel.getCurrentTextEditor())
        {
            field->setInputRestrictions (kSeedDigits, "0123456789");
            field->setText (juce::String (seed.seed.load()), false);
            field->selectAll();
        }
    };
    seedLabel.onTextChange = [this]
    {
        const auto typed = seedLabel.getText().trim();
        if (typed.containsOnly ("0123456789") && typed.isNotEmpty() && typed.getLargeIntValue() > 0 &&
            typed.getLargeIntValue() <= std::numeric_limits<std::uint32_t>::max())
            seed.seed.store ((std::uint32_t) typed.getLargeIntValue());
        refreshSeed();
    };
    addAndMakeVisible (seedLabel);
    refreshSeed();
    newSeedButton.setTooltip (kSeedTooltip);
    newSeedButton.onClick = [this]
    {
        seed.seed.store (vt::InstanceSeed::freshSeed());
        refreshSeed();
    };
    addAndMakeVisible (newSeedButton);

    addAndMakeVisible (presetBar);

    appendToFocusOrder (presetBar);
    for (const auto section : { vt::EditorSection::loop, vt::EditorSection::tape, vt::EditorSection::disintegration,
                                vt::EditorSection::space, vt::EditorSection::master })
    {
        for (auto* knob : knobsIn (section))
            appendToFocusOrder (knob->slider);
        for (auto* control : sideControlsOf (section))
            appendToFocusOrder (*control);
    }
    // The preset bar holds its own buttons; only they take the focus.
    presetBar.setWantsKeyboardFocus (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    setSize (kBaseWidth, kBaseHeight);
}

EditorPanel::~EditorPanel()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

std::vector<juce::Component*> EditorPanel::sideControlsOf (vt::EditorSection section)
{
    switch (section)
    {
        case vt::EditorSection::loop:
            return { &freezeToggle, &syncToggle, &loopDivBox };
        case vt::EditorSection::disintegration:
            return { &healButton, &clearButton };
        case vt::EditorSection::master:
            return { &restartToggle, &seedLabel, &newSeedButton };
        case vt::EditorSection::tape:
        case vt::EditorSection::space:
            break;
    }
    return {};
}

void EditorPanel::appendToFocusOrder (juce::Component& control)
{
    control.setWantsKeyboardFocus (true);
    control.setExplicitFocusOrder (++controlsInFocusOrder);
}

void EditorPanel::globalFocusChanged (juce::Component*)
{
    repaint();
}

void EditorPanel::paintOverChildren (juce::Graphics& g)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !isParentOf (focused))
        return;
    g.setColour (palette::accent);
    g.drawRoundedRectangle (getLocalArea (focused, focused->getLocalBounds()).toFloat().expanded (kFocusRingGap), kFocusRingCorner,
                            kFocusRingThickness);
}

bool EditorPanel::keyPressed (const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (key == juce::KeyPress (juce::KeyPress::spaceKey))
        if (auto* button = dynamic_cast<juce::Button*> (focused))
        {
            button->triggerClick();
            return true;
        }
    if (key == juce::KeyPress (juce::KeyPress::returnKey) && focused == &seedLabel)
    {
        seedLabel.showEditor();
        return true;
    }
    return false;
}

void EditorPanel::addHeader (juce::Label& header, const juce::String& text)
{
    header.setText (text, juce::dontSendNotification);
    header.setFont (vt::makeFont (12.0f, true));
    header.setColour (juce::Label::textColourId, palette::accent);
    addAndMakeVisible (header);
}

void EditorPanel::addKnob (const vt::ParameterInfo& info)
{
    auto knob = std::make_unique<Knob> (info);

    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 16);
    knob->slider.setColour (juce::Slider::rotarySliderFillColourId, palette::accent);
    knob->slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    knob->slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob->slider.setTooltip (tooltipOf (info));
    addAndMakeVisible (knob->slider);

    knob->label.setText (info.caption, juce::dontSendNotification);
    knob->label.setJustificationType (juce::Justification::centred);
    knob->label.setFont (vt::makeFont (12.0f, false));
    knob->label.setColour (juce::Label::textColourId, palette::text);
    addAndMakeVisible (knob->label);

    bindings.bind (knob->slider, vt::indexOf (info.param));
    knobs.push_back (std::move (knob));
}

void EditorPanel::addToggle (juce::ToggleButton& toggle, const char* id, const char* caption, const juce::String& tooltip)
{
    toggle.setButtonText (caption);
    toggle.setTooltip (tooltip);
    toggle.setColour (juce::ToggleButton::textColourId, palette::text);
    addAndMakeVisible (toggle);
    bindings.bind (toggle, *vt::findControl (id));
}

void EditorPanel::refreshControls()
{
    bindings.refresh();
    presetBar.refreshIfParametersMoved();
    refreshSeed();
}

void EditorPanel::refreshSeed()
{
    // Setting the text would close the field while a seed is typed.
    if (!seedLabel.isBeingEdited())
        seedLabel.setText ("Seed " + juce::String (seed.seed.load()), juce::dontSendNotification);
}

std::vector<EditorPanel::Knob*> EditorPanel::knobsIn (vt::EditorSection section) const
{
    std::vector<Knob*> row;
    for (const auto& knob : knobs)
        if (knob->section == section)
            row.push_back (knob.get());
    return row;
}

//==============================================================================
void EditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);

    g.setColour (juce::Colours::white);
    g.setFont (vt::makeFont (22.0f, true));
    g.drawText ("Vantor", juce::Rectangle<float> (14.0f, 8.0f, 200.0f, 26.0f), juce::Justification::left, true);

    g.setColour (palette::accent);
    g.setFont (vt::makeFont (11.0f, false));
    g.drawText ("disintegration tape loops", juce::Rectangle<float> (92.0f, 15.0f, 320.0f, 16.0f), juce::Justification::left, true);
}

void EditorPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto titleStrip = area.removeFromTop (28);
    presetBar.setBounds (titleStrip.removeFromRight (kPresetBarWidth));
    wearView.setBounds (area.removeFromTop (150));
    area.removeFromTop (8);

    // Every section is a header line above one row of controls.
    const auto takeSection = [this, &area] (vt::EditorSection section)
    {
        sectionHeaders[(size_t) section].setBounds (area.removeFromTop (18));
        return area.removeFromTop (82);
    };
    // The side controls sit in a strip of fixed height at a fixed offset below the
    // row's top, however much of the row is left.
    const auto stripOf = [] (juce::Rectangle<int> part, int offset, int height)
    { return juce::Rectangle<int> (part.getX(), part.getY() + offset, part.getWidth(), height); };

    auto loopRow = takeSection (vt::EditorSection::loop);
    auto loopStrip = stripOf (loopRow.removeFromRight (270), 16, 26);
    freezeToggle.setBounds (loopStrip.removeFromLeft (84));
    syncToggle.setBounds (loopStrip.removeFromLeft (66));
    loopDivBox.setBounds (loopStrip.removeFromLeft (104));
    layoutKnobRow (loopRow, knobsIn (vt::EditorSection::loop));

    area.removeFromTop (6);
    layoutKnobRow (takeSection (vt::EditorSection::tape), knobsIn (vt::EditorSection::tape));

    area.removeFromTop (6);
    auto disintegrationRow = takeSection (vt::EditorSection::disintegration);
    auto buttonStrip = stripOf (disintegrationRow.removeFromRight (220), 24, 28);
    healButton.setBounds (buttonStrip.removeFromLeft (84));
    clearButton.setBounds (buttonStrip.removeFromLeft (110));
    layoutKnobRow (disintegrationRow.removeFromLeft (disintegrationRow.getWidth() * 2 / 5), knobsIn (vt::EditorSection::disintegration));

    area.removeFromTop (6);
    layoutKnobRow (takeSection (vt::EditorSection::space), knobsIn (vt::EditorSection::space));

    area.removeFromTop (6);
    // A sixth of the whole editor, not of the inset area.
    auto masterRow = takeSection (vt::EditorSection::master);
    // Left of the tape menu, which the editor puts in the row's right corner.
    auto sessionStrip = stripOf (masterRow.withRight (kTapeMenuBounds.getX() - 24), 24, 28).removeFromRight (390);
    restartToggle.setBounds (sessionStrip.removeFromLeft (140));
    seedLabel.setBounds (sessionStrip.removeFromLeft (150));
    newSeedButton.setBounds (sessionStrip.removeFromLeft (100));
    layoutKnobRow (masterRow.removeFromLeft (getWidth() / 6), knobsIn (vt::EditorSection::master));
}

void EditorPanel::layoutKnobRow (juce::Rectangle<int> row, const std::vector<Knob*>& rowKnobs)
{
    const auto slotWidth = row.getWidth() / (int) rowKnobs.size();
    for (auto* knob : rowKnobs)
    {
        auto slot = row.removeFromLeft (slotWidth).reduced (6, 0);
        knob->label.setBounds (slot.removeFromTop (15));
        knob->slider.setBounds (slot);
    }
}

//==============================================================================
VantorEditor::VantorEditor (const vt::EditorContext& context)
    : panel (context.controls, context.presets, context.display, context.seed), tapeMenu (context.tape)
{
    addAndMakeVisible (panel);
    // In the master row's free corner, under Heal and Clear Loop, where the
    // panel's own layout leaves room; it scales with the panel.
    panel.addAndMakeVisible (tapeMenu);
    tapeMenu.setBounds (kTapeMenuBounds);
    panel.appendToFocusOrder (tapeMenu);
    panel.getWearView().addMouseListener (this, false);
    panel.getPresetBar().onScaleChosen = [this] (float scale) { setEditorScale (scale); };
    panel.getPresetBar().getScale = [this] { return getEditorScale(); };

    setEditorScale (settings.editorScale());
    startTimer (33);
}

VantorEditor::~VantorEditor()
{
    // No wear-view repaint may be triggered while the members below are torn down.
    stopTimer();
}

juce::Rectangle<int> VantorEditor::boundsAtScale (float scale) noexcept
{
    const auto limited = juce::jlimit (kMinScale, kMaxScale, scale);
    return { juce::roundToInt ((float) EditorPanel::kBaseWidth * limited), juce::roundToInt ((float) EditorPanel::kBaseHeight * limited) };
}

void VantorEditor::setEditorScale (float scale)
{
    setSize (boundsAtScale (scale).getWidth(), boundsAtScale (scale).getHeight());
}

float VantorEditor::getEditorScale() const noexcept
{
    // One past the limits (even an empty window while a host sets up) gets the
    // nearest scale the corner allows, never a transform that collapses the panel.
    return juce::jlimit (kMinScale, kMaxScale, scaleFitting (getWidth(), getHeight()));
}

float VantorEditor::scaleFitting (int width, int height) noexcept
{
    // A host may force a size off the aspect ratio: the panel then fits the smaller side.
    return std::min ((float) width / (float) EditorPanel::kBaseWidth, (float) height / (float) EditorPanel::kBaseHeight);
}

void VantorEditor::paint (juce::Graphics& g)
{
    // Only shows where a host's size leaves a strip beside the panel.
    g.fillAll (palette::background);
}

void VantorEditor::resized()
{
    panel.setTransform (juce::AffineTransform::scale (getEditorScale()));
    // Whether the corner, the menu or the host resized the window, the next one opens
    // at this size; a size outside the limits is a host's, not the user's choice.
    if (const auto scale = scaleFitting (getWidth(), getHeight()); scale >= kMinScale && scale <= kMaxScale)
        settings.setEditorScale (scale);
}

bool VantorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1;
}

void VantorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    const auto& wearView = panel.getWearView();
    if (wearView.getLocalBounds().contains (wearView.getLocalPoint (this, juce::Point<int> (x, y))))
        tapeMenu.loadFile (juce::File (files[0]));
}

void VantorEditor::mouseDrag (const juce::MouseEvent& event)
{
    // Once per drag, and only once it is clearly one rather than a click.
    constexpr int dragStartPixels = 8;
    if (event.eventComponent != &panel.getWearView() || !event.mouseWasDraggedSinceMouseDown() ||
        event.getDistanceFromDragStart() < dragStartPixels || dragOutStarted == event.mouseDownTime)
        return;
    dragOutStarted = event.mouseDownTime;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Vantor tape.wav");
    if (tapeMenu.writeTape (file))
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &panel.getWearView());
}

void VantorEditor::timerCallback()
{
    panel.getWearView().repaint();
    panel.refreshControls();
}
