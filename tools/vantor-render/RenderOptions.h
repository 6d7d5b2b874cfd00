#pragma once

#include "Automation.h"
#include "OutputSamples.h"
#include "PresetManager.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt::render
{
// The tail after the input when it ends once the output has died away.
inline constexpr float kDefaultSilenceDb = -90.0f;
inline constexpr double kDefaultTailMaxSeconds = 600.0;
// Far below anything audible or any converter's noise floor, yet well inside
// what a float sample resolves.
inline constexpr float kQuietestSilenceDb = -200.0f;

// An Ogg Vorbis output's quality when --quality is not given: sox's and
// oggenc's default (about 112 kbps for stereo at 44.1 kHz).
inline constexpr int kDefaultOggQuality = 3;
inline constexpr int kHighestOggQuality = 10;

// Each thread holds a session with a 20-second loop and its own file; more
// threads than any machine has cores only costs memory.
inline constexpr int kMaxThreads = 64;

// A batch writes each result under its input's own name.
inline constexpr const char* kDefaultNameTemplate = "{name}.{ext}";

struct ParameterSetting
{
    juce::String id;
    std::size_t control = 0; // its index among the controls
    float plainValue = 0.0f;
};

// One file to render and where its result goes; "-" stands for stdin or stdout.
struct RenderJob
{
    juce::String input, output;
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
    std::vector<RenderJob> jobs;
    juce::String outDir; // a batch's folder, made (with its parents) when missing
    std::vector<ParameterSetting> settings;
    Automation automation;
    juce::StringArray automationFiles; // what --automation read, which no output may replace
    juce::String stateFile, saveStateFile;
    bool keepTape = false;                   // the --save-state file carries the tape as the render leaves it
    juce::String loadTapeFile, saveTapeFile; // a sound file put on the tape first; the tape as WAV at the end
    juce::String preset;                     // a preset's name or a preset file
    bool presetIsFile = false;               // --preset names a file rather than a preset
    int blockSize = 512;
    std::optional<double> bpm;
    std::optional<std::uint32_t> seed; // the generator's, instead of the state's or the default
    double tailSeconds = 0.0;
    std::optional<float> tailSilenceDb; // set by --tail auto: render until the output dies away
    double tailMaxSeconds = kDefaultTailMaxSeconds;
    int bits = 32;
    std::optional<Dither> dither;  // unset: TPDF at 16 bits, none at 24 (see ditherFor)
    bool keepMetadata = true;      // the input's tags go to the output where its format holds them
    std::optional<int> oggQuality; // an Ogg Vorbis output's, 0 to 10 (kDefaultOggQuality when unset)
    std::optional<int> channels;   // the output's channels: 2 renders a mono input in stereo
    std::optional<double> rate;    // the output's sample rate, converted from the render's (the input's)
    int threads = 1;
    bool overwrite = false;
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool failOnClip = false;
};

// The dither of an integer output: as --dither asks, else TPDF at 16 bits,
// whose step (-96 dBFS) a quiet fade or a reverb's tail reaches, and none at
// 24, whose step (-144 dBFS) lies below any converter's own noise and far
// below the tape's hiss: there rounding alone leaves no audible trace, as sox
// also judges, dithering only below 24 bits.
Dither ditherFor (const RenderOptions& options);

// Parses the arguments after the program name. Parameter IDs and values are
// checked against the parameter table, preset names against the presets.
RenderOptions parseCommandLine (const juce::StringArray& args, PresetManager& presets);

juce::String usageText();

// One line per parameter: index, ID, name, range and default, with units.
juce::String parameterTable();

// One line per loadable preset: its name, a tab and its category, and for a
// user preset a second tab and "user".
juce::String presetList (PresetManager& presets);
} // namespace vt::render
