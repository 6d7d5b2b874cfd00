// libFuzzer target: any bytes as an --automation file, read by vantor-render's
// own loader. Refusing the file (UsageError) is the expected way out. A file it
// takes gives every course, at any rate a render may run at, values that are
// finite and within the parameter's range wherever a block may start, and
// press times within the day a render may last.

#include "Automation.h"
#include "ParameterValues.h"
#include "RenderReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
// The lowest and highest rates the tool takes, and a common one between.
constexpr double kSampleRates[] = { vt::render::kMinSampleRate, 44100.0, vt::render::kMaxSampleRate };

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "vantor_fuzz_automation: %s\n", what);
    std::abort();
}

bool isTimeOfARender (double seconds)
{
    return std::isfinite (seconds) && seconds >= 0.0 && seconds <= vt::render::kMaxSeconds;
}

// Where a block may start that a course treats apart: the start, each point's
// own sample and the ones beside it, halfway to the next point, and the end of the day.
std::vector<juce::int64> samplesToAsk (const vt::render::ParameterAutomation& course, double sampleRate)
{
    std::vector<juce::int64> samples{ 0, std::llround (vt::render::kMaxSeconds * sampleRate) };
    for (size_t i = 0; i < course.points.size(); ++i)
    {
        const auto at = std::llround (course.points[i].seconds * sampleRate);
        samples.insert (samples.end(), { std::max<juce::int64> (0, at - 1), at, at + 1 });
        if (i + 1 < course.points.size())
            samples.push_back (std::llround ((course.points[i].seconds + course.points[i + 1].seconds) / 2.0 * sampleRate));
    }
    return samples;
}

void checkCourse (const vt::render::ParameterAutomation& course)
{
    const auto control = vt::findControl (course.id.toStdString());
    if (!control || *control != course.control)
        fail ("a course names no parameter, or another than its own");
    if (course.points.empty())
        fail ("a course has no points");
    for (size_t i = 0; i < course.points.size(); ++i)
        if (!isTimeOfARender (course.points[i].seconds) || (i > 0 && course.points[i].seconds < course.points[i - 1].seconds))
            fail ("a course's times are out of order or outside a day");

    const auto info = vt::controlInfo (*control);
    for (const auto sampleRate : kSampleRates)
        for (const auto sample : samplesToAsk (course, sampleRate))
            if (const auto value = course.valueAt (sample, sampleRate); !std::isfinite (value) || value < info.start || value > info.end)
                fail ("a course gives a value outside its parameter's range");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = vt::fuzz::writeScratchFile ("automation", std::string_view (reinterpret_cast<const char*> (data), size));
    vt::render::Automation automation;
    try
    {
        vt::render::loadAutomationFile (file, automation);
    }
    catch (const vt::render::UsageError&)
    {
        return 0;
    }

    for (const auto& course : automation.parameters)
        checkCourse (course);
    for (const auto* presses : { &automation.healTimes, &automation.clearTimes })
        for (const auto seconds : *presses)
            if (!isTimeOfARender (seconds))
                fail ("a press time is outside a day");
    return 0;
}
