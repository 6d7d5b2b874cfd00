/*
 * Reads and writes preset files as small XML documents and holds the factory presets compiled into
 * the binary. Writing emits one element per kParameterTable row, with the shortest text that reads
 * back as the same float. Reading, for both text and raw bytes, goes through parsePreset, which
 * starts from the defaults and overwrites each known parameter the file names. The factory presets
 * are parsed once, on first use, and sorted by category and then by name.
 */
#include "PresetFile.h"

#include "SafeXml.h"
#include "VantorPresetData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace vt
{
namespace
{
constexpr const char* kRootTag = "VantorPreset";
constexpr const char* kParameterTag = "Param";

// A value made a valid setting: within its parameter's range, and a whole item
// for a switch or a choice. Snapping to a continuous parameter's interval is
// left to the parameter itself.
float limitToRange (const ParameterInfo& info, float value)
{
    // For a choice ranged 0 to 4, 2.4 becomes 2 and 7 becomes 4; a continuous value is only
    // clamped.
    const auto limited = juce::jlimit (info.start, info.end, value);
    return info.kind == ParameterKind::continuous ? limited : std::round (limited);
}

// The whole text as one finite number, or nothing.
std::optional<float> parseNumber (const juce::String& text)
{
    // Trimming lets surrounding spaces pass, since from_chars accepts none. "0.5x" stops early and
    // fails the end check, and "inf" parses but fails isfinite.
    const auto utf8 = text.trim().toStdString();
    float value = 0.0f;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

// The shortest text that reads back as the same float: a value as the knob
// left it, to the last bit, and "0.6" for 0.6.
juce::String shortestText (float value)
{
    // Thirty-two characters hold any float's shortest form; "-1.1754944e-38" takes 14.
    std::array<char, 32> text{};
    const auto result = std::to_chars (text.data(), text.data() + text.size(), value);
    return juce::String (text.data(), (size_t) (result.ptr - text.data()));
}

size_t categoryRank (const juce::String& category)
{
    const auto found =
        std::find_if (kFactoryCategories.begin(), kFactoryCategories.end(), [&category] (const char* known) { return category == known; });
    // An unknown category ranks as the count of known ones, 9, so it sorts after all of them.
    return (size_t) std::distance (kFactoryCategories.begin(), found);
}

std::optional<PresetDocument> parsePreset (std::string_view utf8)
{
    const auto root = parseSafeXml (utf8);
    // A missing version reads as 0 and is refused; any version of 1 or above is read.
    if (root == nullptr || !root->hasTagName (kRootTag) || root->getIntAttribute ("version", 0) < 1)
        return std::nullopt;

    // Starting from the defaults means a parameter the file leaves out keeps its default value.
    PresetDocument preset{ root->getStringAttribute ("name").trim(), root->getStringAttribute ("category").trim(), defaultPresetValues() };
    if (preset.name.isEmpty())
        return std::nullopt;

    for (const auto* element : root->getChildWithTagNameIterator (kParameterTag))
    {
        const auto id = element->getStringAttribute ("id");
        const auto* info = std::find_if (kParameterTable.begin(), kParameterTable.end(), [&id] (const auto& row) { return id == row.id; });
        // Unknown IDs are skipped. If an ID appears twice, the later element wins.
        if (info == kParameterTable.end())
            continue;
        const auto value = parseNumber (element->getStringAttribute ("value"));
        // A single unreadable value refuses the whole file, not just that parameter.
        if (!value)
            return std::nullopt;
        preset.values[indexOf (info->param)] = limitToRange (*info, *value);
    }
    return preset;
}
} // namespace

PresetValues defaultPresetValues()
{
    PresetValues values{};
    for (const auto& info : kParameterTable)
        values[indexOf (info.param)] = info.defaultValue;
    return values;
}

juce::String writePresetText (const PresetDocument& preset)
{
    juce::XmlElement root (kRootTag);
    root.setAttribute ("version", kPresetFormatVersion);
    root.setAttribute ("name", preset.name);
    root.setAttribute ("category", preset.category);
    for (const auto& info : kParameterTable)
    {
        auto* element = root.createNewChildElement (kParameterTag);
        element->setAttribute ("id", info.id);
        element->setAttribute ("value", shortestText (preset.values[indexOf (info.param)]));
    }
    return root.toString();
}

std::optional<PresetDocument> parsePresetText (const juce::String& text)
{
    // The length passed is the text's UTF-8 byte count, not its count of characters.
    return parsePreset ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
}

std::optional<PresetDocument> parsePresetFile (const juce::MemoryBlock& bytes)
{
    return parsePreset ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });
}

std::vector<juce::String> factoryPresetTexts()
{
    std::vector<juce::String> texts;
    for (int i = 0; i < VantorPresetData::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* data = VantorPresetData::getNamedResource (VantorPresetData::namedResourceList[i], size);
        texts.push_back (juce::String::fromUTF8 (data, size));
    }
    return texts;
}

const std::vector<PresetDocument>& factoryPresets()
{
    // A function-local static is initialised once, even when calls race, so every call returns the
    // same vector.
    static const auto presets = []
    {
        std::vector<PresetDocument> parsed;
        // Texts that fail to parse are dropped without notice.
        for (const auto& text : factoryPresetTexts())
            if (auto preset = parsePresetText (text))
                parsed.push_back (std::move (*preset));
        std::sort (parsed.begin(), parsed.end(),
                   [] (const PresetDocument& a, const PresetDocument& b)
                   {
                       const auto rankA = categoryRank (a.category), rankB = categoryRank (b.category);
                       // With natural comparison, "Loop 2" sorts before "Loop 10".
                       return rankA != rankB ? rankA < rankB : a.name.compareNatural (b.name) < 0;
                   });
        return parsed;
    }();
    return presets;
}
} // namespace vt
