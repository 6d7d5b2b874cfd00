#include "Renderer.h"

#include "BlockSchedule.h"
#include "PendingFile.h"
#include "PluginProcessor.h"
#include "RenderInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace vt::render
{
namespace
{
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

// Percentage, elapsed and remaining time on one rewritten line of a terminal.
class ProgressLine
{
public:
    explicit ProgressLine (bool wanted) : enabled (wanted && isatty (STDERR_FILENO) != 0) {}

    void update (juce::int64 done, juce::int64 total, double elapsedSeconds)
    {
        if (!enabled || done == 0 || elapsedSeconds - lastShown < 0.25)
            return;
        lastShown = elapsedSeconds;
        const auto remaining = elapsedSeconds * (double) (total - done) / (double) done;
        std::fprintf (stderr, "\r%3d%%  elapsed %s  remaining %s ", (int) (100 * done / total), clock (elapsedSeconds).toRawUTF8(),
                      clock (remaining).toRawUTF8());
        std::fflush (stderr);
        shown = true;
    }

    ~ProgressLine()
    {
        if (shown)
            std::fprintf (stderr, "\r%40s\r", "");
    }

private:
    static juce::String clock (double seconds)
    {
        const auto whole = juce::roundToInt (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    bool enabled, shown = false;
    double lastShown = 0.0; // the first estimate after a quarter second is a useful one
};

std::unique_ptr<juce::AudioFormat> outputFormat (const RenderOptions& options)
{
    const auto file = resolve (options.output);
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        throw RenderError (options.output + ": unknown output format; name it .wav, .aif, .aiff or .flac");

    if (!format->getPossibleBitDepths().contains (options.bits))
        throw RenderError (options.output + ": " + format->getFormatName() + " cannot hold " + juce::String (options.bits) +
                           "-bit samples; use --bits 16 or 24, or a .wav file for 32-bit float");
    return format;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return a.exists() && b.exists() &&
           std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// What the tool writes (OUTPUT and the state file) is never an input and never
// replaces a file unless --overwrite says so.
void checkWritableTarget (const juce::String& name, const RenderOptions& options)
{
    const auto target = resolve (name);
    if (sameFile (target, resolve (options.input)))
        throw RenderError (name + ": is the INPUT file; choose another file to write");
    if (target.isDirectory())
        throw RenderError (name + ": is a folder");
    if (target.exists() && !options.overwrite)
        throw RenderError (name + ": already exists (use --overwrite to replace it)");
    if (!target.getParentDirectory().isDirectory())
        throw RenderError (name + ": cannot write there, " + target.getParentDirectory().getFullPathName() + " is not an existing folder");
}

void checkOutputLocations (const RenderOptions& options)
{
    checkWritableTarget (options.output, options);
    if (options.saveStateFile.isNotEmpty())
    {
        if (resolve (options.saveStateFile) == resolve (options.output))
            throw RenderError (options.saveStateFile + ": is the OUTPUT file; choose another file for the state");
        checkWritableTarget (options.saveStateFile, options);
    }
}

// What a host's automation does: the plain value, normalised, through the parameter.
void applySettings (const std::vector<ParameterSetting>& settings, VantorProcessor& processor)
{
    for (const auto& setting : settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plainValue));
    }
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (const RenderOptions& options, juce::AudioFormat& format, PendingFile& file,
                                                     double sampleRate, int numChannels)
{
    auto stream = file.createStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bits, {}, 0));
    if (writer == nullptr)
        throw RenderError (options.output + ": cannot write " + format.getFormatName() + " at " + juce::String (sampleRate) + " Hz");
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
} // namespace

RenderSummary render (const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    RenderSummary summary;
    const auto input = openInput (formats, options.input, summary.warnings);
    const auto& reader = input.reader;
    const auto format = outputFormat (options);
    checkOutputLocations (options);

    const auto sampleRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    const auto inputLength = input.length;
    const auto totalLength = inputLength + std::llround (options.tailSeconds * sampleRate);
    FixedTempoPlayHead playHead (options.bpm.value_or (120.0), sampleRate);

    VantorProcessor processor;
    if (options.stateFile.isNotEmpty())
        applyStateFile (options.stateFile, processor);
    if (options.preset.isNotEmpty())
        applyPreset (options.preset, processor);
    applySettings (options.settings, processor);
    juce::MemoryBlock resultingState;
    processor.getStateInformation (resultingState);

    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    if (!processor.setBusesLayout ({ { channelSet }, { channelSet } }))
        throw RenderError (options.input + ": the processor does not accept " + channelSet.getDescription() + " audio");
    if (options.bpm)
        processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);

    const auto healBlocks = requestBlocks (options.healTimes, sampleRate, options.blockSize);
    const auto clearBlocks = requestBlocks (options.clearTimes, sampleRate, options.blockSize);

    PendingFile pendingOutput (resolve (options.output), options.output);
    auto writer = openWriter (options, *format, pendingOutput, sampleRate, numChannels);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto elapsedSeconds = [started] { return (juce::Time::getMillisecondCounterHiRes() - started) * 0.001; };
    ProgressLine progress (!options.quiet);

    processor.prepareToPlay (sampleRate, options.blockSize);

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 start = 0, block = 0; start < totalLength; start += options.blockSize, ++block)
    {
        const auto length = (int) std::min<juce::int64> (options.blockSize, totalLength - start);
        const auto fromInput = (int) std::clamp<juce::int64> (inputLength - start, 0, length);
        buffer.setSize (numChannels, length, false, false, true);
        buffer.clear();
        if (fromInput > 0 && !reader->read (&buffer, 0, fromInput, start, true, true))
            throw RenderError (options.input + ": read error");

        if (contains (healBlocks, block))
            processor.healRequested = true;
        if (contains (clearBlocks, block))
            processor.clearRequested = true;
        playHead.moveTo (start);

        processor.processBlock (buffer, midi);

        if (!writer->writeFromAudioSampleBuffer (buffer, 0, length))
            throw RenderError (options.output + ": write error (is the disk full?)");
        progress.update (start + length, totalLength, elapsedSeconds());
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    writer.reset(); // completes the file's header

    std::optional<PendingFile> pendingState;
    if (options.saveStateFile.isNotEmpty())
    {
        pendingState.emplace (resolve (options.saveStateFile), options.saveStateFile);
        pendingState->createStream()->write (resultingState.getData(), resultingState.getSize());
    }
    pendingOutput.commit (options.overwrite);
    if (pendingState)
        pendingState->commit (options.overwrite);

    summary.audioSeconds = (double) totalLength / sampleRate;
    summary.wallSeconds = elapsedSeconds();
    return summary;
}
} // namespace vt::render
