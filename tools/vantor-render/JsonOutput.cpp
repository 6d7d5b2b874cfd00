/*
 * Converts a juce::var tree recursively into nlohmann ordered_json, keeping each object's property
 * order, and prints it as compact JSON.
 */
#include "JsonOutput.h"

#include <nlohmann/json.hpp>

namespace vt::render
{
namespace
{
nlohmann::ordered_json toJson (const juce::var& value)
{
    if (value.isBool())
        return (bool) value;
    // Both integer widths come out as JSON integers rather than doubles.
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;
    if (value.isDouble())
        return (double) value;
    if (value.isString())
        return value.toString().toStdString();
    if (const auto* array = value.getArray())
    {
        auto list = nlohmann::ordered_json::array();
        for (const auto& item : *array)
            list.push_back (toJson (item));
        return list;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto fields = nlohmann::ordered_json::object();
        for (const auto& [name, item] : object->getProperties())
            fields[name.toString().toStdString()] = toJson (item);
        return fields;
    }
    // Any other value, such as void, undefined or a method, becomes null.
    return nullptr;
}
} // namespace

// Indent -1 keeps the output on one line, and ensure_ascii false leaves non-ASCII UTF-8 unescaped.
std::string toJsonLine (const juce::var& value)
{
    // Text the framework holds is UTF-8; anything else would be replaced rather than thrown over.
    return toJson (value).dump (-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
} // namespace vt::render
