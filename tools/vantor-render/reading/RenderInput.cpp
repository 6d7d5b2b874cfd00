#include "RenderInput.h"

#include "Paths.h"
#include "PluginProcessor.h"
#include "SoundFileChunks.h"
#include "StandardStreams.h"
#include "StateBlob.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::render
{
namespace
{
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

// The number of sample frames a FLAC file's audio frames hold, found by
// decoding it once with libFLAC. Its header may claim up to 2^36 frames
// whatever the file holds, and the reader pads what is missing with silence.
juce::int64 flacFramesPresent (const juce::File& file)
{
    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                 &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        throw std::bad_alloc();

    juce::int64 frames = 0;
    const auto countFrames = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* total)
    {
        *static_cast<juce::int64*> (total) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // A damaged frame is skipped, as the reader skips it.
    const auto ignoreError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), countFrames, nullptr, ignoreError, &frames) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return frames;
}

const juce::String kStdinClosed = "-: stdin is closed, so there is nothing to read";

// Stdin read into memory as far as asked, never beyond a bound. It grows by
// doubling once full, so a long stream costs few reallocations and never
// takes much more room than it holds: growing towards the bound instead had
// a stream of a few megabytes take 4 GiB of address space.
class StdinReader
{
public:
    explicit StdinReader (juce::int64 maxBytesToHold) : maxBytes (maxBytesToHold) {}

    // Reads until `size` bytes are held or stdin ends (or the bound is
    // reached); whether `size` bytes are held. Throws RenderError for a read error.
    bool fillTo (juce::int64 size)
    {
        const auto target = std::min (size, maxBytes);
        while (held < target && !ended)
        {
            if (held == (juce::int64) bytes.getSize())
                bytes.setSize ((size_t) std::min (target, std::max (held + kReadBytes, 2 * held)));
            const auto got = ::read (STDIN_FILENO, static_cast<char*> (bytes.getData()) + held,
                                     (size_t) std::min<juce::int64> ((juce::int64) bytes.getSize() - held, kReadBytes));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw RenderError ("-: cannot read stdin (" + juce::String (std::strerror (errno)) + ")");
            ended = got == 0;
            held += got;
        }
        return held >= size;
    }

    juce::int64 size() const noexcept { return held; }
    const char* data() const noexcept { return static_cast<const char*> (bytes.getData()); }

    juce::MemoryBlock take()
    {
        bytes.setSize ((size_t) held);
        return std::move (bytes);
    }

private:
    static constexpr juce::int64 kReadBytes = 1 << 16;
    const juce::int64 maxBytes;
    juce::MemoryBlock bytes;
    juce::int64 held = 0;
    bool ended = false;
};

// A memory stream over bytes it owns, taken without a copy: a stream from stdin may be gigabytes.
struct HeldBytes
{
    juce::MemoryBlock bytes;
};
class OwningMemoryStream : private HeldBytes, public juce::MemoryInputStream
{
public:
    explicit OwningMemoryStream (juce::MemoryBlock&& bytesToOwn)
        : HeldBytes{ std::move (bytesToOwn) }, juce::MemoryInputStream (bytes.getData(), bytes.getSize(), false)
    {
    }
};

constexpr juce::uint32 kUnknownLength = 0xFFFFFFFF;
constexpr juce::uint32 kSoxUnknownLength = 0x7FFFF000; // what sox writes when it cannot know

struct OpenedStream
{
    std::unique_ptr<juce::InputStream> stream;
    bool lengthStated = true; // false for a stream whose header marks its length unknown
};

// A WAV stream from stdin. Its first bytes must say RIFF (or RF64) and WAVE:
// anything else is refused before reading on, as an endless stream of
// something else would otherwise be held whole first. It is read up to the
// end its data chunk states, or to the end of the stream when the length is
// marked unknown, and never beyond kMaxStdinStreamBytes.
OpenedStream readWavStreamFromStdin()
{
    if (standardStreamWasClosed (STDIN_FILENO))
        throw RenderError (kStdinClosed);
    StdinReader in (kMaxStdinStreamBytes + 1);
    constexpr juce::int64 kRiffHeaderBytes = 12, kChunkHeaderBytes = 8;
    const auto headerHeld = in.fillTo (kRiffHeaderBytes);
    // Copied, not viewed: the bytes move whenever the reader grows.
    const auto form = headerHeld ? std::string (in.data(), 4) : std::string();
    if (!headerHeld || (form != "RIFF" && form != "RF64") || std::string_view (in.data() + 8, 4) != "WAVE")
        throw RenderError ("-: not a WAV stream; a stream on stdin must be WAV");

    auto lengthStated = false;
    for (auto position = kRiffHeaderBytes; in.fillTo (position + kChunkHeaderBytes);)
    {
        const auto* chunk = in.data() + position;
        const auto size = juce::ByteOrder::littleEndianInt (chunk + 4);
        if (std::string_view (chunk, 4) == "data")
        {
            lengthStated = form == "RIFF" && size != kUnknownLength && size != kSoxUnknownLength;
            in.fillTo (lengthStated ? position + kChunkHeaderBytes + size : kMaxStdinStreamBytes + 1);
            break;
        }
        position += kChunkHeaderBytes + size + (size & 1);
    }
    if (in.size() > kMaxStdinStreamBytes)
        throw RenderError ("-: the stream on stdin goes on beyond " + juce::String (kMaxStdinStreamBytes >> 30) +
                           " GiB; render audio this long from a file");
    return { std::make_unique<OwningMemoryStream> (in.take()), lengthStated };
}

OpenedStream openStream (const juce::String& name)
{
    if (name == "-")
        return readWavStreamFromStdin();
    auto stream = std::make_unique<juce::FileInputStream> (existingRegularFile (name, "an audio file"));
    if (!stream->openedOk())
        throw RenderError (name + ": cannot open it (" + stream->getStatus().getErrorMessage() + ")");
    return { std::move (stream) };
}
} // namespace

FileRead readBoundedStdin (juce::int64 maxBytes)
{
    if (standardStreamWasClosed (STDIN_FILENO))
        return { {}, kStdinClosed };
    StdinReader in (maxBytes + 1);
    if (in.fillTo (maxBytes + 1))
        return { {}, "-: stdin holds more than " + juce::String (maxBytes >> 20) + " MiB" };
    return { in.take(), {} };
}

Input openInput (juce::AudioFormatManager& formats, const juce::String& name, juce::StringArray& warnings)
{
    auto [stream, lengthStated] = openStream (name);
    if (const auto chunk = chunkBeyondTheStream (*stream); chunk.isNotEmpty())
        throw RenderError (name + ": " + chunk);
    if (!stream->setPosition (0))
        throw RenderError (name + ": cannot read it again from the start");
    auto watchOwner = std::make_unique<ShortReadWatch> (std::move (stream));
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
    if (!isReadableSampleWidth (reader->bitsPerSample))
        throw RenderError (name + ": its header claims samples of " + juce::String (reader->bitsPerSample) + " bits; only " +
                           juce::String (kNarrowestSampleBits) + " to " + juce::String (kWidestSampleBits) + "-bit samples can be read");

    const auto isFlac = reader->getFormatName() == "FLAC file";
    if (isFlac && name == "-")
        throw RenderError ("-: a stream on stdin must be WAV");
    input.length = isFlac ? std::min (reader->lengthInSamples, flacFramesPresent (resolve (name))) : framesPresent (*reader, watch);
    // A stream's header often cannot know its length and marks it unknown;
    // only a file's or a stated length's short end is news.
    if (input.length < reader->lengthInSamples && lengthStated)
        warnings.add (name + (name == "-" ? ": the stream" : ": the file") + " ends after " + juce::String (input.length) + " of the " +
                      juce::String (reader->lengthInSamples) + " sample frames its header claims; rendering what it holds");
    return input;
}

void applyStateFile (const juce::String& name, juce::AudioProcessor& processor)
{
    const auto read = readBoundedFile (resolve (name), kMaxStateFileBytes);
    if (!read.ok())
        throw RenderError (read.error);
    const auto& blob = read.bytes;
    if (vt::parseStateBlob (blob.getData(), (int) blob.getSize()) == nullptr)
        throw RenderError (name + ": not a saved Vantor state");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

std::optional<size_t> findPreset (const PresetManager& presets, const juce::String& name)
{
    if (name.startsWith (kUserPresetPrefix))
    {
        const auto userName = name.fromFirstOccurrenceOf (kUserPresetPrefix, false, false);
        const auto& entries = presets.entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].isFactory && entries[i].readable && entries[i].name == userName)
                return i;
    }
    return presets.findByName (name);
}

void applyPreset (const juce::String& nameOrFile, VantorProcessor& processor)
{
    const auto& presets = processor.getPresetManager();
    std::optional<PresetValues> values;
    if (const auto index = findPreset (presets, nameOrFile))
        values = presets.valuesOf (*index);
    else
    {
        const auto read = readBoundedFile (resolve (nameOrFile), kMaxPresetFileBytes);
        if (!read.ok())
            throw RenderError (read.error);
        const auto preset = parsePresetFile (read.bytes);
        if (!preset)
            throw RenderError (nameOrFile + ": not a readable Vantor preset");
        values = preset->values;
    }
    setParameters (processor.apvts, *values, false);
}
} // namespace vt::render
