#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace vt
{
// Every parameter's plain value, in the parameter's own units and table order.
using PresetValues = std::array<float, kNumParameters>;

// The version a preset file is written with. A reader takes any version: a
// parameter a file does not name (one added after it was written) takes its
// default, and an ID it does not know is passed over.
inline constexpr int kPresetFormatVersion = 1;

inline constexpr const char* kPresetFileExtension = ".vantorpreset";

// A preset file holds about two kilobytes; one beyond this is no preset of ours
// and is not read.
inline constexpr juce::int64 kMaxPresetFileBytes = 1 << 20;

// The factory presets' categories in the order the preset menu lists them.
inline constexpr std::array<const char*, 9> kFactoryCategories{ "Clean Loops",    "Warm Tape",  "Worn Cassette",
                                                                "Disintegration", "Slow Decay", "Drones",
                                                                "Tempo Loops",    "Space",      "Bus Colour" };

// One preset as its file holds it.
struct PresetDocument
{
    juce::String name;
    juce::String category;
    PresetValues values{};
};

// The parameters' defaults, the values a preset starts from.
PresetValues defaultPresetValues();

// The text of a preset file: a small XML document with the format version, the
// name, the category and one element per parameter, for people to read and edit.
juce::String writePresetText (const PresetDocument& preset);

// The preset a file's text holds, or nothing for a broken or foreign file (not
// this format, no name, a value that is not a number, or XML that parseSafeXml
// refuses). A value outside its parameter's range is brought to the nearest end
// of it, as a host would do.
std::optional<PresetDocument> parsePresetText (const juce::String& text);
// The same from a file's bytes as read (vt::readBoundedFile), which need not be UTF-8.
std::optional<PresetDocument> parsePresetFile (const juce::MemoryBlock& bytes);

// The presets compiled into the binary, in menu order: by category in the order
// of kFactoryCategories, then by name.
// A compiled-in file that does not parse is left out; a test reads every one.
const std::vector<PresetDocument>& factoryPresets();

// The compiled-in preset files' texts, for that test.
std::vector<juce::String> factoryPresetTexts();
} // namespace vt
