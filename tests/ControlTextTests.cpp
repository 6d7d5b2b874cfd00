// A control's text, as the editor's value boxes and the plug-in shells show
// it, is the text JUCE's parameters give hosts, and typed text reads back as
// the value it shows.

#include "ControlText.h"
#include "ParameterStore.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Plain values over and past each control's range, finer than its grid.
constexpr int kSweepSteps = 4000;

// Visits kSweepSteps + 1 plain values, evenly spaced from a quarter of the span below the range's
// start to a quarter above its end, so values outside the range are checked as well. For a range
// of 0 to 1, step 0 gives -0.25, step 4000 gives 1.25, and each step adds 0.000375.
template <typename Visit> void sweep (std::size_t control, Visit&& visit)
{
    const auto info = vt::controlInfo (control);
    const auto span = info.end - info.start;
    for (int step = 0; step <= kSweepSteps; ++step)
        visit (info.start - 0.25f * span + 1.5f * span * (float) step / (float) kSweepSteps);
}
} // namespace

// Each control's text is checked against JUCE's getText in two ways: plain values converted to
// normalised, and normalised values converted back to plain. Mismatches from both loops add up to
// one count per control.
TEST (ControlText, IsJucesParameterTextForEveryControl)
{
    VantorProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop uses the parameter's index as the control's index, so the two orders must agree.
    ASSERT_EQ ((std::size_t) parameters.size(), vt::kNumControls);
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) control]);
        SCOPED_TRACE (parameter.getParameterID());
        int mismatches = 0;
        sweep (control,
               [&] (float value)
               {
                   const auto expected = parameter.getText (parameter.convertTo0to1 (value), 0);
                   // The && means the count only rises on a mismatch, and only the first three
                   // mismatches are reported, which keeps a broken control from flooding the
                   // output.
                   if (vt::parameterText (control, value) != expected && ++mismatches <= 3)
                       ADD_FAILURE() << "at " << value << ": " << vt::parameterText (control, value) << " where JUCE says " << expected;
               });
        // And at every value a host sets on the normalised scale.
        for (int step = 0; step <= kSweepSteps; ++step)
        {
            const auto normalised = (float) step / (float) kSweepSteps;
            const auto expected = parameter.getText (normalised, 0);
            const auto text = vt::parameterText (control, parameter.convertFrom0to1 (normalised));
            if (text != expected && ++mismatches <= 3)
                ADD_FAILURE() << "at " << normalised << " normalised: " << text << " where JUCE says " << expected;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// The round trip compares the text, not the value: typing back "0.333" need not give the value
// that was shown, only one that shows the same text.
TEST (ControlText, ShownTextReadsBackAsTheValueItShows)
{
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
    {
        const auto info = vt::controlInfo (control);
        SCOPED_TRACE (info.id);
        int mismatches = 0;
        sweep (control,
               [&] (float value)
               {
                   const auto shown = vt::valueBoxText (control, value);
                   const auto typed = vt::typedValue (control, shown);
                   // A text that reads back as no value counts as a mismatch, just like one that
                   // reads back to different text.
                   if ((!typed || vt::valueBoxText (control, (float) *typed) != shown) && ++mismatches <= 3)
                       ADD_FAILURE() << "\"" << shown << "\" reads back as " << (typed ? juce::String (*typed) : "no value");
               });
        EXPECT_EQ (mismatches, 0);
    }
}

// Typed text ignores case and surrounding spaces. A switch takes On, Off, 1 or 0. loopDiv takes
// its choice text or a bare number as the choice's index, and "3 bars" is refused because it is no
// choice. A unit that belongs to another kind of control, such as "dB" on a switch or "bar" on a
// gain, is refused.
TEST (ControlText, SwitchesAndChoicesTakeTheirTextsOrNumbers)
{
    struct Case
    {
        const char* id;
        const char* typed;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "loopSync", "On", 1.0 },
        { "loopSync", " off ", 0.0 },
        { "freeze", "ON", 1.0 },
        { "heal", "1", 1.0 },
        { "clearLoop", "0", 0.0 },
        { "restartOnPlay", "maybe", std::nullopt },
        { "freeze", "On dB", std::nullopt },
        { "loopDiv", "1 bar", 2.0 },
        { "loopDiv", "8 BARS", 5.0 },
        { "loopDiv", "1/4", 0.0 },
        { "loopDiv", "4", 4.0 },
        { "loopDiv", "3 bars", std::nullopt },
        { "mix", "On", std::nullopt },
        { "outGain", "+3 dB", 3.0 },
        { "outGain", "1 bar", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " typed \"" + c.typed + "\"");
        EXPECT_EQ (vt::typedValue (*vt::findControl (c.id), c.typed), c.expected);
    }
}

// Gains show a sign even at zero, with one decimal. The other cases show a value shown on its
// control's grid, not as stored: 49 ms shows as 50 ms, 8000.4 Hz as 8000 Hz, loopDiv 3 as "2
// bars", and a switch at 0.2 as Off.
TEST (ControlText, GainsCarryTheirSignAndUnitsFollowTheNumber)
{
    struct Case
    {
        const char* id;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        { "outGain", 0.0f, "+0.0 dB" }, { "outGain", -6.54f, "-6.5 dB" }, { "loopTime", 49.0f, "50 ms" }, { "tone", 8000.4f, "8000 Hz" },
        { "mix", 0.3333f, "0.333" },    { "loopDiv", 3.0f, "2 bars" },    { "heal", 1.0f, "On" },         { "freeze", 0.2f, "Off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vt::valueBoxText (*vt::findControl (c.id), c.value), c.shown) << c.id << " at " << c.value;
}
