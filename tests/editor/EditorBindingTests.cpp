// Every control and its parameter show the same value whichever side moves;
// Heal and Clear Loop only raise their requests.

#include "EditorTestSupport.h"
#include "HostSupport.h"
#include "SoundFileWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace vt::test;

namespace
{
// Reads the parameter's raw value from the tree's atomic, in the parameter's own units, not
// normalised.
float rawValue (VantorProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// One block of 64 frames of silence.
void processSilentBlock (VantorProcessor& processor)
{
    // Two channels of 64 frames, cleared to silence, with an empty MIDI buffer.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}

// Maps every parameter that has an id to its raw value; parameters without one are skipped.
std::map<juce::String, float> allRawValues (VantorProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            values[withId->paramID] = rawValue (processor, withId->paramID);
    return values;
}

// For each knob: its caption in the panel, its default, a value the host moves it to, a value set
// on the knob, and text typed into its box with the value that text must give.
struct KnobBinding
{
    const char* id;
    const char* caption;
    double defaultValue;
    float fromHost;
    double fromControl;
    const char* typed;
    float typedValue;
};

const std::vector<KnobBinding> knobBindings{
    { "mix", "Mix", 0.5, 0.125f, 0.75, "0.3", 0.3f },
    { "loopTime", "Loop", 2000.0, 350.0f, 12000.0, "1234", 1234.0f },
    { "feedback", "Feedback", 0.9, 0.2f, 1.04, "1.05", 1.05f },
    { "drive", "Drive", 0.2, 0.9f, 0.55, "0.05", 0.05f },
    { "wow", "Wow", 0.2, 0.6f, 0.01, "0.99", 0.99f },
    { "flutter", "Flutter", 0.15, 0.45f, 0.8, "0.333", 0.333f },
    { "hiss", "Hiss", 0.1, 0.7f, 0.0, "1", 1.0f },
    { "tone", "Tone", 8000.0, 1200.0f, 15000.0, "3000", 3000.0f },
    { "disDepth", "Disintegrate", 0.0, 0.4f, 0.65, "0.25", 0.25f },
    { "disRate", "Decay Rate", 0.0, 0.85f, 0.1, "0.5", 0.5f },
    { "revMix", "Space", 0.35, 0.05f, 0.9, "0.6", 0.6f },
    { "revSize", "Size", 0.7, 0.15f, 0.35, "0.2", 0.2f },
    { "revDecay", "Decay", 0.75, 0.25f, 0.95, "0.1", 0.1f },
    { "revDamp", "Damp", 0.5, 0.95f, 0.15, "0.7", 0.7f },
    { "outGain", "Output", 0.0, -18.5f, 7.3, "-6.5", -6.5f },
};

// Builds a double-click at the centre of the component, with a click count of 2 and now as both
// the press time and the event time.
juce::MouseEvent doubleClickOn (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, centre, now, 2, false);
}

// A click as the framework delivers it: posted, then handled by the message loop.
void click (juce::Button& button)
{
    button.triggerClick();
    // triggerClick only posts the click, so the message loop must run before the click takes
    // effect.
    runMessageLoopFor (0);
}
} // namespace

TEST (EditorBinding, KnobsFollowAndWriteTheirParameters)
{
    OpenEditor open;
    auto& processor = open.processor;
    for (const auto& b : knobBindings)
    {
        SCOPED_TRACE (b.id);
        // Each knob is found by its caption.
        auto* slider = findKnobSlider (open.panel(), b.caption);
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_NEAR (slider->getValue(), b.defaultValue, 1e-6);

        open.moveFromHost (b.id, b.fromHost);
        EXPECT_NEAR (slider->getValue(), b.fromHost, 1e-4) << "automation moves the knob";

        // A synchronous notification, so the knob writes its parameter before the next line reads
        // it.
        slider->setValue (b.fromControl, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (processor, b.id), b.fromControl, 1e-4) << "the knob writes the parameter";

        // The knob's text box is its Label child.
        auto* textBox = findChild<juce::Label> (*slider);
        ASSERT_NE (textBox, nullptr);
        textBox->setText (b.typed, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (processor, b.id), b.typedValue, 1e-4) << "typing into the text box";

        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider->getDoubleClickReturnValue(), b.defaultValue, 1e-4);
        // The double-click must bring the knob back to the default that the first check saw.
        slider->mouseDoubleClick (doubleClickOn (*slider));
        EXPECT_NEAR (rawValue (processor, b.id), b.defaultValue, 1e-4) << "double-click restores the default";
    }
}

TEST (EditorBinding, TogglesFollowAndWriteTheirParameters)
{
    struct ToggleBinding
    {
        const char* id;
        const char* text;
    };
    const ToggleBinding bindings[] = { { "freeze", "Freeze" }, { "loopSync", "Sync" } };

    OpenEditor open;
    auto& processor = open.processor;
    for (const auto& b : bindings)
    {
        SCOPED_TRACE (b.id);
        auto* button = dynamic_cast<juce::ToggleButton*> (findButton (open.panel(), b.text));
        ASSERT_NE (button, nullptr);
        // Each toggle starts off.
        EXPECT_FALSE (button->getToggleState());

        open.moveFromHost (b.id, 1.0f);
        EXPECT_TRUE (button->getToggleState()) << "automation switches the toggle";
        open.moveFromHost (b.id, 0.0f);
        EXPECT_FALSE (button->getToggleState());

        // The click is delivered through the message loop, as a real one is.
        click (*button);
        EXPECT_EQ (rawValue (processor, b.id), 1.0f) << "a click switches the parameter on";
        click (*button);
        EXPECT_EQ (rawValue (processor, b.id), 0.0f) << "and off again";
    }
}

TEST (EditorBinding, DivisionBoxFollowsAndWritesItsParameter)
{
    OpenEditor open;
    auto& processor = open.processor;
    auto* box = findChild<juce::ComboBox> (open.panel());
    ASSERT_NE (box, nullptr);

    const juce::StringArray divisions{ "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" };
    ASSERT_EQ (box->getNumItems(), divisions.size());
    for (int i = 0; i < divisions.size(); ++i)
        EXPECT_EQ (box->getItemText (i), divisions[i]);
    // The default item is "1 bar", third in the list.
    EXPECT_EQ (box->getText(), "1 bar");

    for (int index = 0; index < divisions.size(); ++index)
    {
        // The parameter's raw value is the item's index, from 0 to 5.
        open.moveFromHost ("loopDiv", (float) index);
        EXPECT_EQ (box->getText(), divisions[index]) << "automation selects the item";
    }

    // Moving to 0 first makes selecting "8 bars" a real change: raw value 5. "1/2" then gives 1.
    open.moveFromHost ("loopDiv", 0.0f);
    box->setSelectedItemIndex (divisions.indexOf ("8 bars"), juce::sendNotificationSync);
    EXPECT_EQ (rawValue (processor, "loopDiv"), 5.0f);
    box->setSelectedItemIndex (divisions.indexOf ("1/2"), juce::sendNotificationSync);
    EXPECT_EQ (rawValue (processor, "loopDiv"), 1.0f);
}

TEST (EditorBinding, EveryParameterHasItsOwnControl)
{
    OpenEditor open;
    auto& processor = open.processor;

    // Moving each parameter from the host changes exactly one control.
    const auto snapshotControls = [&open]
    {
        std::vector<double> values;
        for (auto* child : open.panel().getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                values.push_back (slider->getValue());
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                values.push_back (toggle->getToggleState() ? 1.0 : 0.0);
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                values.push_back (box->getSelectedItemIndex());
        }
        return values;
    };

    // The 18 of the table and Restart on play; Heal and Clear Loop are
    // pressed by buttons that show no value (tested below).
    ASSERT_EQ (snapshotControls().size(), 19u);
    for (auto* parameter : processor.getParameters())
    {
        // Heal and Clear Loop show no value, so they are skipped.
        if (const auto name = parameter->getName (64); name == "Heal" || name == "Clear Loop")
            continue;
        const auto before = snapshotControls();
        // Each parameter is sent to the far end from where it is: below 0.5 normalised it goes to
        // 1, otherwise to 0, so a change is always visible.
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
        // The panel is refreshed at once, so the snapshot after the change sees it.
        open.panel().refreshControls();
        const auto after = snapshotControls();

        // The number of positions that changed must be exactly 1.
        int changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != after[i] ? 1 : 0;
        EXPECT_EQ (changed, 1) << parameter->getName (64);
    }
}

TEST (EditorBinding, HealAndClearHoldTheirSwitchesWhilePressedInOneGesture)
{
    // What a host in write mode sees of a press: a gesture around on, then off.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // Above 0.5 counts as on.
        void parameterValueChanged (int, float value) override { events.add (value > 0.5f ? "on" : "off"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    };

    OpenEditor open;
    auto& processor = open.processor;
    // The processor is prepared, so processSilentBlock can run a block through it.
    processor.prepareToPlay (48000.0, 64);
    for (const auto* id : { "heal", "clearLoop" })
    {
        auto& parameter = *processor.apvts.getParameter (id);
        SCOPED_TRACE (id);
        auto* button = findButton (open.panel(), parameter.getName (64));
        ASSERT_NE (button, nullptr);
        // A snapshot of every other parameter, to check later that the press touches none of them.
        auto othersBefore = allRawValues (processor);
        othersBefore.erase (id);

        GestureLog log;
        parameter.addListener (&log);
        // The button goes down, the switch goes on, and one block serves it; then the button is
        // released through the over state, as a mouse leaving it does.
        button->setState (juce::Button::buttonDown);
        EXPECT_EQ (rawValue (processor, id), 1.0f);
        processSilentBlock (processor);
        button->setState (juce::Button::buttonOver);
        button->setState (juce::Button::buttonNormal);
        parameter.removeListener (&log);

        EXPECT_EQ (log.events, (juce::StringArray{ "begin", "on", "off", "end" }));
        auto othersAfter = allRawValues (processor);
        othersAfter.erase (id);
        EXPECT_EQ (othersAfter, othersBefore) << "no other parameter changes";
        // Once a block has served the press, neither request flag stays raised.
        EXPECT_FALSE (processor.session().healRequested.load() || processor.session().clearRequested.load());
    }
}

// The audio thread reads a switch once a block: a click released before a
// block has seen the switch on keeps it on until one has, or until audio has
// clearly stopped.
TEST (EditorBinding, AClickShorterThanABlockHoldsItsSwitchUntilABlockServesIt)
{
    struct Case
    {
        const char* id;
        // Blocks run with the button held down, and blocks run after release.
        int blocksWhilePressed, blocksAfterRelease;
        // Whether the switch is already off at release.
        bool offAtRelease;
        // How many times the session must have served the press.
        int pressesServed;
    };
    const Case cases[]{
        { "heal", 1, 0, true, 1 },       // a block saw it: let go at once
        { "heal", 0, 1, false, 1 },      // let go after the next block
        { "clearLoop", 0, 1, false, 1 }, //
        { "clearLoop", 0, 0, false, 0 }, // no audio: let go unserved once audio counts as stopped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + ", blocks while pressed " + juce::String (c.blocksWhilePressed) + ", after " +
                      juce::String (c.blocksAfterRelease));
        OpenEditor open;
        auto& processor = open.processor;
        processor.prepareToPlay (48000.0, 64);
        // The counter of served presses that belongs to the case's switch.
        const auto& served = juce::String (c.id) == "heal" ? processor.session().healPressesServed : processor.session().clearPressesServed;
        auto* button = findButton (open.panel(), processor.apvts.getParameter (c.id)->getName (64));
        ASSERT_NE (button, nullptr);

        button->setState (juce::Button::buttonDown);
        for (int b = 0; b < c.blocksWhilePressed; ++b)
            processSilentBlock (processor);
        button->setState (juce::Button::buttonNormal);
        EXPECT_EQ (rawValue (processor, c.id), c.offAtRelease ? 0.0f : 1.0f) << "at release";

        for (int b = 0; b < c.blocksAfterRelease; ++b)
            processSilentBlock (processor);
        // Long enough for audio to count as stopped, which lets go of any press.
        for (int waited = 0; waited < 1000 && rawValue (processor, c.id) != 0.0f; waited += 10)
            runMessageLoopFor (10);
        EXPECT_EQ (rawValue (processor, c.id), 0.0f) << "let go";
        EXPECT_EQ (served.load(), (std::uint32_t) c.pressesServed);
        // One more block must not serve the same press again.
        processSilentBlock (processor);
        EXPECT_EQ (served.load(), (std::uint32_t) c.pressesServed) << "served once";
    }
}

TEST (EditorBinding, NewSeedDrawsAnotherSeedAndTheLabelShowsIt)
{
    OpenEditor open;
    auto& processor = open.processor;
    auto* button = findButton (open.panel(), "New seed");
    ASSERT_NE (button, nullptr);
    // True when some label reads "Seed " followed by the number.
    const auto shows = [&open] (std::uint32_t seed)
    {
        return findChild<juce::Label> (open.panel(),
                                       [seed] (juce::Label& label) { return label.getText() == "Seed " + juce::String (seed); }) != nullptr;
    };
    EXPECT_TRUE (shows (vt::Xorshift32::kSeed));

    // The click goes through the message loop, then the session's seed must differ from the
    // default and the label must show the new one.
    click (*button);
    EXPECT_NE (processor.session().getSeed(), vt::Xorshift32::kSeed);
    EXPECT_TRUE (shows (processor.session().getSeed()));

    // The seed is set directly, so the panel shows it only after refreshControls.
    processor.session().setSeed (1234u); // as a loaded state would
    open.panel().refreshControls();
    EXPECT_TRUE (shows (1234u));
}

// The seed can be typed (and copied) in its label's field; only a whole number
// from 1 to 4294967295 is taken, anything else leaves the seed as it was.
TEST (EditorBinding, TheSeedCanBeTypedAndCopied)
{
    OpenEditor open;
    auto& processor = open.processor;
    auto* label = findLabel (open.panel(), "Seed " + juce::String (vt::Xorshift32::kSeed));
    ASSERT_NE (label, nullptr);
    struct Case
    {
        const char* typed;
        // 0 stands for "the seed stays", since 0 is never a seed that is taken.
        std::uint32_t seed; // 0: the seed stays
    };
    // The largest 32-bit value is taken, even with spaces around it. One more than that, zero,
    // trailing letters, empty text and a minus sign are all refused.
    const Case cases[]{ { "123456", 123456u }, { " 4294967295 ", 4294967295u },
                        { "4294967296", 0u },  { "0", 0u },
                        { "12x", 0u },         { "", 0u },
                        { "-5", 0u },          { "1", 1u } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto before = processor.session().getSeed();
        label->showEditor();
        auto* field = label->getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        // The field opens on the seed alone, selected, ready to copy.
        EXPECT_EQ (field->getText(), juce::String (before));
        EXPECT_EQ (field->getHighlightedText(), juce::String (before));
        field->setText (c.typed);
        // false keeps the field's text, so it is applied as if typed and confirmed.
        label->hideEditor (false);
        // The seed expected afterwards: the typed one, or the seed from before.
        const auto expected = c.seed != 0 ? c.seed : before;
        EXPECT_EQ (processor.session().getSeed(), expected);
        EXPECT_EQ (label->getText(), "Seed " + juce::String (expected));
    }
}

TEST (EditorBinding, EveryControlSaysWhatItDoes)
{
    OpenEditor open;
    auto& panel = open.panel();

    // Knobs with a unit end with their range in it, as their text boxes show the values.
    struct Ranged
    {
        const char* caption;
        const char* range;
    };
    // Only these three knobs have units, and each tooltip must end with its range.
    for (const auto& r :
         { Ranged{ "Loop", " (50 to 16000 ms)" }, Ranged{ "Tone", " (500 to 18000 Hz)" }, Ranged{ "Output", " (-24 to 12 dB)" } })
    {
        SCOPED_TRACE (r.caption);
        auto* slider = findKnobSlider (panel, r.caption);
        ASSERT_NE (slider, nullptr);
        EXPECT_TRUE (slider->getTooltip().endsWith (r.range)) << slider->getTooltip();
    }

    // Every control, the preset bar's included, has a sentence of its own: no
    // control is left out and no text is copied.
    std::vector<juce::Component*> children (panel.getChildren().begin(), panel.getChildren().end());
    auto* presetBar = findChild<vt::PresetBar> (panel);
    ASSERT_NE (presetBar, nullptr);
    children.insert (children.end(), presetBar->getChildren().begin(), presetBar->getChildren().end());

    std::set<juce::String> tooltips;
    for (auto* child : children)
    {
        auto* control = dynamic_cast<juce::SettableTooltipClient*> (child);
        // A child counts only if it is a slider, a button or a box and can hold a tooltip.
        const auto isControl = dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::Button*> (child) != nullptr ||
                               dynamic_cast<juce::ComboBox*> (child) != nullptr;
        if (control == nullptr || !isControl)
            continue;
        const auto tooltip = control->getTooltip();
        SCOPED_TRACE (tooltip.toStdString());
        // At least 20 characters.
        EXPECT_GE (tooltip.length(), 20) << "a sentence, not a word";
        // A tooltip that fails to insert into the set is shared with another control.
        EXPECT_TRUE (tooltips.insert (tooltip).second) << "shared with another control";
    }
    EXPECT_EQ (tooltips.size(), 26u) << "fifteen knobs, three switches, the division box, Heal, Clear Loop, "
                                        "New seed, the tape menu, the preset arrows and the preset menu";
}

// The tape menu's switch is the processor's option, and a sound file dropped
// on the wear view, and only there, goes onto the tape.
TEST (EditorBinding, TapeMenuAndDropsOnTheWearView)
{
    OpenEditor open;
    auto& tapeMenu = open.editor->getTapeMenu();
    // Builds the tape menu and returns whether its keep item is ticked. A failure is recorded if
    // the item is missing.
    const auto keepItemTicked = [&]
    {
        const auto menu = tapeMenu.createMenu();
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().text == "Keep tape with session")
                return item.getItem().isTicked;
        ADD_FAILURE() << "no keep item";
        return false;
    };
    EXPECT_FALSE (keepItemTicked());
    // The tick follows the session's option, not the menu's own state.
    open.processor.session().setKeepsTapeWithSession (true);
    EXPECT_TRUE (keepItemTicked());

    open.processor.prepareToPlay (48000.0, 512);
    // One second of mono sine at half amplitude: 48000 frames at 48000 Hz.
    const auto file = vt::test::writeWav (open.userFolders.root.getChildFile ("sine.wav"), 48000.0, 1, 48000,
                                          [] (int i) { return 0.5f * std::sin (0.05f * (float) i); });
    // Drops the file at a point, waits for the load to finish, runs one block so the tape takes
    // it, then returns the peak of the tape's left channel.
    const auto tapeAfterDropAt = [&] (juce::Point<int> point)
    {
        open.editor->filesDropped ({ file.getFullPathName() }, point.x, point.y);
        tapeMenu.finishLoading();
        processSilentBlock (open.processor);
        const auto& left = open.processor.session().getEngine().getTapeLoop().getLeft();
        return *std::max_element (left.begin(), left.end());
    };
    auto& wearView = open.panel().getWearView();
    // Five pixels past the wear view's bottom-right corner, the drop is ignored and the peak stays
    // under 0.1.
    EXPECT_LT (tapeAfterDropAt (wearView.getBoundsInParent().getBottomRight().translated (5, 5)), 0.1f) << "below the wear view: hiss only";
    // At the wear view's centre, the sine's 0.5 peak reaches the tape.
    EXPECT_GT (tapeAfterDropAt (wearView.getBoundsInParent().getCentre()), 0.4f) << "on the wear view";
}

// The menu's actions while another thread runs audio, as a host does: the
// tape goes on and comes off through the audio thread's hand-overs (which
// ThreadSanitizer watches in CI).
TEST (EditorBinding, TapeMenuWhileAudioRuns)
{
    OpenEditor open;
    open.processor.prepareToPlay (48000.0, 256);
    const auto folder = open.userFolders.root.getChildFile ("tapes");
    folder.createDirectory();
    const auto saved = folder.getChildFile ("saved.wav");

    // Cleared by the main thread to end the audio loop.
    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            for (int n = 0; running; ++n)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < 256; ++i)
                        block.setSample (channel, i, 0.5f * std::sin (0.03f * (float) (256 * n + i)));
                // Each block runs under the processor's callback lock, as a JUCE host holds it.
                const juce::ScopedLock hostLock (open.processor.getCallbackLock());
                open.processor.processBlock (block, midi);
            }
        });
    auto& tapeMenu = open.editor->getTapeMenu();
    for (int round = 0; round < 5; ++round)
    {
        // A short sleep lets audio run between rounds.
        juce::Thread::sleep (20);
        // Each round saves the tape to the same file, then loads that file back.
        tapeMenu.saveFile (saved);
        tapeMenu.loadFile (saved);
        tapeMenu.finishLoading();
    }
    running = false;
    // The audio thread is joined before the saved file is read.
    audio.join();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (saved));
    ASSERT_NE (reader, nullptr);
    // Two seconds at 48000 Hz is 96000 frames.
    EXPECT_EQ (reader->lengthInSamples, 96000) << "one loop of the default two seconds";
}

// A file is read on a thread of its own; a load cancelled, or followed by
// another before it arrives, never reaches the tape.
TEST (EditorBinding, TapeLoadsCanBeCancelledOrSuperseded)
{
    OpenEditor open;
    open.processor.prepareToPlay (48000.0, 512);
    auto& tapeMenu = open.editor->getTapeMenu();
    // Writes one second of mono sine at the given level.
    const auto sineAt = [&] (const char* name, float level)
    {
        return vt::test::writeWav (open.userFolders.root.getChildFile (name), 48000.0, 1, 48000,
                                   [level] (int i) { return level * std::sin (0.05f * (float) i); });
    };
    const auto loud = sineAt ("loud.wav", 0.8f), quiet = sineAt ("quiet.wav", 0.2f);
    // Runs one block so any handed-over tape is taken, then returns the peak of the left channel.
    const auto loudestOnTape = [&]
    {
        processSilentBlock (open.processor);
        const auto& left = open.processor.session().getEngine().getTapeLoop().getLeft();
        return *std::max_element (left.begin(), left.end());
    };
    // The menu offers a cancel item only while a load is running.
    const auto hasCancelItem = [&]
    {
        const auto menu = tapeMenu.createMenu();
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().text.startsWith ("Cancel loading"))
                return true;
        return false;
    };

    tapeMenu.loadFile (loud);
    EXPECT_TRUE (tapeMenu.isLoading());
    EXPECT_TRUE (hasCancelItem());
    tapeMenu.cancelLoading();
    EXPECT_FALSE (tapeMenu.isLoading());
    EXPECT_FALSE (hasCancelItem());
    // A cancelled load must leave nothing to take, even after finishLoading.
    tapeMenu.finishLoading();
    EXPECT_LT (loudestOnTape(), 0.1f) << "cancelled: hiss only";

    tapeMenu.loadFile (loud);
    // The second load supersedes the first before either arrives.
    tapeMenu.loadFile (quiet);
    tapeMenu.finishLoading();
    const auto loudest = loudestOnTape();
    // A peak between 0.15 and 0.3 fits the quiet file's 0.2 and rules out the loud file's 0.8.
    EXPECT_GT (loudest, 0.15f);
    EXPECT_LT (loudest, 0.3f) << "the later file";
}
