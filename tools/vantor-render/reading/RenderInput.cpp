#include "RenderInput.h"

#include "Paths.h"
#include "SoundFileChunks.h"
#include "SoundFileReader.h"
#include "StandardStreams.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vt::render
{
namespace
{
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
    juce::uint32 bytesPerFrame = 0; // the format chunk's block align, which sox's mark of an unknown length is rounded to
    for (auto position = kRiffHeaderBytes; in.fillTo (position + kChunkHeaderBytes);)
    {
        constexpr juce::int64 kBlockAlignAt = kChunkHeaderBytes + 12, kBlockAlignBytes = 2;
        if (std::string_view (in.data() + position, 4) == "fmt " && in.fillTo (position + kBlockAlignAt + kBlockAlignBytes))
            bytesPerFrame = juce::ByteOrder::littleEndianShort (in.data() + position + kBlockAlignAt);
        const auto* chunk = in.data() + position;
        const auto size = juce::ByteOrder::littleEndianInt (chunk + 4);
        if (std::string_view (chunk, 4) == "data")
        {
            lengthStated = form == "RIFF" && !marksUnknownLength (size, bytesPerFrame);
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

Input openInput (const juce::String& name, juce::StringArray& warnings)
{
    auto lengthStated = true;
    SoundFile sound;
    if (name == "-")
    {
        auto [stream, stated] = readWavStreamFromStdin();
        lengthStated = stated;
        sound = openSoundStream (std::move (stream));
    }
    else
        sound = openSoundFile (resolve (name));
    if (!sound.ok())
        throw RenderError (name + ": " + sound.problem);

    Input input;
    input.reader = std::move (sound.reader);
    const auto& reader = input.reader;
    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw RenderError (name + ": has " + juce::String (reader->numChannels) + " channels; only mono and stereo files can be rendered");
    if (!(reader->sampleRate >= kMinSampleRate && reader->sampleRate <= kMaxSampleRate))
        throw RenderError (name + ": its sample rate of " + juce::String (reader->sampleRate) + " Hz is outside the supported " +
                           juce::String (kMinSampleRate) + " to " + juce::String (kMaxSampleRate) + " Hz");

    input.length = reader->lengthInSamples;
    // A stream's header often cannot know its length and marks it unknown;
    // only a file's or a stated length's short end is news.
    if (input.length < sound.claimedFrames && lengthStated && sound.lengthStated)
        warnings.add (name + (name == "-" ? ": the stream" : ": the file") + " ends after " + juce::String (input.length) + " of the " +
                      juce::String (sound.claimedFrames) + " sample frames its header claims; rendering what it holds");
    return input;
}

void applyStateFile (const juce::String& name, Session& session, ParameterStore& parameters)
{
    const auto read = readBoundedFile (resolve (name), kMaxStateFileBytes);
    if (!read.ok())
        throw RenderError (read.error);
    auto state = readStateDocument (read.bytes.getData(), read.bytes.getSize());
    if (!state)
        throw RenderError (name + ": not a saved Vantor state");
    session.restoreState (std::move (*state), parameters);
}

std::optional<size_t> findPreset (PresetManager& presets, const juce::String& name)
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

void applyPreset (const juce::String& nameOrFile, ParameterStore& parameters)
{
    PresetManager presets (parameters);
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
    setParameters (parameters, *values, false);
}
} // namespace vt::render
