#include "Renderer.h"

#include "BlockSchedule.h"
#include "Errors.h"
#include "FlacTagStream.h"
#include "FloatWavHeaderStream.h"
#include "Metadata.h"
#include "OverlappedIo.h"
#include "Paths.h"
#include "PendingFile.h"
#include "RenderInput.h"
#include "Session.h"
#include "StandardStreams.h"
#include "StdoutWavStream.h"
#include "TapeLoop.h"
#include "TapeTransfer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::render
{
namespace
{

// --bits for 32-bit float samples.
constexpr int kFloatBits = 32;

// The transport a render plays: from its first sample at the --bpm tempo. A
// render without --bpm has no transport, as a host without a play head, and
// the session follows its own default tempo.
Session::Transport transportAt (const RenderOptions& options, juce::int64 position)
{
    Session::Transport transport;
    if (options.bpm)
    {
        transport.positionKnown = true;
        transport.playing = true;
        transport.timeInSamples = position;
        transport.bpm = *options.bpm;
    }
    return transport;
}

// A block's inputs: the store's values and the transport at the block's start.
Session::BlockInput blockInputAt (const ParameterStore& parameters, const RenderOptions& options, juce::int64 position)
{
    Session::BlockInput input;
    readControls (parameters, input);
    input.transport = transportAt (options, position);
    return input;
}

bool isOgg (const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::OggVorbisAudioFormat*> (&format) != nullptr;
}

std::unique_ptr<juce::AudioFormat> outputFormat (const RenderOptions& options, const juce::String& output)
{
    const auto file = resolve (output);
    std::unique_ptr<juce::AudioFormat> format;
    if (output == "-" || file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (file.hasFileExtension ("ogg"))
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        throw RenderError (output + ": unknown output format; name it .wav, .aif, .aiff, .flac or .ogg");

    // Ogg Vorbis encodes the float samples at the precision its quality gives.
    if (!format->getPossibleBitDepths().contains (options.bits))
        throw RenderError (
            output + ": " + format->getFormatName() + " cannot hold " + juce::String (options.bits) + "-bit samples; " +
            (isOgg (*format) ? "leave out --bits and set --quality instead" : "use --bits 16 or 24, or a .wav file for 32-bit float"));
    if (options.oggQuality && !isOgg (*format))
        throw RenderError (output + ": --quality is an Ogg Vorbis output's; name it .ogg or leave out --quality");
    return format;
}

// An existing file's kind, device and inode.
std::optional<struct stat> statusOf (const juce::String& name)
{
    struct stat info;
    if (::stat (resolve (name).getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return info;
}

// An existing file's device and inode: the same file under any name, through links too.
std::optional<std::pair<dev_t, ino_t>> identityOf (const juce::String& name)
{
    if (const auto status = statusOf (name))
        return std::make_pair (status->st_dev, status->st_ino);
    return std::nullopt;
}

// A file the run reads or writes, and what it is to the run, for messages.
struct RunFile
{
    juce::String name;
    juce::String role;
};

bool sameFile (const juce::String& a, const juce::String& b)
{
    const auto identity = identityOf (a);
    return resolve (a) == resolve (b) || (identity && identity == identityOf (b));
}

// Every file the run reads: stdin ("-") is no file.
std::vector<RunFile> inputsOf (const RenderOptions& options)
{
    std::vector<RunFile> inputs;
    const auto add = [&inputs] (const juce::String& name, const juce::String& role)
    {
        if (name.isNotEmpty() && name != "-")
            inputs.push_back ({ name, role });
    };
    for (const auto& job : options.jobs)
        add (job.input, "INPUT");
    add (options.stateFile, "--state");
    if (options.presetIsFile)
        add (options.preset, "--preset");
    for (const auto& name : options.automationFiles)
        add (name, "--automation");
    add (options.loadTapeFile, "--load-tape");
    return inputs;
}

// Every file a job writes: stdout ("-") is no file.
std::vector<RunFile> outputsOf (const RenderOptions& options, const RenderJob& job)
{
    std::vector<RunFile> outputs;
    for (const auto& [name, role] : { std::pair{ job.output, "OUTPUT" }, std::pair{ options.saveStateFile, "--save-state" },
                                      std::pair{ options.saveTapeFile, "--save-tape" } })
        if (name.isNotEmpty() && name != "-")
            outputs.push_back ({ name, role });
    return outputs;
}

// What the tool writes never replaces a file unless --overwrite says so, and
// goes into an existing folder.
void checkOutputLocations (const RenderOptions& options, const RenderJob& job)
{
    for (const auto& output : outputsOf (options, job))
    {
        const auto target = resolve (output.name);
        if (target.isDirectory())
            throw RenderError (output.name + ": is a folder");
        if (target.exists() && !options.overwrite)
            throw RenderError (output.name + ": already exists (use --overwrite to replace it)");
        // A dry run makes no batch folder, which the render would make.
        const auto folderMadeByTheRender = options.dryRun && options.outDir.isNotEmpty() && !target.getParentDirectory().exists() &&
                                           target.getParentDirectory() == resolve (options.outDir);
        if (!target.getParentDirectory().isDirectory() && !folderMadeByTheRender)
            throw RenderError (output.name + ": cannot write there, " + target.getParentDirectory().getFullPathName() +
                               " is not an existing folder");
    }
}

void applyAutomation (const Automation& automation, ParameterStore& parameters, juce::int64 blockStart, double sampleRate)
{
    for (const auto& course : automation.parameters)
        parameters.setPlainValue (course.control, course.valueAt (blockStart, sampleRate), false);
}

// The blocks that presses of one switch land on, met in order as the render
// goes: a cursor over them, so a block costs the same however many presses
// there are.
class PressSchedule
{
public:
    PressSchedule (const std::vector<double>& times, double sampleRate, int blockSize)
    {
        blocks.reserve (times.size());
        for (const auto time : times)
            blocks.push_back (firstBlockAtOrAfter (time, sampleRate, blockSize));
        std::sort (blocks.begin(), blocks.end());
    }

    // Blocks are asked about in order.
    bool pressedIn (juce::int64 block)
    {
        while (next < blocks.size() && blocks[next] < block)
            ++next;
        return next < blocks.size() && blocks[next] == block;
    }

private:
    std::vector<juce::int64> blocks;
    size_t next = 0;
};

// A press of Heal or Clear Loop is what a host records: the switch on for the
// press's block, then back where it rests. A --set holds it there (on: held
// from the first block, as in a host, so it acted once, at the start, and a
// press while held is no press); a course sets it itself every block;
// otherwise it rests off.
class SwitchPresses
{
public:
    SwitchPresses (SessionSwitch which, const std::vector<double>& times, const RenderOptions& options, double sampleRate)
        : control (controlIndexOf (which)), schedule (times, sampleRate, options.blockSize)
    {
        const auto& courses = options.automation.parameters;
        const auto hasCourse =
            std::any_of (courses.begin(), courses.end(), [this] (const ParameterAutomation& course) { return course.control == control; });
        if (hasCourse)
            return;
        restingValue = 0.0f;
        for (const auto& setting : options.settings)
            if (setting.control == control)
                restingValue = setting.plainValue;
    }

    void beforeBlock (ParameterStore& parameters, juce::int64 block)
    {
        if (schedule.pressedIn (block))
            parameters.setPlainValue (control, 1.0f, false);
        else if (restingValue)
            parameters.setPlainValue (control, *restingValue, false);
    }

private:
    std::size_t control;
    PressSchedule schedule;
    std::optional<float> restingValue; // none while a course sets the switch
};

// The writer for a file, through its pending temporary file, or for stdout.
std::unique_ptr<juce::AudioFormatWriter> openWriter (const RenderOptions& options, const juce::String& output, juce::AudioFormat& format,
                                                     std::unique_ptr<juce::OutputStream> stream, double sampleRate, int numChannels,
                                                     const juce::StringPairArray& tags)
{
    // Float samples need a longer format header than the framework writes.
    if (options.bits == kFloatBits && dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        stream = std::make_unique<FloatWavHeaderStream> (std::move (stream));
    if (const auto comments = flacCommentsFor (tags, format); !comments.isEmpty())
        stream = std::make_unique<FlacTagStream> (std::move (stream), comments);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bits, tagsFor (tags, format),
                                isOgg (format) ? options.oggQuality.value_or (kDefaultOggQuality) : 0));
    if (writer == nullptr)
        throw RenderError (output + ": cannot write " + format.getFormatName() + " at " + juce::String (sampleRate) + " Hz");
    stream.release(); // now owned by the writer
    return writer;
}

// A tail that stops while the output is still above its silence level ends
// with a fade this long rather than a cut (a click, a chopped sound): longer
// than a period of the lowest audible pitch (20 Hz), so the fade adds no click
// of its own, and short enough to leave the sound's end as it was.
constexpr double kTailFadeSeconds = 0.05;

// Ends an automatic tail, after the input, at whichever comes first: the
// output has stayed below a level for one loop length plus a second (a shorter
// quiet stretch may still be followed by the loop's next pass), or it has
// settled at its own noise floor (hiss, a loop that holds): a loop length of
// it, from the input's end on, was no quieter than the one before; or the
// limit. A settled tail still above the level renders on for a fade, and one
// at the limit fades out over its last samples.
class TailWatch
{
public:
    TailWatch (float silenceDb, double rate, juce::int64 inputEnd, juce::int64 limitEnd)
        : threshold (juce::Decibels::decibelsToGain (silenceDb, kQuietestSilenceDb - 1.0f)), sampleRate (rate), inputLength (inputEnd),
          limit (limitEnd), fadeLength (std::llround (kTailFadeSeconds * rate)),
          limitFadeStart (limitEnd - std::min (fadeLength, limitEnd - inputEnd))
    {
    }

    struct End
    {
        juce::int64 frame;
        TailEnd reason;
        juce::int64 fadeFrames; // the last frames before frame, faded out
    };

    // Where the output ends, and why, once a block has shown it.
    const std::optional<End>& end() const noexcept { return decided; }

    void watch (const juce::AudioBuffer<float>& block, juce::int64 blockStart, double loopSeconds)
    {
        const auto quietNeeded = std::llround ((loopSeconds + kMarginSeconds) * sampleRate);
        for (int i = 0; i < block.getNumSamples() && !decided; ++i)
        {
            const auto end = blockStart + i + 1;
            auto loudest = 0.0f;
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
            {
                const auto sample = block.getSample (channel, i);
                loudest = std::max (loudest, std::abs (sample));
                windowEnergy += (double) sample * (double) sample;
            }
            quietRun = loudest < threshold ? quietRun + 1 : 0;
            if (end < inputLength)
            {
                windowEnergy = 0.0;
                continue;
            }
            if (quietRun >= quietNeeded)
            {
                decided = End{ end, TailEnd::silence, 0 };
                return;
            }
            if (end == limitFadeStart && end < limit && stillAudible())
            {
                decided = End{ limit, TailEnd::limit, limit - end };
                return;
            }
            if (windowStart < inputLength)
                startWindow (inputLength, loopSeconds);
            if (end - windowStart >= windowLength)
            {
                const auto settled = previousWindowEnergy && windowEnergy >= *previousWindowEnergy;
                if (settled)
                {
                    const auto fade = stillAudible() ? std::min (fadeLength, limit - end) : 0;
                    decided = End{ end + fade, TailEnd::settled, fade };
                    return;
                }
                previousWindowEnergy = windowEnergy;
                startWindow (end, loopSeconds);
            }
        }
    }

    // Fades the block's samples that fall in the fade, down a raised cosine
    // to an exact zero at the end.
    void fadeOut (juce::AudioBuffer<float>& block, juce::int64 blockStart) const
    {
        if (!decided || decided->fadeFrames == 0)
            return;
        const auto fadeStart = decided->frame - decided->fadeFrames;
        const auto first = std::max (fadeStart, blockStart), last = std::min (decided->frame, blockStart + block.getNumSamples());
        for (auto frame = first; frame < last; ++frame)
        {
            const auto progress = (double) (frame - fadeStart + 1) / (double) decided->fadeFrames;
            const auto gain = (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * progress)));
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.getWritePointer (channel)[frame - blockStart] *= gain;
        }
    }

private:
    static constexpr double kMarginSeconds = 1.0;
    // The shortest stretch compared: shorter loops are measured over several
    // passes, so one pass's wow and noise cannot look like a change of level.
    static constexpr double kShortestWindowSeconds = 0.25;

    // Above the level within the last fade's length: cut here, it would click.
    bool stillAudible() const noexcept { return quietRun < fadeLength; }

    void startWindow (juce::int64 start, double loopSeconds)
    {
        windowStart = start;
        windowLength = std::llround (std::max (loopSeconds, kShortestWindowSeconds) * sampleRate);
        windowEnergy = 0.0;
    }

    float threshold;
    double sampleRate;
    juce::int64 inputLength, limit, fadeLength, limitFadeStart, quietRun = 0;
    juce::int64 windowStart = -1, windowLength = 0;
    double windowEnergy = 0.0;
    std::optional<double> previousWindowEnergy;
    std::optional<End> decided;
};

bool loopIsSynced (const ParameterStore& parameters)
{
    return parameters.plainValue (indexOf (Param::loopSync)) > 0.5f;
}

void measureLevels (const juce::AudioBuffer<float>& block, int length, RenderSummary& summary)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        summary.peak = std::max (summary.peak, block.getMagnitude (channel, 0, length));
        summary.clippedSamples += std::count_if (samples, samples + length, [] (float x) { return std::abs (x) >= kClipLevel; });
    }
}
} // namespace

void checkOutputs (const RenderOptions& options)
{
    // Found by name and by identity, so a batch of thousands of files is
    // checked in one pass, not pair by pair.
    std::map<juce::String, RunFile> inputsByPath;
    std::map<std::pair<dev_t, ino_t>, RunFile> inputsByIdentity;
    for (const auto& input : inputsOf (options))
    {
        inputsByPath.emplace (resolve (input.name).getFullPathName(), input);
        if (const auto identity = identityOf (input.name))
            inputsByIdentity.emplace (*identity, input);
    }
    const auto inputAt = [&] (const juce::String& name) -> const RunFile*
    {
        if (const auto byPath = inputsByPath.find (resolve (name).getFullPathName()); byPath != inputsByPath.end())
            return &byPath->second;
        const auto identity = identityOf (name);
        const auto byIdentity = identity ? inputsByIdentity.find (*identity) : inputsByIdentity.end();
        return byIdentity != inputsByIdentity.end() ? &byIdentity->second : nullptr;
    };

    for (const auto& job : options.jobs)
    {
        const auto outputs = outputsOf (options, job);
        for (auto output = outputs.begin(); output != outputs.end(); ++output)
        {
            if (const auto status = statusOf (output->name); status && !S_ISREG (status->st_mode) && !S_ISDIR (status->st_mode))
                throw RenderError (output->name + ": is a device, a pipe or a socket, not a file; choose a file to write");
            if (const auto* input = inputAt (output->name))
                throw RenderError (output->name + ": is the " + input->role + " file " + input->name + "; choose another file to write");
            for (auto other = outputs.begin(); other != output; ++other)
                if (sameFile (output->name, other->name))
                    throw RenderError (output->name + ": is the " + other->role + " file too; choose another file for " + output->role);
        }
    }
}

RenderSummary render (const RenderOptions& options, const RenderJob& job, RenderProgress& progress)
{
    RenderSummary summary;
    summary.job = job;
    if (job.output == "-" && standardStreamWasClosed (STDOUT_FILENO))
        throw RenderError ("-: stdout is closed, so the stream has nowhere to go");
    const auto input = openInput (job.input, summary.warnings);
    const auto& reader = input.reader;
    const auto format = outputFormat (options, job.output);
    checkOutputLocations (options, job);

    const auto sampleRate = reader->sampleRate;
    // A mono input read into two channels comes in on both (the framework's reader copies it).
    const auto numChannels = options.channels.value_or ((int) reader->numChannels);
    if (numChannels < (int) reader->numChannels)
        throw RenderError (job.input + ": is stereo; --channels 1 would need a downmix, which vantor-render leaves to the caller");
    const auto inputLength = input.length;
    // No block runs but the render's own, so the lock guards nothing else.
    const juce::CriticalSection blockLock;
    // Renders repeat: the default seed, unless a state or --seed gives another.
    Session session (blockLock, Xorshift32::kSeed);
    PlainParameterStore parameters;
    if (options.stateFile.isNotEmpty())
        applyStateFile (options.stateFile, session, parameters);
    if (options.preset.isNotEmpty())
        applyPreset (options.preset, parameters);
    for (const auto& setting : options.settings)
        parameters.setPlainValue (setting.control, setting.plainValue, false);
    if (options.seed)
        session.setSeed (*options.seed);
    if (options.keepTape)
        session.setKeepsTapeWithSession (true);
    // A state that keeps the tape keeps it as the render leaves it, so it is
    // taken after the render; any other is known already.
    const auto stateKeepsTape = session.keepsTapeWithSession();
    juce::MemoryBlock resultingState;
    if (!stateKeepsTape)
        resultingState = writeStateDocument (session.captureState (parameters));

    applyAutomation (options.automation, parameters, 0, sampleRate);
    for (const auto& info : kParameterTable)
        summary.parametersAtStart.push_back ({ info.id, indexOf (info.param), parameters.plainValue (indexOf (info.param)) });

    summary.sampleRate = sampleRate;
    summary.outputSampleRate = options.rate.value_or (sampleRate);
    summary.numChannels = numChannels;
    const auto tailLimit = std::llround ((options.tailSilenceDb ? options.tailMaxSeconds : options.tailSeconds) * sampleRate);
    auto totalLength = inputLength + tailLimit;
    summary.frames = totalLength;
    summary.tailFrames = tailLimit;
    summary.tailEnd = options.tailSilenceDb ? TailEnd::limit : TailEnd::fixed;
    auto syncedWithoutTempo = !options.bpm && loopIsSynced (parameters);
    const auto warnOfTheAssumedTempo = [&]
    {
        if (syncedWithoutTempo)
            summary.warnings.add (job.output + ": the loop is synced but no --bpm was given, so it follows " +
                                  juce::String (Session::kDefaultBpm) + " bpm");
    };
    // The tape's file is checked as the input is, so a dry run finds what the render would.
    if (options.loadTapeFile.isNotEmpty())
        if (const auto error = checkTapeFile (resolve (options.loadTapeFile)); error.isNotEmpty())
            throw RenderError ("--load-tape " + resolve (options.loadTapeFile).getFileName() + " " + error);
    if (options.dryRun)
    {
        warnOfTheAssumedTempo();
        return summary;
    }

    SwitchPresses healPresses (SessionSwitch::heal, options.automation.healTimes, options, sampleRate);
    SwitchPresses clearPresses (SessionSwitch::clearLoop, options.automation.clearTimes, options, sampleRate);

    std::optional<PendingFile> pendingOutput;
    std::unique_ptr<juce::OutputStream> stream;
    if (job.output == "-")
        stream = std::make_unique<StdoutWavStream>();
    else
        stream = pendingOutput.emplace (resolve (job.output), job.output).createStream();
    auto writer = openWriter (options, job.output, *format, std::move (stream), options.rate.value_or (sampleRate), numChannels,
                              options.keepMetadata ? tagsOf (job.input, *reader) : juce::StringPairArray());

    // Every file's place is taken now, so a place a file cannot go fails the
    // render before it starts rather than after it; a state known already is
    // written at once.
    std::optional<PendingFile> pendingState, pendingTape;
    if (options.saveStateFile.isNotEmpty() && options.saveStateFile != "-")
    {
        pendingState.emplace (resolve (options.saveStateFile), options.saveStateFile);
        if (!stateKeepsTape)
            pendingState->createStream()->write (resultingState.getData(), resultingState.getSize());
    }
    if (options.saveTapeFile.isNotEmpty())
        pendingTape.emplace (resolve (options.saveTapeFile), options.saveTapeFile);

    std::optional<TailWatch> tailWatch;
    if (options.tailSilenceDb)
        tailWatch.emplace (*options.tailSilenceDb, sampleRate, inputLength, totalLength);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    progress.total = totalLength;

    // Offline: the tape's pages are mapped as the render first reaches them.
    constexpr auto kOffline = true;
    Session::BlockInput firstGuess;
    readControls (parameters, firstGuess);
    session.prepare (sampleRate, kOffline, firstGuess);
    // A render plays from its first sample at the levels asked for, as a
    // restarted plug-in does; a fade-in would blunt an attack at the start.
    session.restart (blockInputAt (parameters, options, 0));
    // After the restart, which would erase it.
    if (options.loadTapeFile.isNotEmpty())
        if (const auto error = session.loadTapeFromFile (resolve (options.loadTapeFile)); error.isNotEmpty())
            throw RenderError ("--load-tape " + error);

    // Seeded as the session is, so one seed reproduces the whole file.
    OutputSamples samples (*writer, ditherFor (options), session.getSeed(), sampleRate);
    OverlappedIo io (*reader, inputLength, samples, numChannels, options.blockSize, totalLength, progress.done, job.input + ": read error",
                     job.output + ": write error (" + (job.output == "-" ? "was the pipe closed?)" : "is the disk full?)"));
    for (juce::int64 block = 0, processed = 0; processed < totalLength;)
    {
        const auto chunk = io.next();
        summary.nonFiniteSamples += chunk.nonFiniteSamples;
        auto keptInChunk = chunk.length;
        for (int offset = 0; offset < keptInChunk; offset += options.blockSize, ++block)
        {
            const auto start = chunk.start + offset;
            const auto length = std::min (options.blockSize, chunk.length - offset);
            juce::AudioBuffer<float> buffer (chunk.audio.getArrayOfWritePointers(), numChannels, offset, length);

            applyAutomation (options.automation, parameters, start, sampleRate);
            healPresses.beforeBlock (parameters, block);
            clearPresses.beforeBlock (parameters, block);
            {
                const juce::ScopedNoDenormals noDenormals;
                session.process (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, length,
                                 blockInputAt (parameters, options, start));
            }
            syncedWithoutTempo = syncedWithoutTempo || (!options.bpm && loopIsSynced (parameters));

            if (tailWatch)
            {
                tailWatch->watch (buffer, start, std::min (session.loopMilliseconds() * 0.001, TapeLoop::kMaxLoopSeconds));
                if (const auto& end = tailWatch->end())
                {
                    tailWatch->fadeOut (buffer, start);
                    totalLength = end->frame;
                    summary.tailEnd = end->reason;
                    summary.tailFadeFrames = end->fadeFrames;
                    keptInChunk = (int) std::min<juce::int64> (keptInChunk, totalLength - chunk.start);
                }
            }
            measureLevels (buffer, std::min (length, keptInChunk - offset), summary);
        }
        io.handBack (keptInChunk);
        processed = chunk.start + keptInChunk;
    }
    io.finish();
    if (!samples.finish())
        throw RenderError (job.output + ": write error (" + (job.output == "-" ? "was the pipe closed?)" : "is the disk full?)"));

    if (pendingTape)
        if (const auto error = writeTapeAsWav (session.captureTape(), sampleRate, pendingTape->createStream()); error.isNotEmpty())
            throw RenderError ("--save-tape " + options.saveTapeFile + ": " + error);
    if (stateKeepsTape)
    {
        resultingState = writeStateDocument (session.captureState (parameters));
        if (pendingState)
            pendingState->createStream()->write (resultingState.getData(), resultingState.getSize());
    }
    writer.reset(); // completes the file's header

    if (pendingOutput)
        pendingOutput->commit (options.overwrite);
    if (pendingState)
        pendingState->commit (options.overwrite);
    if (pendingTape)
        pendingTape->commit (options.overwrite);
    if (options.saveStateFile == "-")
        if (const auto error = writeToStdout (resultingState.getData(), resultingState.getSize()); error != 0)
            throw RenderError (stdoutWriteError (error));

    warnOfTheAssumedTempo();
    if (summary.nonFiniteSamples > 0)
        summary.warnings.add (job.input + ": " + juce::String (summary.nonFiniteSamples) +
                              " samples are NaN or infinite; they were rendered as silence");
    summary.frames = totalLength;
    summary.tailFrames = totalLength - inputLength;
    summary.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    summary.rendered = true;
    return summary;
}
} // namespace vt::render
