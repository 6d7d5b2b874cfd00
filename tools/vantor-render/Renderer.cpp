#include "Renderer.h"

#include "BlockSchedule.h"
#include "Errors.h"
#include "FloatWavHeaderStream.h"
#include "OverlappedIo.h"
#include "Paths.h"
#include "PendingFile.h"
#include "PluginProcessor.h"
#include "RenderInput.h"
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
// A host without a play head leaves the processor at its own default tempo;
// the play head, when asked for, reports the same unless --bpm says otherwise.
constexpr double kTempoWithoutPlayHead = 120.0;

// --bits for 32-bit float samples.
constexpr int kFloatBits = 32;

// A host transport that plays from the start at one fixed tempo in 4/4.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double bpmToReport, double sampleRateToUse) : bpm (bpmToReport), sampleRate (sampleRateToUse) {}

    void moveTo (juce::int64 sample) { position = sample; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto seconds = (double) position / sampleRate;
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature{});
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * bpm / 60.0);
        return info;
    }

private:
    double bpm, sampleRate;
    juce::int64 position = 0;
};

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
    else
        throw RenderError (output + ": unknown output format; name it .wav, .aif, .aiff or .flac");

    if (!format->getPossibleBitDepths().contains (options.bits))
        throw RenderError (output + ": " + format->getFormatName() + " cannot hold " + juce::String (options.bits) +
                           "-bit samples; use --bits 16 or 24, or a .wav file for 32-bit float");
    return format;
}

// An existing file's device and inode: the same file under any name, through links too.
std::optional<std::pair<dev_t, ino_t>> identityOf (const juce::String& name)
{
    struct stat info;
    if (::stat (resolve (name).getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return std::make_pair (info.st_dev, info.st_ino);
}

// What the tool writes never replaces a file unless --overwrite says so.
void checkWritableTarget (const juce::String& name, const RenderOptions& options)
{
    const auto target = resolve (name);
    if (target.isDirectory())
        throw RenderError (name + ": is a folder");
    if (target.exists() && !options.overwrite)
        throw RenderError (name + ": already exists (use --overwrite to replace it)");
    // A dry run makes no batch folder, which the render would make.
    const auto folderMadeByTheRender = options.dryRun && options.outDir.isNotEmpty() && !target.getParentDirectory().exists() &&
                                       target.getParentDirectory() == resolve (options.outDir);
    if (!target.getParentDirectory().isDirectory() && !folderMadeByTheRender)
        throw RenderError (name + ": cannot write there, " + target.getParentDirectory().getFullPathName() + " is not an existing folder");
}

void checkOutputLocations (const RenderOptions& options, const RenderJob& job)
{
    if (job.output != "-")
        checkWritableTarget (job.output, options);
    if (options.saveStateFile.isNotEmpty() && options.saveStateFile != "-")
    {
        if (resolve (options.saveStateFile) == resolve (job.output))
            throw RenderError (options.saveStateFile + ": is the OUTPUT file; choose another file for the state");
        checkWritableTarget (options.saveStateFile, options);
    }
    if (options.saveTapeFile.isNotEmpty())
    {
        const auto tape = resolve (options.saveTapeFile);
        if (tape == resolve (job.output) || (options.saveStateFile.isNotEmpty() && tape == resolve (options.saveStateFile)))
            throw RenderError (options.saveTapeFile + ": is the OUTPUT or the --save-state file; choose another file for the tape");
        checkWritableTarget (options.saveTapeFile, options);
    }
}

// What a host's automation does: the plain value, normalised, through the parameter.
void setPlainValue (VantorProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void applyAutomation (const Automation& automation, VantorProcessor& processor, juce::int64 blockStart, double sampleRate)
{
    for (const auto& course : automation.parameters)
        setPlainValue (processor, course.id, course.valueAt (blockStart, sampleRate));
}

// A press of Heal or Clear Loop is what a host records: the switch on for the
// press's block and off after it, unless a course of its own holds it on.
void pressSwitch (VantorProcessor& processor, const Automation& automation, SessionSwitch which, bool pressed)
{
    const juce::String id = infoOf (which).id;
    const auto hasCourse = std::any_of (automation.parameters.begin(), automation.parameters.end(),
                                        [&id] (const ParameterAutomation& course) { return course.id == id; });
    if (pressed || !hasCourse)
        setPlainValue (processor, id, pressed ? 1.0f : 0.0f);
}

float plainValueOf (const VantorProcessor& processor, Param param)
{
    return processor.apvts.getRawParameterValue (infoOf (param).id)->load();
}

// The writer for a file, through its pending temporary file, or for stdout.
std::unique_ptr<juce::AudioFormatWriter> openWriter (const RenderOptions& options, const juce::String& output, juce::AudioFormat& format,
                                                     std::unique_ptr<juce::OutputStream> stream, double sampleRate, int numChannels)
{
    // Float samples need a longer format header than the framework writes.
    if (options.bits == kFloatBits && dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        stream = std::make_unique<FloatWavHeaderStream> (std::move (stream));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bits, {}, 0));
    if (writer == nullptr)
        throw RenderError (output + ": cannot write " + format.getFormatName() + " at " + juce::String (sampleRate) + " Hz");
    stream.release(); // now owned by the writer
    return writer;
}

std::vector<juce::int64> requestBlocks (const std::vector<double>& times, double sampleRate, int blockSize)
{
    std::vector<juce::int64> blocks;
    for (const auto time : times)
        blocks.push_back (firstBlockAtOrAfter (time, sampleRate, blockSize));
    return blocks;
}

bool contains (const std::vector<juce::int64>& blocks, juce::int64 block)
{
    return std::find (blocks.begin(), blocks.end(), block) != blocks.end();
}

// Ends an automatic tail, after the input, at whichever comes first: the
// output has stayed below a level for one loop length plus a second (a shorter
// quiet stretch may still be followed by the loop's next pass), or it has
// settled at its own noise floor (hiss, a loop that holds): a loop length of
// it, from the input's end on, was no quieter than the one before.
class TailWatch
{
public:
    TailWatch (float silenceDb, double rate, juce::int64 inputEnd)
        : threshold (juce::Decibels::decibelsToGain (silenceDb, kQuietestSilenceDb - 1.0f)), sampleRate (rate), inputLength (inputEnd)
    {
    }

    struct End
    {
        juce::int64 frame;
        TailEnd reason;
    };

    // Where the output may end within this block, and why, if it may.
    std::optional<End> endWithin (const juce::AudioBuffer<float>& block, juce::int64 blockStart, double loopSeconds)
    {
        const auto quietNeeded = std::llround ((loopSeconds + kMarginSeconds) * sampleRate);
        for (int i = 0; i < block.getNumSamples(); ++i)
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
                return End{ end, TailEnd::silence };
            if (windowStart < inputLength)
                startWindow (inputLength, loopSeconds);
            if (end - windowStart >= windowLength)
            {
                const auto settled = previousWindowEnergy && windowEnergy >= *previousWindowEnergy;
                if (settled)
                    return End{ end, TailEnd::settled };
                previousWindowEnergy = windowEnergy;
                startWindow (end, loopSeconds);
            }
        }
        return std::nullopt;
    }

private:
    static constexpr double kMarginSeconds = 1.0;
    // The shortest stretch compared: shorter loops are measured over several
    // passes, so one pass's wow and noise cannot look like a change of level.
    static constexpr double kShortestWindowSeconds = 0.25;

    void startWindow (juce::int64 start, double loopSeconds)
    {
        windowStart = start;
        windowLength = std::llround (std::max (loopSeconds, kShortestWindowSeconds) * sampleRate);
        windowEnergy = 0.0;
    }

    float threshold;
    double sampleRate;
    juce::int64 inputLength, quietRun = 0;
    juce::int64 windowStart = -1, windowLength = 0;
    double windowEnergy = 0.0;
    std::optional<double> previousWindowEnergy;
};

bool loopIsSynced (const VantorProcessor& processor)
{
    return plainValueOf (processor, Param::loopSync) > 0.5f;
}

// The loop length the parameters ask for now, as long as the tape holds.
double loopSeconds (const VantorProcessor& processor, double bpm)
{
    const auto loopMs = loopIsSynced (processor) ? VantorProcessor::syncedLoopMs ((int) plainValueOf (processor, Param::loopDiv), bpm)
                                                 : (double) plainValueOf (processor, Param::loopTime);
    return std::min (loopMs * 0.001, TapeLoop::kMaxLoopSeconds);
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

void refuseWritingOverInputs (const RenderOptions& options)
{
    std::map<std::pair<dev_t, ino_t>, juce::String> inputs;
    for (const auto& job : options.jobs)
        if (const auto identity = job.input != "-" ? identityOf (job.input) : std::nullopt)
            inputs.emplace (*identity, job.input);

    const auto refuseAnInput = [&inputs] (const juce::String& target)
    {
        if (const auto identity = target != "-" ? identityOf (target) : std::nullopt)
            if (const auto input = inputs.find (*identity); input != inputs.end())
                throw RenderError (target + ": is the INPUT file " + input->second + "; choose another file to write");
    };
    for (const auto& job : options.jobs)
        refuseAnInput (job.output);
    if (options.saveStateFile.isNotEmpty())
        refuseAnInput (options.saveStateFile);
    if (options.saveTapeFile.isNotEmpty())
        refuseAnInput (options.saveTapeFile);
}

RenderSummary render (const RenderOptions& options, const RenderJob& job, RenderProgress& progress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    RenderSummary summary;
    summary.job = job;
    if (job.output == "-" && standardStreamWasClosed (STDOUT_FILENO))
        throw RenderError ("-: stdout is closed, so the stream has nowhere to go");
    const auto input = openInput (formats, job.input, summary.warnings);
    const auto& reader = input.reader;
    const auto format = outputFormat (options, job.output);
    checkOutputLocations (options, job);

    const auto sampleRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    const auto inputLength = input.length;
    const auto bpm = options.bpm.value_or (kTempoWithoutPlayHead);
    FixedTempoPlayHead playHead (bpm, sampleRate);

    VantorProcessor processor;
    if (options.stateFile.isNotEmpty())
        applyStateFile (options.stateFile, processor);
    if (options.preset.isNotEmpty())
        applyPreset (options.preset, processor);
    for (const auto& setting : options.settings)
        setPlainValue (processor, setting.id, setting.plainValue);
    if (options.seed)
        processor.setSeed (*options.seed);
    juce::MemoryBlock resultingState;
    processor.getStateInformation (resultingState);

    applyAutomation (options.automation, processor, 0, sampleRate);
    for (const auto& info : kParameterTable)
        summary.parametersAtStart.push_back ({ info.id, plainValueOf (processor, info.param) });

    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    if (!processor.setBusesLayout ({ { channelSet }, { channelSet } }))
        throw RenderError (job.input + ": the processor does not accept " + channelSet.getDescription() + " audio");

    summary.sampleRate = sampleRate;
    summary.numChannels = numChannels;
    const auto tailLimit = std::llround ((options.tailSilenceDb ? options.tailMaxSeconds : options.tailSeconds) * sampleRate);
    auto totalLength = inputLength + tailLimit;
    summary.frames = totalLength;
    summary.tailFrames = tailLimit;
    summary.tailEnd = options.tailSilenceDb ? TailEnd::limit : TailEnd::fixed;
    auto syncedWithoutTempo = !options.bpm && loopIsSynced (processor);
    const auto warnOfTheAssumedTempo = [&]
    {
        if (syncedWithoutTempo)
            summary.warnings.add (job.output + ": the loop is synced but no --bpm was given, so it follows " +
                                  juce::String (kTempoWithoutPlayHead) + " bpm");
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

    if (options.bpm)
        processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.setNonRealtime (true);

    const auto healBlocks = requestBlocks (options.automation.healTimes, sampleRate, options.blockSize);
    const auto clearBlocks = requestBlocks (options.automation.clearTimes, sampleRate, options.blockSize);

    std::optional<PendingFile> pendingOutput;
    std::unique_ptr<juce::OutputStream> stream;
    if (job.output == "-")
        stream = std::make_unique<StdoutWavStream>();
    else
        stream = pendingOutput.emplace (resolve (job.output), job.output).createStream();
    auto writer = openWriter (options, job.output, *format, std::move (stream), sampleRate, numChannels);

    // The state is known already: written now, a place it cannot go fails the
    // render before it starts rather than after it.
    std::optional<PendingFile> pendingState;
    if (options.saveStateFile.isNotEmpty() && options.saveStateFile != "-")
    {
        pendingState.emplace (resolve (options.saveStateFile), options.saveStateFile);
        pendingState->createStream()->write (resultingState.getData(), resultingState.getSize());
    }

    std::optional<TailWatch> tailWatch;
    if (options.tailSilenceDb)
        tailWatch.emplace (*options.tailSilenceDb, sampleRate, inputLength);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    progress.total = totalLength;

    processor.prepareToPlay (sampleRate, options.blockSize);
    // A render plays from its first sample at the levels asked for, as a
    // restarted plug-in does; a fade-in would blunt an attack at the start.
    processor.restart();
    // After the restart, which would erase it.
    if (options.loadTapeFile.isNotEmpty())
        if (const auto error = processor.loadTapeFromFile (resolve (options.loadTapeFile)); error.isNotEmpty())
            throw RenderError ("--load-tape " + error);

    OverlappedIo io (*reader, inputLength, *writer, numChannels, options.blockSize, totalLength, progress.done, job.input + ": read error",
                     job.output + ": write error (" + (job.output == "-" ? "was the pipe closed?)" : "is the disk full?)"));
    juce::MidiBuffer midi;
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

            applyAutomation (options.automation, processor, start, sampleRate);
            pressSwitch (processor, options.automation, SessionSwitch::heal, contains (healBlocks, block));
            pressSwitch (processor, options.automation, SessionSwitch::clearLoop, contains (clearBlocks, block));
            playHead.moveTo (start);

            processor.processBlock (buffer, midi);
            syncedWithoutTempo = syncedWithoutTempo || (!options.bpm && loopIsSynced (processor));

            auto kept = length;
            if (tailWatch)
                if (const auto end = tailWatch->endWithin (buffer, start, loopSeconds (processor, bpm)))
                {
                    kept = (int) (end->frame - start);
                    totalLength = end->frame;
                    summary.tailEnd = end->reason;
                    keptInChunk = offset + kept;
                }
            measureLevels (buffer, kept, summary);
        }
        io.handBack (keptInChunk);
        processed = chunk.start + keptInChunk;
    }
    io.finish();

    if (options.saveTapeFile.isNotEmpty())
        if (const auto error = processor.saveTapeToFile (resolve (options.saveTapeFile)); error.isNotEmpty())
            throw RenderError ("--save-tape " + error);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    writer.reset(); // completes the file's header

    if (pendingOutput)
        pendingOutput->commit (options.overwrite);
    if (pendingState)
        pendingState->commit (options.overwrite);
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
