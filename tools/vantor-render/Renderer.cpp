#include "Renderer.h"

#include "BlockSchedule.h"
#include "PendingFile.h"
#include "PluginProcessor.h"
#include "StateBlob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::render
{
namespace
{
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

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

// Files the tool reads are regular files: a FIFO or a device would block or never end.
juce::File existingRegularFile (const juce::String& name, const juce::String& aKindOfFile)
{
    const auto file = resolve (name);
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        throw RenderError (name + ": no such file");
    if (S_ISDIR (info.st_mode))
        throw RenderError (name + ": is a folder, not " + aKindOfFile);
    if (!S_ISREG (info.st_mode))
        throw RenderError (name + ": not " + aKindOfFile + " but a pipe, device or socket; give a regular file");
    return file;
}

// Passes reads through and notes any that come back short, which is how a file
// that ends before its header says it does shows itself.
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> streamToWatch) : source (std::move (streamToWatch)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }
    int read (void* destination, int bytes) override
    {
        const auto got = source->read (destination, bytes);
        shortReadSeen = shortReadSeen || got < bytes;
        return got;
    }

    bool shortReadSeen = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

// The number of sample frames a WAV or AIFF file really holds. Their readers
// read exactly the frames asked for and pad what the file lacks with silence,
// so a short read of one frame marks it as missing; frames are present up to
// some point, so a binary search finds it in a few dozen reads.
juce::int64 framesPresent (juce::AudioFormatReader& reader, ShortReadWatch& watch)
{
    juce::AudioBuffer<float> frame ((int) reader.numChannels, 1);
    const auto present = [&] (juce::int64 index)
    {
        watch.shortReadSeen = false;
        reader.read (&frame, 0, 1, index, true, true);
        return !watch.shortReadSeen;
    };

    if (reader.lengthInSamples == 0 || present (reader.lengthInSamples - 1))
        return reader.lengthInSamples;
    juce::int64 low = 0, high = reader.lengthInSamples - 1; // frames before low are present, frame high is not
    while (low < high)
        if (const auto middle = low + (high - low) / 2; present (middle))
            low = middle + 1;
        else
            high = middle;
    return low;
}

// The rates the processor is built for; a header beyond them is damaged or
// asks for buffers larger than any machine holds.
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 768000.0;

struct Input
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0; // what the file holds, which may be less than its header claims
};

Input openInput (juce::AudioFormatManager& formats, const juce::String& name, juce::StringArray& warnings)
{
    const auto file = existingRegularFile (name, "an audio file");
    auto watchOwner = std::make_unique<ShortReadWatch> (std::make_unique<juce::FileInputStream> (file));
    auto& watch = *watchOwner;

    Input input;
    input.reader.reset (formats.createReaderFor (std::move (watchOwner)));
    auto& reader = input.reader;
    if (reader == nullptr)
        throw RenderError (name + ": not a readable WAV, AIFF or FLAC file");
    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw RenderError (name + ": has " + juce::String (reader->numChannels) + " channels; only mono and stereo files can be rendered");
    if (!(reader->sampleRate >= kMinSampleRate && reader->sampleRate <= kMaxSampleRate))
        throw RenderError (name + ": its sample rate of " + juce::String (reader->sampleRate) + " Hz is outside the supported " +
                           juce::String (kMinSampleRate) + " to " + juce::String (kMaxSampleRate) + " Hz");

    input.length = reader->lengthInSamples;
    if (reader->getFormatName() != "FLAC file")
        input.length = framesPresent (*reader, watch);
    if (input.length < reader->lengthInSamples)
        warnings.add (name + ": the file ends after " + juce::String (input.length) + " of the " + juce::String (reader->lengthInSamples) +
                      " sample frames its header claims; rendering what it holds");
    return input;
}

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

// A saved state is about a kilobyte. The bound leaves room for far larger ones
// and refuses a runaway file before reading it.
constexpr juce::int64 kMaxStateFileBytes = 1 << 20;

void applyStateFile (const juce::String& name, juce::AudioProcessor& processor)
{
    const auto file = existingRegularFile (name, "a state file");
    if (file.getSize() > kMaxStateFileBytes)
        throw RenderError (name + ": larger than " + juce::String (kMaxStateFileBytes / 1024) + " KiB, so not a saved Vantor state");
    juce::MemoryBlock blob;
    if (!file.loadFileAsData (blob))
        throw RenderError (name + ": cannot read the state file");
    if (vt::parseStateBlob (blob.getData(), (int) blob.getSize()) == nullptr)
        throw RenderError (name + ": not a saved Vantor state");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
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
