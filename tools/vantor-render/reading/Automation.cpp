#include "Automation.h"

#include "Errors.h"
#include "ParameterValues.h"
#include "Paths.h"
#include "RenderInput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace vt::render
{
namespace
{
using Json = nlohmann::ordered_json;

// An automation file holds a few points per parameter; the bound refuses a
// runaway file before reading it.
constexpr juce::int64 kMaxAutomationFileBytes = 16 << 20;

// The schema nests four deep; anything much deeper is not an automation file.
constexpr size_t kMaxJsonNesting = 16;

// Builds the document from the reader's events, refusing what a lenient reader
// lets through unseen: a key given twice in one object (the later one would
// win), an integer beyond 64 bits or a number too small for a double (either
// would be read as another number) and nesting deeper than the schema. The
// reader itself refuses anything after the document and numbers beyond a
// double's range.
class StrictDocument : public nlohmann::json_sax<Json>
{
public:
    Json document;
    std::string error; // why reading stopped, when it did

    bool null() override { return add (nullptr); }
    bool boolean (bool value) override { return add (value); }
    bool number_integer (number_integer_t value) override { return add (value); }
    bool number_unsigned (number_unsigned_t value) override { return add (value); }
    bool number_float (number_float_t value, const string_t& text) override
    {
        const auto exponent = std::min (text.find_first_of ("eE"), text.size());
        if (text.find ('.') == string_t::npos && exponent == text.size())
            return refuse (text + " does not fit in 64 bits");
        if (value == 0.0 && text.find_first_of ("123456789") < exponent)
            return refuse (text + " is too small for a double");
        return add (value);
    }
    bool string (string_t& value) override { return add (std::move (value)); }
    bool binary (binary_t&) override { return refuse ("binary data"); }
    bool start_object (std::size_t) override
    {
        keys.emplace_back();
        return open (Json::object());
    }
    bool key (string_t& name) override
    {
        if (!keys.back().insert (name).second)
            return refuse ("\"" + name + "\" appears twice in one object");
        pendingKey = std::move (name);
        return true;
    }
    bool end_object() override
    {
        keys.pop_back();
        containers.pop_back();
        return true;
    }
    bool start_array (std::size_t) override { return open (Json::array()); }
    bool end_array() override
    {
        containers.pop_back();
        return true;
    }
    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& exception) override
    {
        // Its message after the library's "[json.exception...] " tag.
        const std::string message = exception.what();
        return refuse (message.substr (message.find ("] ") == std::string::npos ? 0 : message.find ("] ") + 2));
    }

private:
    bool refuse (const std::string& reason)
    {
        error = reason;
        return false;
    }

    Json& place (Json value)
    {
        if (containers.empty())
            return document = std::move (value);
        auto& parent = *containers.back();
        if (parent.is_array())
        {
            parent.push_back (std::move (value));
            return parent.back();
        }
        return parent[pendingKey] = std::move (value);
    }

    bool add (Json value)
    {
        place (std::move (value));
        return true;
    }

    // An open container is always its parent's last element, so nothing is
    // added to the parent (which would move it) before it closes.
    bool open (Json container)
    {
        if (containers.size() >= kMaxJsonNesting)
            return refuse ("nested more than " + std::to_string (kMaxJsonNesting) + " levels deep");
        containers.push_back (&place (std::move (container)));
        return true;
    }

    std::vector<Json*> containers;
    std::vector<std::set<std::string>> keys;
    std::string pendingKey;
};

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A value as the file writes it, for messages: "[0, 0.5, 1]".
juce::String textOf (const Json& value)
{
    if (!value.is_array())
        return fromUtf8 (value.dump (-1, ' ', false, Json::error_handler_t::replace));
    juce::StringArray items;
    for (const auto& item : value)
        items.add (textOf (item));
    return "[" + items.joinIntoString (", ") + "]";
}

// A value between two items of a choice, or between off and on, means nothing.
bool stepsBetweenPoints (const ControlInfo& control)
{
    return control.kind != ParameterKind::continuous;
}

double checkTime (double seconds, const juce::String& context)
{
    if (!std::isfinite (seconds) || seconds < 0.0 || seconds > kMaxSeconds)
        throw UsageError (context + ": a time must be 0 to " + juce::String (kMaxSeconds) + " seconds");
    return seconds;
}

void checkOrder (const std::vector<AutomationPoint>& points, const juce::String& context)
{
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].seconds < points[i - 1].seconds)
            throw UsageError (context + ": times out of order (" + juce::String (points[i].seconds) + " s after " +
                              juce::String (points[i - 1].seconds) + " s)");
}

std::vector<double> pressTimes (const Json& list, const juce::String& context)
{
    if (!list.is_array())
        throw UsageError (context + ": expected a list of times in seconds");
    std::vector<double> times;
    for (const auto& time : list)
    {
        if (!time.is_number())
            throw UsageError (context + ": " + textOf (time) + " is not a time in seconds");
        times.push_back (checkTime (time.get<double>(), context));
    }
    return times;
}

// A value as --set takes it, written as a JSON number or string.
float plainValueFromJson (const ControlInfo& control, const Json& value, const juce::String& context)
{
    if (value.is_string())
        return parsePlainValue (control, fromUtf8 (value.get_ref<const std::string&>()), context);
    if (value.is_number())
        return checkPlainValue (control, value.get<double>(), context);
    throw UsageError (context + ": " + textOf (value) + " is neither a number nor an item text");
}

ParameterAutomation courseFromJson (const juce::String& id, const Json& points, const juce::String& context)
{
    const auto control = controlFor (id, context);
    if (!points.is_array() || points.empty())
        throw UsageError (context + ": expected a list of [seconds, value] points");

    ParameterAutomation course{ id, control.index, {}, stepsBetweenPoints (control) };
    course.points.reserve (points.size());
    for (const auto& point : points)
    {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number())
            throw UsageError (context + ": " + textOf (point) + " is not a [seconds, value] point");
        course.points.push_back ({ checkTime (point[0].get<double>(), context), plainValueFromJson (control, point[1], context) });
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
    if (steps)
    {
        const auto next =
            std::partition_point (points.begin(), points.end(),
                                  [&] (const AutomationPoint& point) { return std::llround (point.seconds * sampleRate) <= sample; });
        return next == points.begin() ? points.front().value : std::prev (next)->value;
    }

    const auto seconds = (double) sample / sampleRate;
    const auto next =
        std::partition_point (points.begin(), points.end(), [seconds] (const AutomationPoint& point) { return point.seconds <= seconds; });
    if (next == points.begin())
        return points.front().value;
    if (next == points.end())
        return points.back().value;
    const auto& before = *std::prev (next);
    const auto position = (seconds - before.seconds) / (next->seconds - before.seconds);
    return (float) (before.value + position * (next->value - before.value));
}

void addParameterAutomation (Automation& automation, ParameterAutomation course, const juce::String& context)
{
    const auto sameParameter = [&] (const ParameterAutomation& other) { return other.id == course.id; };
    if (std::any_of (automation.parameters.begin(), automation.parameters.end(), sameParameter))
        throw UsageError (context + ": " + course.id + " is automated twice");
    automation.parameters.push_back (std::move (course));
}

ParameterAutomation parseRamp (const juce::String& argument)
{
    const auto context = "--ramp " + argument;
    if (!argument.containsChar ('='))
        throw UsageError (context + ": expected ID=SECONDS:VALUE,SECONDS:VALUE,...");

    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto control = controlFor (id, context);
    ParameterAutomation course{ id, control.index, {}, stepsBetweenPoints (control) };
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
            { checkTime (*seconds, context), parsePlainValue (control, point.fromFirstOccurrenceOf (":", false, false), context) });
    }
    checkOrder (course.points, context);
    return course;
}

void loadAutomationFile (const juce::String& name, Automation& automation)
{
    const auto context = "--automation " + name;
    const auto read = name == "-" ? readBoundedStdin (kMaxAutomationFileBytes) : readBoundedFile (resolve (name), kMaxAutomationFileBytes);
    if (!read.ok())
        throw UsageError ("--automation: " + read.error);
    const auto& bytes = read.bytes;
    StrictDocument reader;
    const auto* text = static_cast<const char*> (bytes.getData());
    if (!Json::sax_parse (text, text + bytes.getSize(), &reader))
        throw UsageError (context + ": not valid JSON (" + fromUtf8 (reader.error) + ")");
    const auto& document = reader.document;
    if (!document.is_object())
        throw UsageError (context + ": expected a JSON object with \"parameters\", \"heal\" and \"clear\"");

    for (const auto& [key, value] : document.items())
    {
        const auto field = fromUtf8 (key);
        if (field == "parameters")
        {
            if (!value.is_object())
                throw UsageError (context + ": \"parameters\" must map parameter IDs to lists of points");
            for (const auto& [idText, points] : value.items())
            {
                const auto id = fromUtf8 (idText);
                addParameterAutomation (automation, courseFromJson (id, points, context + ": " + id), context);
            }
        }
        else if (field == "heal" || field == "clear")
        {
            const auto times = pressTimes (value, context + ": \"" + field + "\"");
            auto& pressed = field == "heal" ? automation.healTimes : automation.clearTimes;
            pressed.insert (pressed.end(), times.begin(), times.end());
        }
        else
        {
            throw UsageError (context + ": unknown field \"" + field + "\"");
        }
    }
}
} // namespace vt::render
