/*
 * Builds parameter automation for the renderer from --ramp arguments and JSON files, and evaluates
 * it sample by sample. Both parsers look each ID up in the processor's parameter tree. They check
 * every time against 0 to kMaxSeconds and every value against its parameter, require the times in
 * order, and throw UsageError with the argument or file as context. A JSON file may also carry
 * heal and clear press times. addParameterAutomation keeps one course per ID, and valueAt reads a
 * course by binary search, stepping for bool and choice parameters and interpolating linearly for
 * the rest.
 */
#include "Automation.h"

#include "RenderInput.h"
#include "RenderOptions.h"

#include <algorithm>

namespace vt::render
{
namespace
{
// An automation file holds a few points per parameter; the bound refuses a
// runaway file before reading it.
constexpr juce::int64 kMaxAutomationFileBytes = 16 << 20;

// The schema nests four deep; the framework's parser recurses once per level,
// so a file of nothing but brackets would overflow the stack long before its
// size bound.
constexpr int kMaxJsonNesting = 16;

// Counts bracket depth only outside JSON strings. In "a\"[" the escaped quote keeps the string
// open, so the [ is not counted. With a limit of 16, it answers true at the seventeenth open
// bracket without scanning the rest.
bool nestedDeeperThan (const juce::String& json, int limit)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto character : json)
    {
        if (inString)
        {
            // A quote ends the string only when the character before it was not an unescaped
            // backslash; a doubled backslash resets escaped to false.
            inString = escaped || character != '"';
            escaped = !escaped && character == '\\';
        }
        else if (character == '"')
            inString = true;
        else if (character == '[' || character == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (character == ']' || character == '}')
            --depth;
    }
    return false;
}

// Throws rather than returning null, so callers can hold the result as a reference.
const juce::RangedAudioParameter& parameterFor (const juce::String& id, const VantorProcessor& processor, const juce::String& context)
{
    const auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw UsageError (context + ": unknown parameter ID \"" + id + "\" (see --list-params)");
    return *parameter;
}

// Bool and choice parameters hold each point's value until the next point, instead of passing
// through the values between them.
bool stepsBetweenPoints (const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr ||
           dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr;
}

double checkTime (double seconds, const juce::String& context)
{
    // isfinite comes first, because NaN fails both comparisons and would otherwise pass.
    if (!std::isfinite (seconds) || seconds < 0.0 || seconds > kMaxSeconds)
        throw UsageError (context + ": a time must be 0 to " + juce::String (kMaxSeconds) + " seconds");
    return seconds;
}

void checkOrder (const std::vector<AutomationPoint>& points, const juce::String& context)
{
    // Equal neighbouring times pass, so two points at one time make a jump; from that time on,
    // valueAt uses the later of the two.
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].seconds < points[i - 1].seconds)
            throw UsageError (context + ": times out of order (" + juce::String (points[i].seconds) + " s after " +
                              juce::String (points[i - 1].seconds) + " s)");
}

bool isNumber (const juce::var& value)
{
    // Only integer and double vars count, so JSON booleans and strings are refused as times.
    return value.isInt() || value.isInt64() || value.isDouble();
}

// Each entry is checked like a point's time, but press times need no particular order.
std::vector<double> pressTimes (const juce::var& list, const juce::String& context)
{
    if (!list.isArray())
        throw UsageError (context + ": expected a list of times in seconds");
    std::vector<double> times;
    for (const auto& time : *list.getArray())
    {
        if (!isNumber (time))
            throw UsageError (context + ": " + juce::JSON::toString (time, true) + " is not a time in seconds");
        times.push_back (checkTime ((double) time, context));
    }
    return times;
}

// A value as --set takes it, written as a JSON number or string.
float plainValueFromJson (const juce::RangedAudioParameter& parameter, const juce::var& value, const juce::String& context)
{
    // A string goes through the same parsing as --set text, so a choice item can be given by its
    // text; a number is only checked against the parameter.
    if (value.isString())
        return parsePlainValue (parameter, value.toString(), context);
    if (isNumber (value))
        return checkPlainValue (parameter, (double) value, context);
    throw UsageError (context + ": " + juce::JSON::toString (value, true) + " is neither a number nor an item text");
}

ParameterAutomation courseFromJson (const juce::String& id, const juce::var& points, const VantorProcessor& processor,
                                    const juce::String& context)
{
    const auto& parameter = parameterFor (id, processor, context);
    // An empty list is refused because valueAt reads front() and back() and needs at least one
    // point.
    if (!points.isArray() || points.getArray()->isEmpty())
        throw UsageError (context + ": expected a list of [seconds, value] points");

    ParameterAutomation course{ id, {}, stepsBetweenPoints (parameter) };
    for (const auto& point : *points.getArray())
    {
        const auto pointText = juce::JSON::toString (point, true);
        if (!point.isArray() || point.size() != 2 || !isNumber (point[0]))
            throw UsageError (context + ": " + pointText + " is not a [seconds, value] point");
        course.points.push_back ({ checkTime ((double) point[0], context), plainValueFromJson (parameter, point[1], context) });
    }
    checkOrder (course.points, context);
    return course;
}
} // namespace

// The points are in time order, so the next one is found by halving: a search
// from the start cost every block a pass over all points before it, and a
// file of two million points at one time took minutes to render.
float ParameterAutomation::valueAt (juce::int64 sample, double sampleRate) const
{
    // Stepped courses compare sample positions, with each point's time rounded to a sample. At
    // 48000 Hz, a point at 0.5 s takes effect at sample 24000, and sample 23999 still has the
    // earlier value.
    if (steps)
    {
        const auto next =
            std::partition_point (points.begin(), points.end(),
                                  [&] (const AutomationPoint& point) { return std::llround (point.seconds * sampleRate) <= sample; });
        return next == points.begin() ? points.front().value : std::prev (next)->value;
    }

    const auto seconds = (double) sample / sampleRate;
    // next is the first point later than seconds, so before lies at or before it, and the division
    // below never divides by zero.
    const auto next =
        std::partition_point (points.begin(), points.end(), [seconds] (const AutomationPoint& point) { return point.seconds <= seconds; });
    if (next == points.begin())
        return points.front().value;
    if (next == points.end())
        return points.back().value;
    const auto& before = *std::prev (next);
    // Between (1 s, 0) and (3 s, 10), the time 2 s gives a position of 0.5 and a value of 5.
    const auto position = (seconds - before.seconds) / (next->seconds - before.seconds);
    return (float) (before.value + position * (next->value - before.value));
}

// The same Automation gathers courses from every source passed to it, so an ID already taken by an
// earlier source is refused.
void addParameterAutomation (Automation& automation, ParameterAutomation course, const juce::String& context)
{
    const auto sameParameter = [&] (const ParameterAutomation& other) { return other.id == course.id; };
    if (std::any_of (automation.parameters.begin(), automation.parameters.end(), sameParameter))
        throw UsageError (context + ": " + course.id + " is automated twice");
    automation.parameters.push_back (std::move (course));
}

ParameterAutomation parseRamp (const juce::String& argument, const VantorProcessor& processor)
{
    const auto context = "--ramp " + argument;
    if (!argument.containsChar ('='))
        throw UsageError (context + ": expected ID=SECONDS:VALUE,SECONDS:VALUE,...");

    // Splits at the first = and splits each point at its first colon. ID=0:0.2,4:0.8 gives points
    // at 0 s and at 4 s.
    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto& parameter = parameterFor (id, processor, context);
    ParameterAutomation course{ id, {}, stepsBetweenPoints (parameter) };
    const auto points = juce::StringArray::fromTokens (argument.fromFirstOccurrenceOf ("=", false, false), ",", "");
    // A course without points has no value to give at any time.
    if (points.isEmpty())
        throw UsageError (context + ": expected at least one SECONDS:VALUE point");
    for (const auto& point : points)
    {
        if (!point.containsChar (':'))
            throw UsageError (context + ": \"" + point + "\" is not SECONDS:VALUE");
        const auto timeText = point.upToFirstOccurrenceOf (":", false, false);
        const auto seconds = parseNumber (timeText);
        if (!seconds)
            throw UsageError (context + ": \"" + timeText + "\" is not a number of seconds");
        course.points.push_back (
            { checkTime (*seconds, context), parsePlainValue (parameter, point.fromFirstOccurrenceOf (":", false, false), context) });
    }
    checkOrder (course.points, context);
    return course;
}

void loadAutomationFile (const juce::String& name, const VantorProcessor& processor, Automation& automation)
{
    const auto context = "--automation " + name;
    const auto file = resolve (name);
    if (!file.existsAsFile())
        throw UsageError (context + ": no such file");
    // The size is checked before the file is loaded. 16 << 20 bytes is 16 MiB, which the shift
    // back prints as 16.
    if (file.getSize() > kMaxAutomationFileBytes)
        throw UsageError (context + ": larger than " + juce::String (kMaxAutomationFileBytes >> 20) + " MiB");

    const auto text = file.loadFileAsString();
    // The depth is checked on the raw text, before JSON::parse can recurse into it.
    if (nestedDeeperThan (text, kMaxJsonNesting))
        throw UsageError (context + ": nested more than " + juce::String (kMaxJsonNesting) + " levels deep, so not an automation file");
    juce::var document;
    if (const auto parsed = juce::JSON::parse (text, document); parsed.failed())
        throw UsageError (context + ": not valid JSON (" + parsed.getErrorMessage().upToFirstOccurrenceOf ("\n", false, false) + ")");
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        throw UsageError (context + ": expected a JSON object with \"parameters\", \"heal\" and \"clear\"");

    // Fields are handled in the order they are met. An unknown field stops the load, but courses
    // and times from fields before it have already been added to automation.
    for (const auto& [key, value] : object->getProperties())
    {
        const auto field = key.toString();
        if (field == "parameters")
        {
            auto* courses = value.getDynamicObject();
            if (courses == nullptr)
                throw UsageError (context + ": \"parameters\" must map parameter IDs to lists of points");
            for (const auto& [id, points] : courses->getProperties())
                addParameterAutomation (automation, courseFromJson (id.toString(), points, processor, context + ": " + id.toString()),
                                        context);
        }
        else if (field == "heal" || field == "clear")
        {
            const auto times = pressTimes (value, context + ": \"" + field + "\"");
            auto& pressed = field == "heal" ? automation.healTimes : automation.clearTimes;
            // Press times are appended in file order, without sorting, after any taken from
            // earlier files.
            pressed.insert (pressed.end(), times.begin(), times.end());
        }
        else
        {
            throw UsageError (context + ": unknown field \"" + field + "\"");
        }
    }
}
} // namespace vt::render
