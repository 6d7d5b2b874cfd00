/*
 * Parses vantor-render's command line into RenderOptions and produces its --help text, parameter
 * table and preset list. One table of option entries drives all of it. parseCommandLine builds
 * getopt_long's long and short option lists from that table, maps each returned code back to its
 * entry, and runs the entry's apply function on a shared ParseState. Options therefore act in
 * command-line order, and a later value of a single-valued option replaces an earlier one.
 * Operands are turned into jobs, automation files are loaded and cross-option conflicts are
 * checked only after every word is read. The listing and help actions return before those steps.
 * Bad input throws a UsageError naming the option and the value.
 */
#include "RenderOptions.h"

#include "Errors.h"
#include "ParameterValues.h"
#include "Paths.h"
#include "RenderInput.h"

#include <cmath>
#include <getopt.h>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vt::render
{
namespace
{
// A preset's name, or failing that an existing file, read when the render starts.
void checkPreset (const juce::String& nameOrFile, PresetManager& presets, RenderOptions& options)
{
    // A name findPreset knows wins over a file of the same name. Only when it is not a preset must
    // the path resolve to an existing file. presetIsFile records which of the two it was.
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

    // The split is at the first '=': "a=b=c" gives the ID "a" and the value "b=c", which
    // parsePlainValue then judges.
    const auto id = argument.upToFirstOccurrenceOf ("=", false, false);
    const auto control = controlFor (id, option);
    return { id, control.index, parsePlainValue (control, argument.fromFirstOccurrenceOf ("=", false, false), option) };
}

double parseSeconds (const juce::String& option, const juce::String& text)
{
    const auto number = parseNumber (text);
    // The checks run in order: not a number, then negative, then over kMaxSeconds. Zero is
    // accepted, and so is kMaxSeconds itself.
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
    // Anything not starting with "auto" is a fixed length. It clears the level left by an earlier
    // "--tail auto", so the last --tail given decides.
    if (!text.startsWith ("auto"))
    {
        options.tailSeconds = parseSeconds ("--tail", text);
        options.tailSilenceDb.reset();
        return;
    }
    // The default level is set before any check, so a bare "auto" needs no more. In auto mode
    // tailSeconds is left as it was.
    options.tailSilenceDb = kDefaultSilenceDb;
    if (text == "auto")
        return;
    const auto level = text.startsWith ("auto:") ? parseNumber (text.fromFirstOccurrenceOf (":", false, false)) : std::nullopt;
    // "auto:-80" passes when -80 is at or above kQuietestSilenceDb. "auto:0", "auto:" and "autox"
    // have no usable level and throw; the bounds are inclusive below and exclusive at 0.
    if (!level || *level >= 0.0 || *level < kQuietestSilenceDb)
        throw UsageError ("--tail " + text + ": expected SECONDS, auto or auto:LEVEL with LEVEL in dBFS from " +
                          juce::String (kQuietestSilenceDb) + " to below 0");
    options.tailSilenceDb = (float) *level;
}

// A whole number from lowest to highest, written out in full; anything else is none.
std::optional<double> wholeNumberIn (const juce::String& text, double lowest, double highest)
{
    const auto number = parseNumber (text);
    // Both bounds are inclusive: "3" passes, "2.5" fails, and so does anything parseNumber
    // refuses.
    if (!number || *number != std::floor (*number) || *number < lowest || *number > highest)
        return std::nullopt;
    return number;
}

int parseThreads (const juce::String& text)
{
    // kMaxThreads also sizes the fixed table of files that PendingFile's signal handlers remove,
    // three per render, so raising it raises that table too.
    const auto number = wholeNumberIn (text, 1, kMaxThreads);
    if (!number)
        throw UsageError ("-j " + text + ": the number of threads must be a whole number from 1 to " + juce::String (kMaxThreads));
    return (int) *number;
}

int parseBlockSize (const juce::String& text)
{
    const auto number = wholeNumberIn (text, 1, 65536);
    if (!number)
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
    // 0 is refused; the top bound is the largest uint32 value, so the cast below cannot overflow.
    const auto number = wholeNumberIn (text, 1, (double) std::numeric_limits<std::uint32_t>::max());
    if (!number)
        throw UsageError ("--seed " + text + ": the seed must be a whole number from 1 to 4294967295");
    return (std::uint32_t) *number;
}

int parseBits (const juce::String& text)
{
    // The text must match exactly: "016" or "16.0" is refused, which is why getIntValue cannot
    // misread it.
    if (text != "16" && text != "24" && text != "32")
        throw UsageError ("--bits " + text + ": the sample format must be 16, 24 or 32");
    return text.getIntValue();
}

int parseQuality (const juce::String& text)
{
    const auto number = wholeNumberIn (text, 0, kHighestOggQuality);
    if (!number)
        throw UsageError ("--quality " + text + ": the quality must be a whole number from 0 to " + juce::String (kHighestOggQuality));
    return (int) *number;
}

double parseRate (const juce::String& text)
{
    const auto number = wholeNumberIn (text, kMinSampleRate, kMaxSampleRate);
    if (!number)
        throw UsageError ("--rate " + text + ": the sample rate must be a whole number of hertz from " + juce::String (kMinSampleRate) +
                          " to " + juce::String (kMaxSampleRate));
    return *number;
}

int parseChannels (const juce::String& text)
{
    if (text != "1" && text != "2")
        throw UsageError ("--channels " + text + ": the output has 1 or 2 channels");
    return text.getIntValue();
}

Dither parseDither (const juce::String& text)
{
    // An option not given leaves options.dither empty, and ditherFor then chooses by bit depth.
    if (text != "tpdf" && text != "none")
        throw UsageError ("--dither " + text + ": the dither must be tpdf or none");
    return text == "tpdf" ? Dither::tpdf : Dither::none;
}

// Output names for a batch: "{name}" is the input's file name without its
// extension, "{ext}" the extension without its dot.
juce::String outputNameFor (const juce::String& input, const juce::String& nameTemplate)
{
    // Example: input "take.1.wav" under "{name}-out.{ext}" gives "take.1-out.wav"; only the last
    // extension is split off. An input with no extension makes {ext} empty.
    const auto file = resolve (input);
    return nameTemplate.replace ("{name}", file.getFileNameWithoutExtension())
        .replace ("{ext}", file.getFileExtension().fromFirstOccurrenceOf (".", false, false));
}

std::vector<RenderJob> jobsFor (const juce::StringArray& files, const juce::String& outDir, const juce::String& nameTemplate)
{
    std::vector<RenderJob> jobs;
    // Without --out-dir the operands must be exactly one INPUT and one OUTPUT, and a name template
    // has nothing to name.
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
    // Every template must hold {name}; a template without it would give every input the same
    // output name, so it is refused before any job is made.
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
        // Outputs are keyed by resolved full path, so "in1/a.wav" and "in2/a.wav" both map to
        // DIR/a.wav. The second input throws, naming the first, which emplace returns as the
        // existing entry.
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
    // An explicit --dither wins. Otherwise TPDF is used only at 16 bits, and none at 24 or 32; at
    // 32 bits OutputSamples writes floats and uses no dither at all.
    return options.dither.value_or (options.bits == kDitheredBits ? Dither::tpdf : Dither::none);
}

namespace
{
// What parsing gathers besides the options themselves.
struct ParseState
{
    RenderOptions& options;
    PresetManager& presets;
    // Operands are gathered in command-line order. outDir and nameTemplate wait here until jobsFor
    // has seen every operand.
    juce::StringArray files;
    juce::String outDir, nameTemplate;
};

// One option, declared once: its names, the value it takes as --help names it
// (none for a switch), its help lines and what it does. --help, the man page
// help2man makes of it, the bash completion that reads it and the manual's
// copy (checked by a test) all come from this table.
struct OptionEntry
{
    char shortName;       // 0 for none
    const char* longName; // without its dashes; nullptr for a short option alone
    const char* value;    // nullptr for a switch
    const char* help;     // lines separated by newlines
    // apply receives the name as nameOf gives it and the value, which is empty for a switch.
    void (*apply) (ParseState& state, const juce::String& name, const juce::String& value);
};

using Action = RenderOptions::Action;

// An entry's position sets its getopt code through codeOf. Codes are only compared within one
// parse, so inserting an entry is harmless. The order is also the order --help lists the options.
const OptionEntry kOptions[] = {
    { 0, "set", "ID=VALUE",
      "set a parameter by its ID to a plain value in its own units (repeatable);\n"
      "switches take 0/1 or off/on; loopDiv takes 0-5 or its item text (\"2 bars\")\n"
      "heal=1 or clearLoop=1 holds that switch on from the first block, as a held\n"
      "switch in a host: it acts once, at the start, and presses while it is held do not",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.settings.push_back (parseSetting (v)); } },
    { 0, "ramp", "ID=T:V,...",
      "move a parameter along straight lines between points (seconds:value) over\n"
      "the render; switches and loopDiv step at each point (repeatable)",
      [] (ParseState& s, const juce::String& n, const juce::String& v)
      { addParameterAutomation (s.options.automation, parseRamp (v), n); } },
    { 0, "automation", "FILE", "parameter courses and Heal/Clear presses from a JSON file (- for stdin)",
      // Read once the inputs are known, as one of them may be stdin.
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.automationFiles.add (v); } },
    { 0, "state", "FILE", "first apply a state file as saved by the app's \"Save current state...\"",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.stateFile = v; } },
    { 0, "preset", "NAME|FILE",
      "then load a factory or user preset by name, or a preset file; every parameter\n"
      "takes the preset's value (before any --set); user:NAME is the user preset NAME",
      [] (ParseState& s, const juce::String&, const juce::String& v) { checkPreset (v, s.presets, s.options); } },
    { 0, "save-state", "FILE",
      "also write the resulting state blob (after --state, --preset and --set) to FILE,\n"
      "or to stdout for - (never the input or OUTPUT; an existing FILE only with --overwrite)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.saveStateFile = v; } },
    { 0, "keep-tape", nullptr,
      "the --save-state file keeps the tape (as the app's \"Keep tape with session\"); such\n"
      "a state, this way or from --state, is written after the render: the tape and the\n"
      "parameters as the render leaves them",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.keepTape = true; } },
    { 0, "load-tape", "FILE",
      "put a sound file (WAV, AIFF, FLAC or Ogg Vorbis, at most 10 minutes) on the tape\n"
      "before the first block: resampled, cut or padded to the loop, the wear healed",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.loadTapeFile = v; } },
    { 0, "save-tape", "FILE",
      "at the end, write the tape as it plays on, one loop length, as a stereo\n"
      "32-bit float WAV at the render's rate (an existing FILE only with --overwrite)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.saveTapeFile = v; } },
    { 0, "block", "N", "block size handed to the processor (default 512; 1 to 65536)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.blockSize = parseBlockSize (v); } },
    { 0, "bpm", "X", "host tempo reported through a play head (default: no play head)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.bpm = parseBpm (v); } },
    { 0, "seed", "N", "the random generator's seed, 1 to 4294967295 (default: the state's, else 47697)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.seed = parseSeed (v); } },
    { 0, "tail", "SECONDS|auto[:DB]",
      "after the input, keep rendering SECONDS of silence (default 0; at most 86400), or with\n"
      "auto until the output stays below DB dBFS (default -90) for one loop length plus one\n"
      "second, or stops falling (a loop length no quieter than the one before); one that\n"
      "stops falling, or reaches --tail-max, while still above DB ends with a fade of 50 ms",
      [] (ParseState& s, const juce::String&, const juce::String& v) { parseTail (v, s.options); } },
    { 0, "tail-max", "SECONDS", "the longest automatic tail (default 600)",
      [] (ParseState& s, const juce::String& n, const juce::String& v) { s.options.tailMaxSeconds = parseSeconds (n, v); } },
    { 0, "heal-at", "SECONDS",
      "press Heal (its switch on for one block) in the first block that starts at or after\n"
      "this time (repeatable); presses in neighbouring blocks count as one",
      [] (ParseState& s, const juce::String& n, const juce::String& v)
      { s.options.automation.healTimes.push_back (parseSeconds (n, v)); } },
    { 0, "clear-at", "SECONDS", "press Clear Loop likewise (repeatable)",
      [] (ParseState& s, const juce::String& n, const juce::String& v)
      { s.options.automation.clearTimes.push_back (parseSeconds (n, v)); } },
    { 0, "bits", "16|24|32", "output sample format; 32 is 32-bit float, WAV only (default 32)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.bits = parseBits (v); } },
    { 0, "dither", "tpdf|none",
      "integer samples (16, 24 bits) rounded with TPDF dither, seeded by --seed, or\n"
      "without (default tpdf at 16 bits, none at 24)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.dither = parseDither (v); } },
    { 0, "quality", "Q",
      "an Ogg Vorbis output's quality, 0 (about 64 kbps) to 10 (about 500 kbps) (default 3,\n"
      "as sox's and oggenc's)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.oggQuality = parseQuality (v); } },
    { 0, "rate", "HZ",
      "the output's sample rate (default the input's): the render runs at the input's rate and\n"
      "its output is converted by libsoxr at its very high quality",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.rate = parseRate (v); } },
    { 0, "channels", "1|2",
      "the output's channels (default the input's): 2 renders a mono input in stereo, the same\n"
      "signal into both sides of the tape, which then wow, flutter and wear each their own way",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.channels = parseChannels (v); } },
    { 0, "no-metadata", nullptr,
      "leave out the input's tags (WAV INFO, bext and the rest; a FLAC file's comments),\n"
      "which otherwise go to the output where its format holds them",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.keepMetadata = false; } },
    { 0, "out-dir", "DIR", "render every INPUT into DIR, made when missing",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.outDir = v; } },
    { 0, "name-template", "T", "a batch output's name, from {name} and {ext} of its input (default {name}.{ext})",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.nameTemplate = v; } },
    { 'j', nullptr, "N", "render N files at a time (default 1)",
      [] (ParseState& s, const juce::String&, const juce::String& v) { s.options.threads = parseThreads (v); } },
    { 0, "overwrite", nullptr,
      "replace OUTPUT, the --save-state and the --save-tape file if they exist (otherwise\n"
      "refuse); no output may ever be an input of the run (INPUT, --state, a --preset\n"
      "file, --automation, --load-tape), another output, or a device or pipe (but -)",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.overwrite = true; } },
    { 0, "fail-on-clip", nullptr, "exit with 3 when any output sample reaches +-0.999",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.failOnClip = true; } },
    { 0, "json", nullptr, "print one JSON object per file on stdout",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.json = true; } },
    { 0, "dry-run", nullptr, "resolve everything and print the JSON object without rendering",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.dryRun = true; } },
    { 'q', "quiet", nullptr, "no progress and no summary",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.quiet = true; } },
    { 0, "list-params", nullptr,
      "print the parameters (index, ID, name, range with unit, default) and exit;\n"
      "with --json as a JSON array",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.action = Action::listParameters; } },
    { 0, "list-presets", nullptr,
      "print the presets --preset takes (name, tab, category, and a tab and \"user\"\n"
      "for a user preset; user:NAME for one named like a factory preset) and exit",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.action = Action::listPresets; } },
    { 'h', "help", nullptr, "print this help and exit",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.action = Action::help; } },
    { 0, "version", nullptr, "print the program's version and exit",
      [] (ParseState& s, const juce::String&, const juce::String&) { s.options.action = Action::version; } },
};

// How --help names an option: its long name, else its short one.
juce::String nameOf (const OptionEntry& entry)
{
    return entry.longName != nullptr ? "--" + juce::String (entry.longName) : "-" + juce::String::charToString (entry.shortName);
}

// What getopt_long returns for an option: its short name, else a code past any character.
constexpr int kFirstLongOnlyCode = 256;
int codeOf (size_t index)
{
    // 'j' returns 'j' and 'q' returns 'q'. The long-only "set" at index 0 returns 256, and "tail"
    // at index 12 returns 268. Codes from 256 up cannot collide with a character, with 1, or with
    // ':' or '?'.
    return kOptions[index].shortName != 0 ? kOptions[index].shortName : kFirstLongOnlyCode + (int) index;
}

const OptionEntry* optionWithCode (int code)
{
    for (size_t i = 0; i < std::size (kOptions); ++i)
        if (codeOf (i) == code)
            return &kOptions[i];
    // An unknown code gets no entry; parseCommandLine reports it as an unknown option.
    return nullptr;
}

// The option a command-line word names, for a message: "--tail" of "--tail=",
// "-x" of "-qx" when x is the option at fault.
juce::String typedName (const juce::String& word, int shortOption)
{
    // "--tail=" and "--tail=x" both give "--tail". A short option's name comes from optopt, so
    // "-qx" gives "-x".
    if (word.startsWith ("--"))
        return word.upToFirstOccurrenceOf ("=", false, false);
    return "-" + juce::String::charToString ((juce::juce_wchar) shortOption);
}
} // namespace

RenderOptions parseCommandLine (const juce::StringArray& args, PresetManager& presets)
{
    RenderOptions options;
    ParseState state{ options, presets, {}, {}, {} };

    // getopt_long reads C strings; the words stay as given, in UTF-8.
    std::vector<std::string> words{ "vantor-render" };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());
    // argv points into words' own buffers, so words must outlive the getopt_long loop. argv[0] is
    // the program name, because getopt_long starts at index 1.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    // The terminating null is in the array, but argc below excludes it.
    argv.push_back (nullptr);

    std::vector<option> longOptions;
    // "-": operands come back in order with the options, so a later option
    // still wins over an earlier one; ":": a missing value is told apart.
    std::string shortOptions = "-:";
    for (size_t i = 0; i < std::size (kOptions); ++i)
    {
        const auto& entry = kOptions[i];
        // flag is null, so getopt_long returns codeOf(i) itself for each long option.
        if (entry.longName != nullptr)
            longOptions.push_back ({ entry.longName, entry.value != nullptr ? required_argument : no_argument, nullptr, codeOf (i) });
        // With the entries as listed the short string comes out as "-:j:qh"; only -j takes a
        // value.
        if (entry.shortName != 0)
            shortOptions += std::string (1, entry.shortName) + (entry.value != nullptr ? ":" : "");
    }
    // getopt_long needs an all-zero entry to end the long table.
    longOptions.push_back ({});

    opterr = 0; // the messages are the tool's own
    optind = 0; // from the start, as on a first call
    for (int code; (code = getopt_long ((int) argv.size() - 1, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1;)
    {
        const juce::String word (juce::CharPointer_UTF8 (argv[(size_t) optind - 1]));
        // In "-" mode getopt_long returns 1 for an operand, with the operand in optarg. It keeps
        // operands interleaved with options in their given order.
        if (code == 1)
        {
            state.files.add (juce::String (juce::CharPointer_UTF8 (optarg)));
            continue;
        }
        // ':' comes back only because the short string starts "-:", as in "--tail" given last with
        // no value.
        if (code == ':')
            throw UsageError (typedName (word, optopt) + ": missing its value");
        const auto* entry = optionWithCode (code);
        if (code == '?' || entry == nullptr)
        {
            const auto name = typedName (word, optopt);
            // A known long option given a value it does not take ("--quiet=3") keeps its code in optopt.
            const auto* known = optopt != 0 ? optionWithCode (optopt) : nullptr;
            throw UsageError (name + (known != nullptr && word.startsWith ("--") ? ": takes no value" : ": unknown option"));
        }
        const auto value = optarg != nullptr ? juce::String (juce::CharPointer_UTF8 (optarg)) : juce::String();
        // No option takes an empty value: an empty --out-dir would have turned a
        // batch into one INPUT and one OUTPUT, and an empty --state or --preset
        // would have been ignored.
        if (entry->value != nullptr && value.isEmpty())
            throw UsageError (nameOf (*entry) + ": its value is empty");
        // Each option acts as soon as it is read: "--tail 5 --tail auto" ends with an automatic
        // tail.
        entry->apply (state, nameOf (*entry), value);
    }
    // Operands after "--", which may begin with a dash.
    for (auto i = (size_t) optind; i + 1 < argv.size(); ++i)
        state.files.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    const auto& files = state.files;
    const auto& outDir = state.outDir;
    const auto& nameTemplate = state.nameTemplate;
    const auto& automationFiles = options.automationFiles;

    // Help, version and the listings skip the operand and conflict checks, so "--list-params"
    // works with no files.
    if (options.action != RenderOptions::Action::render)
        return options;

    // jobsFor either throws or returns at least one job, which makes every jobs.front() below
    // valid.
    options.jobs = jobsFor (files, outDir, nameTemplate);
    options.outDir = outDir;
    if (automationFiles.contains ("-"))
    {
        if (options.jobs.front().input == "-")
            throw UsageError ("--automation -: stdin carries the audio when INPUT is -; give the automation as a file");
        // The second search starts just past the first "-", so "--automation - --automation -"
        // throws.
        if (automationFiles.indexOf ("-", false, automationFiles.indexOf ("-") + 1) >= 0)
            throw UsageError ("--automation -: stdin can be read only once");
    }
    // Automation files load only after the stdin checks, in the order given, all into one
    // options.automation.
    for (const auto& name : automationFiles)
        loadAutomationFile (name, options.automation);
    // A course sets its parameter before every block, so a --set of it would
    // be lost without a word; two settings of one parameter are one too many.
    for (const auto& setting : options.settings)
        for (const auto& course : options.automation.parameters)
            if (course.id == setting.id)
                throw UsageError ("--set " + setting.id + ": " + setting.id +
                                  " also has a course (--ramp or --automation), which sets it every block; give one of them");
    // --dry-run writes no audio, so it may still print JSON when OUTPUT is "-".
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
    // The message names whichever stream already holds stdout: the audio when OUTPUT is "-",
    // otherwise the JSON.
    if (options.saveStateFile == "-" && (options.jobs.front().output == "-" || options.json || options.dryRun))
        throw UsageError ("--save-state -: stdout already carries " +
                          juce::String (options.jobs.front().output == "-" ? "the audio" : "the JSON") + "; save the state to a file");
    return options;
}

juce::String usageText()
{
    // The option's names and value in a column this wide; longer ones put their help on the next line.
    constexpr int kNameColumn = 19;
    juce::String text = "Usage: vantor-render [options] INPUT OUTPUT\n"
                        "   or: vantor-render [options] --out-dir DIR INPUT...\n"
                        "Runs INPUT (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo) through Vantor and writes OUTPUT\n"
                        "(.wav, .aif/.aiff, .flac or .ogg), by default at the input's sample rate and channel count.\n"
                        "INPUT - reads a WAV stream from stdin, OUTPUT - writes one to stdout.\n"
                        "\n";
    for (const auto& entry : kOptions)
    {
        // A short and a long name give "-q, --quiet". A short name alone gives "-j N" through
        // nameOf. Otherwise the entry shows just "--" and its long name, with the value
        // placeholder after it.
        auto names = "  " +
                     (entry.shortName != 0 && entry.longName != nullptr ? "-" + juce::String::charToString (entry.shortName) + ", " : "") +
                     nameOf (entry) + (entry.value != nullptr ? " " + juce::String (entry.value) : "");
        const auto lines = juce::StringArray::fromLines (entry.help);
        // Names up to 19 characters, such as "  --name-template T" at exactly 19, are padded to 21
        // and their help starts on the same line. Longer ones, such as the --tail line, put their
        // help on the next line. Every later help line is indented 21 spaces as well.
        text << (names.length() <= kNameColumn ? names.paddedRight (' ', kNameColumn + 2)
                                               : names + "\n" + juce::String::repeatedString (" ", kNameColumn + 2))
             << lines.joinIntoString ("\n" + juce::String::repeatedString (" ", kNameColumn + 2)) << "\n";
    }
    return text;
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
        // An empty unit adds nothing, so a unitless range has no trailing space.
        const juce::String unit = *info.unit != 0 ? juce::String (" ") + info.unit : juce::String();
        juce::String range, fallback;
        switch (info.kind)
        {
            case ParameterKind::choice:
                // A choice with three items and default 1 prints "0-2: " then the three items, and
                // "1 (" its item ")". The default is cast to int to index the item texts.
                range = "0-" + juce::String (info.numChoices - 1) + ": " +
                        juce::StringArray (info.choices, info.numChoices).joinIntoString (", ");
                fallback = juce::String ((int) info.defaultValue) + " (" + info.choices[(int) info.defaultValue] + ")";
                break;
            case ParameterKind::toggle:
                range = "off/on";
                // A toggle counts as on only above 0.5.
                fallback = info.defaultValue > 0.5f ? "on" : "off";
                break;
            case ParameterKind::continuous:
                range = formatNumber (info.start) + " to " + formatNumber (info.end) + unit + ", step " + formatNumber (info.interval);
                fallback = formatNumber (info.defaultValue) + unit;
                break;
        }

        // Rows are numbered by indexOf(info.param), not by their place in kParameterTable.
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
    // Tab, newline and the other codes below 0x20, and 0x7f, become '?'. All other characters,
    // non-ASCII ones included, pass unchanged.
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
        // Unreadable presets are not listed, since --preset could not load them.
        if (!entry.readable)
            continue;
        // A user preset named like a factory preset is found by its prefixed name only.
        const auto shadowed = !entry.isFactory && presets.findByName (entry.name) != i;
        // When the bare-name lookup finds a different entry, this user preset is listed with
        // kUserPresetPrefix. Each line is the name, a tab and the category, with "\tuser" added
        // for a user preset.
        list << printable ((shadowed ? kUserPresetPrefix : "") + entry.name) << "\t" << printable (entry.category)
             << (entry.isFactory ? "" : "\tuser") << "\n";
    }
    return list;
}
} // namespace vt::render
