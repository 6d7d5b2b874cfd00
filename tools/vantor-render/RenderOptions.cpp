#include "RenderOptions.h"

#include "RenderInput.h"

#include <charconv>
#include <cmath>

namespace vt::render
{
namespace
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String formatNumber (float value)
{
    return juce::String (value, 0, false);
}

// The plain value a setting asks for, in the parameter's own units.
float parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, const juce::String& option)
{
    const auto number = parseNumber (text);

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        if (const auto index = choice->choices.indexOf (text); index >= 0)
            return (float) index;
        const auto last = choice->choices.size() - 1;
        if (!number || *number != std::floor (*number) || *number < 0 || *number > last)
            throw UsageError (option + ": " + parameter.paramID + " takes an item index 0-" + juce::String (last) + " or one of \"" +
                              choice->choices.joinIntoString ("\", \"") + "\"");
        return (float) *number;
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        if (text == "on" || (number && *number == 1.0))
            return 1.0f;
        if (text == "off" || (number && *number == 0.0))
            return 0.0f;
        throw UsageError (option + ": " + parameter.paramID + " is a switch and takes 0/1 or off/on");
    }

    if (!number)
        throw UsageError (option + ": \"" + text + "\" is not a number");

    // Compared in single precision, as the range is stored, so the end points written out in full are accepted.
    const auto value = (float) *number;
    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        throw UsageError (option + ": " + text + " is outside the range of " + parameter.paramID + " (" + formatNumber (range.start) +
                          " to " + formatNumber (range.end) + ")");
    return value;
}

// A preset's name, or failing that an existing file, read when the render starts.
juce::String checkPreset (const juce::String& nameOrFile, const VantorProcessor& processor)
{
    if (!processor.getPresetManager().findByName (nameOrFile) && !resolve (nameOrFile).exists())
        throw UsageError ("--preset " + nameOrFile + ": neither a preset that --list-presets shows nor a file");
    return nameOrFile;
}

ParameterSetting parseSetting (const juce::String& argument, const VantorProcessor& processor)
{
    const auto option = "--set " + argument;
    if (!argument.containsChar ('='))
        throw UsageError (option + ": expected ID=VALUE");

    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw UsageError (option + ": unknown parameter ID \"" + id + "\" (see --list-params)");

    return { id, parsePlainValue (*parameter, argument.fromFirstOccurrenceOf ("=", false, false), option) };
}

double parseSeconds (const juce::String& option, const juce::String& text)
{
    const auto number = parseNumber (text);
    if (!number)
        throw UsageError (option + " " + text + ": not a number of seconds");
    if (*number < 0.0)
        throw UsageError (option + " " + text + ": a time cannot be negative");
    if (*number > kMaxSeconds)
        throw UsageError (option + " " + text + ": at most " + juce::String (kMaxSeconds) + " seconds (24 hours)");
    return *number;
}

int parseBlockSize (const juce::String& text)
{
    const auto number = parseNumber (text);
    if (!number || *number != std::floor (*number) || *number < 1 || *number > 65536)
        throw UsageError ("--block " + text + ": the block size must be a whole number from 1 to 65536");
    return (int) *number;
}

double parseBpm (const juce::String& text)
{
    const auto number = parseNumber (text);
    if (!number || *number <= 0.0)
        throw UsageError ("--bpm " + text + ": the tempo must be a positive number of beats per minute");
    return *number;
}

int parseBits (const juce::String& text)
{
    if (text != "16" && text != "24" && text != "32")
        throw UsageError ("--bits " + text + ": the sample format must be 16, 24 or 32");
    return text.getIntValue();
}
} // namespace

RenderOptions parseCommandLine (const juce::StringArray& args, const VantorProcessor& processor)
{
    RenderOptions options;
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&]
        {
            if (i + 1 >= args.size())
                throw UsageError (arg + ": missing its value");
            return args[++i];
        };

        if (arg == "--help")
            options.action = RenderOptions::Action::help;
        else if (arg == "--version")
            options.action = RenderOptions::Action::version;
        else if (arg == "--list-params")
            options.action = RenderOptions::Action::listParameters;
        else if (arg == "--list-presets")
            options.action = RenderOptions::Action::listPresets;
        else if (arg == "--preset")
            options.preset = checkPreset (value(), processor);
        else if (arg == "--set")
            options.settings.push_back (parseSetting (value(), processor));
        else if (arg == "--state")
            options.stateFile = value();
        else if (arg == "--save-state")
            options.saveStateFile = value();
        else if (arg == "--block")
            options.blockSize = parseBlockSize (value());
        else if (arg == "--bpm")
            options.bpm = parseBpm (value());
        else if (arg == "--tail")
            options.tailSeconds = parseSeconds (arg, value());
        else if (arg == "--heal-at")
            options.healTimes.push_back (parseSeconds (arg, value()));
        else if (arg == "--clear-at")
            options.clearTimes.push_back (parseSeconds (arg, value()));
        else if (arg == "--bits")
            options.bits = parseBits (value());
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg.startsWith ("-") && arg != "-")
            throw UsageError (arg + ": unknown option");
        else
            files.add (arg);
    }

    if (options.action != RenderOptions::Action::render)
        return options;

    if (files.size() < 2)
        throw UsageError (files.isEmpty() ? "missing INPUT and OUTPUT files" : "missing the OUTPUT file");
    if (files.size() > 2)
        throw UsageError (files[2] + ": unexpected argument; give one INPUT and one OUTPUT");

    options.input = files[0];
    options.output = files[1];
    return options;
}

juce::String usageText()
{
    return "Usage: vantor-render [options] INPUT OUTPUT\n"
           "Runs INPUT (WAV, AIFF or FLAC; mono or stereo) through Vantor and writes OUTPUT\n"
           "(.wav, .aif/.aiff or .flac) at the input's sample rate and channel count.\n"
           "\n"
           "  --set ID=VALUE     set a parameter by its ID to a plain value in its own units (repeatable);\n"
           "                     switches take 0/1 or off/on; loopDiv takes 0-5 or its item text (\"2 bars\")\n"
           "  --state FILE       first apply a state file as saved by the app's \"Save current state...\"\n"
           "  --preset NAME|FILE then load a factory or user preset by name, or a preset file; every parameter\n"
           "                     takes the preset's value (before any --set)\n"
           "  --save-state FILE  also write the resulting state blob (after --state, --preset and --set) to FILE\n"
           "                     (never the input or OUTPUT; an existing FILE only with --overwrite)\n"
           "  --block N          block size handed to the processor (default 512; 1 to 65536)\n"
           "  --bpm X            host tempo reported through a play head (default: no play head)\n"
           "  --tail SECONDS     after the input, keep rendering this much silence (default 0; at most 86400)\n"
           "  --heal-at SECONDS  press Heal before the first block that starts at or after this time (repeatable)\n"
           "  --clear-at SECONDS press Clear Loop likewise (repeatable)\n"
           "  --bits 16|24|32    output sample format; 32 is 32-bit float, WAV only (default 32)\n"
           "  --overwrite        replace OUTPUT and the --save-state file if they exist (otherwise refuse)\n"
           "  --quiet            no progress and no summary\n"
           "  --list-params      print the parameters (index, ID, name, range with unit, default) and exit\n"
           "  --list-presets     print the presets --preset takes (name, tab, category, and a tab and \"user\"\n"
           "                     for a user preset) and exit\n"
           "  --help, --version\n";
}

juce::String parameterTable()
{
    juce::String table;
    for (const auto& info : kParameterTable)
    {
        const juce::String unit = *info.unit != 0 ? juce::String (" ") + info.unit : juce::String();
        juce::String range, fallback;
        switch (info.kind)
        {
            case ParameterKind::choice:
                range = "0-" + juce::String (info.numChoices - 1) + ": " +
                        juce::StringArray (info.choices, info.numChoices).joinIntoString (", ");
                fallback = juce::String ((int) info.defaultValue) + " (" + info.choices[(int) info.defaultValue] + ")";
                break;
            case ParameterKind::toggle:
                range = "off/on";
                fallback = info.defaultValue > 0.5f ? "on" : "off";
                break;
            case ParameterKind::continuous:
                range = formatNumber (info.start) + " to " + formatNumber (info.end) + unit + ", step " + formatNumber (info.interval);
                fallback = formatNumber (info.defaultValue) + unit;
                break;
        }

        table << juce::String (indexOf (info.param)).paddedLeft (' ', 2) << "  " << juce::String (info.id).paddedRight (' ', 9) << "  "
              << juce::String (info.name).paddedRight (' ', 19) << "  " << range.paddedRight (' ', 47) << "  default " << fallback << "\n";
    }
    return table;
}

juce::String presetList (const PresetManager& presets)
{
    juce::String list;
    for (const auto& entry : presets.entries())
        if (entry.readable)
            list << entry.name << "\t" << entry.category << (entry.isFactory ? "" : "\tuser") << "\n";
    return list;
}
} // namespace vt::render
