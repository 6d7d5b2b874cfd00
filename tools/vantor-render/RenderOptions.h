#pragma once

#include "PluginProcessor.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace vt::render
{
// A command line that cannot be run as written; the tool exits with status 2.
struct UsageError : std::runtime_error
{
    explicit UsageError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

// The longest tail and the latest press time: a day of audio, far beyond any
// render, and small enough that sample counts at any rate stay exact.
inline constexpr double kMaxSeconds = 86400.0;

struct ParameterSetting
{
    juce::String id;
    float plainValue = 0.0f;
};

struct RenderOptions
{
    enum class Action
    {
        render,
        help,
        version,
        listParameters,
        listPresets
    };

    Action action = Action::render;
    juce::String input, output;
    std::vector<ParameterSetting> settings;
    juce::String stateFile, saveStateFile;
    juce::String preset; // a preset's name or a preset file
    int blockSize = 512;
    std::optional<double> bpm;
    double tailSeconds = 0.0;
    std::vector<double> healTimes, clearTimes;
    int bits = 32;
    bool overwrite = false;
    bool quiet = false;
};

// Parses the arguments after the program name. Parameter IDs and values are
// checked against the processor's own parameters.
RenderOptions parseCommandLine (const juce::StringArray& args, const VantorProcessor& processor);

juce::String usageText();

// One line per parameter: index, ID, name, range and default, with units.
juce::String parameterTable();

// One line per loadable preset: its name, a tab and its category, and for a
// user preset a second tab and "user".
juce::String presetList (const PresetManager& presets);
} // namespace vt::render
