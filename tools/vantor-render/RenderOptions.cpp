#include "RenderOptions.h"

#include "Errors.h"
#include "ParameterValues.h"
#include "Paths.h"
#include "RenderInput.h"

#include <cmath>
#include <limits>
#include <map>

namespace vt::render
{
namespace
{
// A preset's name, or failing that an existing file, read when the render starts.
void checkPreset (const juce::String& nameOrFile, PresetManager& presets, RenderOptions& options)
{
    const auto isPreset = findPreset (presets, nameOrFile).has_value();
    if (!isPreset && !resolve (nameOrFile).exists())
        throw UsageError ("--preset " + nameOrFile + ": neither a preset that --list-presets shows nor a file");
    options.preset = nameOrFile;
    options.presetIsFile = !isPreset;
}

ParameterSetting parseSetting (const juce::String& argument)
{
    const auto option = "--set " + argument;
    if (!argument.containsChar ('='))
        throw UsageError (option + ": expected ID=VALUE");

    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto control = controlFor (id, option);
    return { id, control.index, parsePlainValue (control, argument.fromFirstOccurrenceOf ("=", false, false), option) };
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

// --tail SECONDS, or "auto" with an optional silence level: "auto:-80".
void parseTail (const juce::String& text, RenderOptions& options)
{
    if (!text.startsWith ("auto"))
    {
        options.tailSeconds = parseSeconds ("--tail", text);
        options.tailSilenceDb.reset();
        return;
    }
    options.tailSilenceDb = kDefaultSilenceDb;
    if (text == "auto")
        return;
    const auto level = text.startsWith ("auto:") ? parseNumber (text.fromFirstOccurrenceOf (":", false, false)) : std::nullopt;
    if (!level || *level >= 0.0 || *level < kQuietestSilenceDb)
        throw UsageError ("--tail " + text + ": expected SECONDS, auto or auto:LEVEL with LEVEL in dBFS from " +
                          juce::String (kQuietestSilenceDb) + " to below 0");
    options.tailSilenceDb = (float) *level;
}

int parseThreads (const juce::String& text)
{
    const auto number = parseNumber (text);
    if (!number || *number != std::floor (*number) || *number < 1 || *number > kMaxThreads)
        throw UsageError ("-j " + text + ": the number of threads must be a whole number from 1 to " + juce::String (kMaxThreads));
    return (int) *number;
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

std::uint32_t parseSeed (const juce::String& text)
{
    const auto number = parseNumber (text);
    if (!number || *number != std::floor (*number) || *number < 1 || *number > (double) std::numeric_limits<std::uint32_t>::max())
        throw UsageError ("--seed " + text + ": the seed must be a whole number from 1 to 4294967295");
    return (std::uint32_t) *number;
}

int parseBits (const juce::String& text)
{
    if (text != "16" && text != "24" && text != "32")
        throw UsageError ("--bits " + text + ": the sample format must be 16, 24 or 32");
    return text.getIntValue();
}

Dither parseDither (const juce::String& text)
{
    if (text != "tpdf" && text != "none")
        throw UsageError ("--dither " + text + ": the dither must be tpdf or none");
    return text == "tpdf" ? Dither::tpdf : Dither::none;
}

// Output names for a batch: "{name}" is the input's file name without its
// extension, "{ext}" the extension without its dot.
juce::String outputNameFor (const juce::String& input, const juce::String& nameTemplate)
{
    const auto file = resolve (input);
    return nameTemplate.replace ("{name}", file.getFileNameWithoutExtension())
        .replace ("{ext}", file.getFileExtension().fromFirstOccurrenceOf (".", false, false));
}

std::vector<RenderJob> jobsFor (const juce::StringArray& files, const juce::String& outDir, const juce::String& nameTemplate)
{
    std::vector<RenderJob> jobs;
    if (outDir.isEmpty())
    {
        if (nameTemplate.isNotEmpty())
            throw UsageError ("--name-template: only with --out-dir");
        if (files.size() < 2)
            throw UsageError (files.isEmpty() ? "missing INPUT and OUTPUT files" : "missing the OUTPUT file");
        if (files.size() > 2)
            throw UsageError (files[2] + ": unexpected argument; give one INPUT and one OUTPUT, or several INPUTs with --out-dir");
        jobs.push_back ({ files[0], files[1] });
        return jobs;
    }

    if (files.isEmpty())
        throw UsageError ("--out-dir: missing the INPUT files");
    const auto pattern = nameTemplate.isEmpty() ? juce::String (kDefaultNameTemplate) : nameTemplate;
    if (!pattern.contains ("{name}"))
        throw UsageError ("--name-template " + pattern + ": must contain {name}, or every input would write the same file");
    // Each output's full path and the input that writes it: a library of
    // thousands of files is checked in one pass, not pair by pair.
    std::map<juce::String, juce::String> inputsByOutput;
    for (const auto& input : files)
    {
        if (input == "-")
            throw UsageError ("-: stdin cannot be one of a batch's inputs; render it on its own");
        const auto output = outDir + "/" + outputNameFor (input, pattern);
        if (const auto [earlier, isNew] = inputsByOutput.emplace (resolve (output).getFullPathName(), input); !isNew)
            throw UsageError (input + ": would write " + output + " as " + earlier->second + " does");
        jobs.push_back ({ input, output });
    }
    return jobs;
}
} // namespace

Dither ditherFor (const RenderOptions& options)
{
    constexpr int kDitheredBits = 16;
    return options.dither.value_or (options.bits == kDitheredBits ? Dither::tpdf : Dither::none);
}

RenderOptions parseCommandLine (const juce::StringArray& args, PresetManager& presets)
{
    RenderOptions options;
    juce::StringArray files;
    juce::String outDir, nameTemplate;
    // Read once the inputs are known, as one of them may be stdin.
    auto& automationFiles = options.automationFiles;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // No option takes an empty value: an empty --out-dir would have turned a
        // batch into one INPUT and one OUTPUT, and an empty --state or --preset
        // would have been ignored.
        auto value = [&]
        {
            if (i + 1 >= args.size())
                throw UsageError (arg + ": missing its value");
            if (args[i + 1].isEmpty())
                throw UsageError (arg + ": its value is empty");
            return args[++i];
        };

        if (arg == "--help")
            options.action = RenderOptions::Action::help;
        else if (arg == "--version")
            options.action = RenderOptions::Action::version;
        else if (arg == "--list-params")
            options.action = RenderOptions::Action::listParameters;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--dry-run")
            options.dryRun = true;
        else if (arg == "--list-presets")
            options.action = RenderOptions::Action::listPresets;
        else if (arg == "--preset")
            checkPreset (value(), presets, options);
        else if (arg == "--set")
            options.settings.push_back (parseSetting (value()));
        else if (arg == "--state")
            options.stateFile = value();
        else if (arg == "--save-state")
            options.saveStateFile = value();
        else if (arg == "--keep-tape")
            options.keepTape = true;
        else if (arg == "--load-tape")
            options.loadTapeFile = value();
        else if (arg == "--save-tape")
            options.saveTapeFile = value();
        else if (arg == "--block")
            options.blockSize = parseBlockSize (value());
        else if (arg == "--bpm")
            options.bpm = parseBpm (value());
        else if (arg == "--seed")
            options.seed = parseSeed (value());
        else if (arg == "--ramp")
            addParameterAutomation (options.automation, parseRamp (value()), arg);
        else if (arg == "--automation")
            automationFiles.add (value());
        else if (arg == "--tail")
            parseTail (value(), options);
        else if (arg == "--tail-max")
            options.tailMaxSeconds = parseSeconds (arg, value());
        else if (arg == "--heal-at")
            options.automation.healTimes.push_back (parseSeconds (arg, value()));
        else if (arg == "--clear-at")
            options.automation.clearTimes.push_back (parseSeconds (arg, value()));
        else if (arg == "--bits")
            options.bits = parseBits (value());
        else if (arg == "--dither")
            options.dither = parseDither (value());
        else if (arg == "--no-metadata")
            options.keepMetadata = false;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--fail-on-clip")
            options.failOnClip = true;
        else if (arg == "--out-dir")
            outDir = value();
        else if (arg == "--name-template")
            nameTemplate = value();
        else if (arg == "-j")
            options.threads = parseThreads (value());
        else if (arg.startsWith ("-") && arg != "-")
            throw UsageError (arg + ": unknown option");
        else
            files.add (arg);
    }

    if (options.action != RenderOptions::Action::render)
        return options;

    options.jobs = jobsFor (files, outDir, nameTemplate);
    options.outDir = outDir;
    if (automationFiles.contains ("-"))
    {
        if (options.jobs.front().input == "-")
            throw UsageError ("--automation -: stdin carries the audio when INPUT is -; give the automation as a file");
        if (automationFiles.indexOf ("-", false, automationFiles.indexOf ("-") + 1) >= 0)
            throw UsageError ("--automation -: stdin can be read only once");
    }
    for (const auto& name : automationFiles)
        loadAutomationFile (name, options.automation);
    // A course sets its parameter before every block, so a --set of it would
    // be lost without a word; two settings of one parameter are one too many.
    for (const auto& setting : options.settings)
        for (const auto& course : options.automation.parameters)
            if (course.id == setting.id)
                throw UsageError ("--set " + setting.id + ": " + setting.id +
                                  " also has a course (--ramp or --automation), which sets it every block; give one of them");
    if (options.json && !options.dryRun && options.jobs.front().output == "-")
        throw UsageError ("--json: stdout carries the audio when OUTPUT is -; leave out --json");
    if (outDir.isNotEmpty() && options.saveStateFile.isNotEmpty())
        throw UsageError ("--save-state: not with --out-dir; every file of a batch starts from the same state, so save it with one file");
    if (outDir.isNotEmpty() && options.saveTapeFile.isNotEmpty())
        throw UsageError ("--save-tape: not with --out-dir; every file of a batch leaves its own tape, so save it with one file");
    if (options.keepTape && options.saveStateFile.isEmpty())
        throw UsageError ("--keep-tape: only with --save-state, whose file it keeps the tape in");
    if (options.saveTapeFile == "-" || options.loadTapeFile == "-")
        throw UsageError ("--save-tape, --load-tape: give a file; stdin and stdout carry only the audio");
    if (options.saveStateFile == "-" && (options.jobs.front().output == "-" || options.json || options.dryRun))
        throw UsageError ("--save-state -: stdout already carries " +
                          juce::String (options.jobs.front().output == "-" ? "the audio" : "the JSON") + "; save the state to a file");
    return options;
}

juce::String usageText()
{
    return "Usage: vantor-render [options] INPUT OUTPUT\n"
           "   or: vantor-render [options] --out-dir DIR INPUT...\n"
           "Runs INPUT (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo) through Vantor and writes OUTPUT\n"
           "(.wav, .aif/.aiff or .flac) at the input's sample rate and channel count.\n"
           "INPUT - reads a WAV stream from stdin, OUTPUT - writes one to stdout.\n"
           "\n"
           "  --set ID=VALUE     set a parameter by its ID to a plain value in its own units (repeatable);\n"
           "                     switches take 0/1 or off/on; loopDiv takes 0-5 or its item text (\"2 bars\")\n"
           "                     heal=1 or clearLoop=1 holds that switch on from the first block, as a held\n"
           "                     switch in a host: it acts once, at the start, and presses while it is held do not\n"
           "  --ramp ID=T:V,...  move a parameter along straight lines between points (seconds:value) over\n"
           "                     the render; switches and loopDiv step at each point (repeatable)\n"
           "  --automation FILE  parameter courses and Heal/Clear presses from a JSON file (- for stdin)\n"
           "  --state FILE       first apply a state file as saved by the app's \"Save current state...\"\n"
           "  --preset NAME|FILE\n"
           "                     then load a factory or user preset by name, or a preset file; every parameter\n"
           "                     takes the preset's value (before any --set); user:NAME is the user preset NAME\n"
           "  --save-state FILE  also write the resulting state blob (after --state, --preset and --set) to FILE,\n"
           "                     or to stdout for - (never the input or OUTPUT; an existing FILE only with --overwrite)\n"
           "  --keep-tape        the --save-state file keeps the tape (as the app's \"Keep tape with session\"); such\n"
           "                     a state, this way or from --state, is written after the render: the tape and the\n"
           "                     parameters as the render leaves them\n"
           "  --load-tape FILE   put a sound file (WAV, AIFF, FLAC or Ogg Vorbis, at most 10 minutes) on the tape\n"
           "                     before the first block: resampled, cut or padded to the loop, the wear healed\n"
           "  --save-tape FILE   at the end, write the tape as it plays on, one loop length, as a stereo\n"
           "                     32-bit float WAV at the render's rate (an existing FILE only with --overwrite)\n"
           "  --block N          block size handed to the processor (default 512; 1 to 65536)\n"
           "  --bpm X            host tempo reported through a play head (default: no play head)\n"
           "  --seed N           the random generator's seed, 1 to 4294967295 (default: the state's, else 47697)\n"
           "  --tail SECONDS     after the input, keep rendering this much silence (default 0; at most 86400)\n"
           "  --tail auto[:DB]   keep rendering until the output stays below DB dBFS (default -90) for one\n"
           "                     loop length plus one second, or stops falling (a loop length no quieter\n"
           "                     than the one before); one that stops falling, or reaches --tail-max, while still\n"
           "                     above DB ends with a fade of 50 ms\n"
           "  --tail-max SECONDS\n"
           "                     the longest automatic tail (default 600)\n"
           "  --heal-at SECONDS  press Heal (its switch on for one block) in the first block that starts at or after\n"
           "                     this time (repeatable); presses in neighbouring blocks count as one\n"
           "  --clear-at SECONDS\n"
           "                     press Clear Loop likewise (repeatable)\n"
           "  --bits 16|24|32    output sample format; 32 is 32-bit float, WAV only (default 32)\n"
           "  --dither tpdf|none integer samples (16, 24 bits) rounded with TPDF dither, seeded by --seed, or\n"
           "                     without (default tpdf at 16 bits, none at 24)\n"
           "  --no-metadata      leave out the input's tags (WAV INFO, bext and the rest; a FLAC file's comments),\n"
           "                     which otherwise go to a WAV output, and an AIFF input's to an AIFF output\n"
           "  --out-dir DIR      render every INPUT into DIR, made when missing\n"
           "  --name-template T  a batch output's name, from {name} and {ext} of its input (default {name}.{ext})\n"
           "  -j N               render N files at a time (default 1)\n"
           "  --overwrite        replace OUTPUT, the --save-state and the --save-tape file if they exist (otherwise\n"
           "                     refuse); no output may ever be an input of the run (INPUT, --state, a --preset\n"
           "                     file, --automation, --load-tape), another output, or a device or pipe (but -)\n"
           "  --fail-on-clip     exit with 3 when any output sample reaches +-0.999\n"
           "  --json             print one JSON object per file on stdout\n"
           "  --dry-run          resolve everything and print the JSON object without rendering\n"
           "  --quiet            no progress and no summary\n"
           "  --list-params      print the parameters (index, ID, name, range with unit, default) and exit;\n"
           "                     with --json as a JSON array\n"
           "  --list-presets     print the presets --preset takes (name, tab, category, and a tab and \"user\"\n"
           "                     for a user preset; user:NAME for one named like a factory preset) and exit\n"
           "  --help, --version\n";
}

juce::String parameterTable()
{
    juce::String table;
    const auto addRow = [&table] (size_t index, const char* id, const char* name, const juce::String& range, const juce::String& fallback)
    {
        table << juce::String (index).paddedLeft (' ', 2) << "  " << juce::String (id).paddedRight (' ', 9) << "  "
              << juce::String (name).paddedRight (' ', 19) << "  " << range.paddedRight (' ', 47) << "  default " << fallback << "\n";
    };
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

        addRow (indexOf (info.param), info.id, info.name, range, fallback);
    }
    // The session's switches follow the table, as the host lists them.
    for (const auto& info : kSessionSwitchTable)
        addRow (kNumParameters + (size_t) info.which, info.id, info.name, "off/on", "off");
    return table;
}

namespace
{
// Control characters in a name, which a user preset file may hold, would act
// on the terminal or break the tab-separated lines: each is shown as "?".
juce::String printable (const juce::String& text)
{
    juce::String shown;
    for (const auto character : text)
        shown << (character < 0x20 || character == 0x7f ? (juce::juce_wchar) '?' : character);
    return shown;
}
} // namespace

juce::String presetList (PresetManager& presets)
{
    juce::String list;
    const auto& entries = presets.entries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (!entry.readable)
            continue;
        // A user preset named like a factory preset is found by its prefixed name only.
        const auto shadowed = !entry.isFactory && presets.findByName (entry.name) != i;
        list << printable ((shadowed ? kUserPresetPrefix : "") + entry.name) << "\t" << printable (entry.category)
             << (entry.isFactory ? "" : "\tuser") << "\n";
    }
    return list;
}
} // namespace vt::render
