#include "SoundFileReader.h"

#include "BoundedFile.h"
#include "SoundFileChunks.h"

#include <FLAC/stream_decoder.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vt
{
namespace
{
enum class Kind
{
    wav,
    aiff,
    flac,
    ogg,
};

// The format's name with its article.
const char* nameOf (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::wav:
            return "a WAV";
        case Kind::aiff:
            return "an AIFF";
        case Kind::flac:
            return "a FLAC";
        case Kind::ogg:
            return "an Ogg Vorbis";
    }
    return "";
}

juce::String notASoundFile()
{
    return "is not a sound file Vantor reads (" + juce::String (kSoundFileFormats) + ")";
}

// The format the first bytes name, if any. A FLAC stream may follow an ID3v2 tag.
std::optional<Kind> kindOf (juce::InputStream& stream)
{
    constexpr int kId3HeaderBytes = 10;
    char head[12] = {};
    if (stream.read (head, 12) != 12)
        return std::nullopt;
    const std::string_view form (head, 4), kind (head + 8, 4);
    if ((form == "RIFF" || form == "RF64") && kind == "WAVE")
        return Kind::wav;
    if (form == "FORM" && (kind == "AIFF" || kind == "AIFC"))
        return Kind::aiff;
    if (form == "fLaC")
        return Kind::flac;
    if (form == "OggS")
        return Kind::ogg;
    if (std::string_view (head, 3) == "ID3")
    {
        // The tag's size: four bytes of seven bits each, then a footer if flagged.
        juce::int64 size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (head[i] & 0x7F);
        const auto footer = (head[5] & 0x10) != 0 ? kId3HeaderBytes : 0;
        char magic[4] = {};
        if (stream.setPosition (kId3HeaderBytes + size + footer) && stream.read (magic, 4) == 4 && std::string_view (magic, 4) == "fLaC")
            return Kind::flac;
    }
    return std::nullopt;
}

// The sample widths the framework's readers decode: its WAV and AIFF readers
// copy 8, 16, 24 and 32-bit samples (floats only at 32) and silently leave any
// other width as silence; FLAC's reader takes every width libFLAC decodes.
bool isDecodedWidth (Kind kind, unsigned int bits, bool floatSamples) noexcept
{
    if (kind == Kind::flac)
        return bits >= FLAC__MIN_BITS_PER_SAMPLE && bits <= FLAC__MAX_BITS_PER_SAMPLE;
    if (floatSamples)
        return bits == 32;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

juce::String undecodedWidth (Kind kind, unsigned int bits, bool floatSamples)
{
    return "has " + juce::String (bits) + "-bit " + (floatSamples ? "float " : "") + "samples, which Vantor does not read; " +
           (kind == Kind::flac ? "FLAC files of 4 to 32 bits are read"
                               : "WAV and AIFF files of 8, 16, 24 or 32-bit samples (float only at 32 bits) are read");
}

// Passes reads through and notes any that come back short, which is how a WAV
// or AIFF file that ends before its header says it does shows itself.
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

// The number of sample frames a WAV or AIFF file really holds, at most
// `upTo`. Their readers read exactly the frames asked for and pad what the
// file lacks with silence, so a short read of one frame marks it as missing;
// frames are present up to some point, so a binary search finds it in a few
// dozen reads.
juce::int64 framesPresent (juce::AudioFormatReader& reader, ShortReadWatch& watch, juce::int64 upTo)
{
    reader.lengthInSamples = upTo;
    juce::AudioBuffer<float> frame ((int) reader.numChannels, 1);
    const auto present = [&] (juce::int64 index)
    {
        watch.shortReadSeen = false;
        reader.read (&frame, 0, 1, index, true, true);
        return !watch.shortReadSeen;
    };

    if (upTo <= 0 || present (upTo - 1))
        return std::max<juce::int64> (upTo, 0);
    juce::int64 low = 0, high = upTo - 1; // frames before low are present, frame high is not
    while (low < high)
        if (const auto middle = low + (high - low) / 2; present (middle))
            low = middle + 1;
        else
            high = middle;
    return low;
}

// The frames of a FLAC stream's audio frames, found by decoding it once with
// libFLAC: its header may claim up to 2^36 frames whatever it holds, or none,
// and the reader pads what is missing with silence. A damaged frame is
// skipped, as the reader skips it. Stops once past `seconds`.
struct FlacCount
{
    juce::int64 frames = 0, claimed = 0; // claimed: STREAMINFO's total, 0 when unknown
};

FlacCount flacFramesPresent (juce::InputStream& stream, double seconds)
{
    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                 &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        throw std::bad_alloc();

    struct Count
    {
        juce::InputStream& stream;
        FlacCount counted;
        double seconds;
    } count{ stream, {}, seconds };
    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* counting)
    {
        const auto got = static_cast<Count*> (counting)->stream.read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
        *bytes = (size_t) std::max (got, 0);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto countFrames = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* counting)
    {
        auto& total = *static_cast<Count*> (counting);
        total.counted.frames += frame->header.blocksize;
        return (double) total.counted.frames > total.seconds * frame->header.sample_rate ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                                                         : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto claimed = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* counting)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<Count*> (counting)->counted.claimed = (juce::int64) metadata->data.stream_info.total_samples;
    };
    const auto ignoreError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (!stream.setPosition (0) || FLAC__stream_decoder_init_stream (decoder.get(), read, nullptr, nullptr, nullptr, nullptr, countFrames,
                                                                     claimed, ignoreError, &count) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return {};
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return count.counted;
}

// libvorbisfile's access to a stream.
size_t readOgg (void* destination, size_t size, size_t count, void* source)
{
    if (size == 0)
        return 0;
    const auto got = static_cast<juce::InputStream*> (source)->read (destination, (int) std::min<size_t> (size * count, INT_MAX));
    return (size_t) std::max (got, 0) / size;
}

int seekOgg (void* source, ogg_int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (source);
    const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength() : 0;
    return stream.setPosition (base + offset) ? 0 : -1;
}

long tellOgg (void* source)
{
    return (long) static_cast<juce::InputStream*> (source)->getPosition();
}

struct OggCount
{
    juce::int64 frames = 0, claimed = 0;
    juce::String problem;
};

// The frames an Ogg Vorbis stream's pages hold, found by decoding it with
// libvorbisfile: the reader reads ahead, so short reads say nothing of where
// its audio ends. Stops once past `seconds`. A stream the decoder finds broken
// within (a hole, a damaged packet), whose pages' positions disagree with
// what they hold, or chained of streams that differ in channels or rate is
// refused: the framework's reader seeks by those positions, and would read
// silence, or beyond its buffers, there.
OggCount oggFramesPresent (juce::InputStream& stream, double seconds)
{
    OggCount count;
    OggVorbis_File file;
    const ov_callbacks callbacks{ readOgg, seekOgg, nullptr, tellOgg };
    if (!stream.setPosition (0) || ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
    {
        count.problem = "is not an Ogg Vorbis file Vantor reads: its headers are damaged or of another codec";
        return count;
    }
    const auto* first = ov_info (&file, 0);
    for (long link = 1; link < ov_streams (&file) && count.problem.isEmpty(); ++link)
        if (const auto* info = ov_info (&file, (int) link);
            info == nullptr || first == nullptr || info->channels != first->channels || info->rate != first->rate)
            count.problem = "chains Ogg Vorbis streams of different channels or rates, which Vantor does not read";
    count.claimed = std::max<juce::int64> (0, ov_pcm_total (&file, -1));
    const auto upTo = first != nullptr ? seconds * (double) first->rate : 0.0;
    constexpr int kFramesPerRead = 4096;
    while (count.problem.isEmpty() && (double) count.frames <= upTo)
    {
        float** channels = nullptr;
        int link = 0;
        const auto got = ov_read_float (&file, &channels, kFramesPerRead, &link);
        if (got == 0)
            break;
        if (got < 0)
            count.problem = "is an Ogg Vorbis file broken after " + juce::String (count.frames) +
                            " sample frames, which Vantor cannot read reliably; repair or re-encode it";
        else
            count.frames += got;
    }
    if (count.problem.isEmpty() && (double) count.frames <= upTo && count.frames != count.claimed)
        count.problem = "is an Ogg Vorbis file whose pages claim " + juce::String (count.claimed) + " sample frames but hold " +
                        juce::String (count.frames) + " (damaged or cut short), which Vantor cannot read reliably; repair or re-encode it";
    ov_clear (&file);
    return count;
}

// Whether an Ogg stream ends with a whole page that ends its logical stream.
// One cut short does not, and libvorbisfile then finds as little as no audio
// at all in it, or a length its pages do not hold.
bool endsWithItsLastPage (juce::InputStream& stream)
{
    constexpr juce::int64 kHeaderBytes = 27, kMostPageBytes = kHeaderBytes + 255 + 255 * 255;
    constexpr unsigned char kEndOfStream = 0x04;
    const auto size = stream.getTotalLength();
    const auto start = std::max<juce::int64> (0, size - kMostPageBytes);
    std::vector<unsigned char> tail ((size_t) (size - start));
    if (!stream.setPosition (start) || stream.read (tail.data(), (int) tail.size()) != (int) tail.size())
        return false;
    // The page that ends where the stream ends, found from the end back.
    for (auto at = (juce::int64) tail.size() - kHeaderBytes; at >= 0; --at)
    {
        const auto* page = tail.data() + at;
        if (std::memcmp (page, "OggS", 4) != 0 || at + kHeaderBytes + page[26] > (juce::int64) tail.size())
            continue;
        auto bytes = kHeaderBytes + page[26];
        for (int segment = 0; segment < page[26]; ++segment)
            bytes += page[kHeaderBytes + segment];
        if (at + bytes == (juce::int64) tail.size())
            return (page[5] & kEndOfStream) != 0;
    }
    return false;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (Kind kind, std::unique_ptr<juce::InputStream> stream)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (kind)
    {
        case Kind::wav:
            format = std::make_unique<juce::WavAudioFormat>();
            break;
        case Kind::aiff:
            format = std::make_unique<juce::AiffAudioFormat>();
            break;
        case Kind::flac:
            format = std::make_unique<juce::FlacAudioFormat>();
            break;
        case Kind::ogg:
            format = std::make_unique<juce::OggVorbisAudioFormat>();
            break;
    }
    return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true));
}

juce::String describe (FileProblem problem)
{
    switch (problem)
    {
        case FileProblem::missing:
            return "does not exist";
        case FileProblem::folder:
            return "is a folder, not a file";
        case FileProblem::notRegular:
            return "is a pipe, device or socket, not a regular file";
        case FileProblem::tooLarge:
        case FileProblem::unreadable:
            return "cannot be read";
        case FileProblem::none:
            break;
    }
    return {};
}

SoundFile refused (const juce::String& why)
{
    SoundFile file;
    file.problem = why;
    return file;
}
} // namespace

SoundFile openSoundStream (std::unique_ptr<juce::InputStream> stream, double countUpToSeconds)
{
    if (stream == nullptr)
        return refused ("cannot be read");
    if (stream->getTotalLength() == 0)
        return refused ("is empty, " + notASoundFile().fromFirstOccurrenceOf ("is ", false, false));
    const auto kind = kindOf (*stream);
    if (!kind)
        return refused (notASoundFile());

    SoundFileLayout layout;
    if (*kind == Kind::wav || *kind == Kind::aiff)
    {
        layout = walkSoundFileChunks (*stream);
        if (layout.problem.isNotEmpty())
            return refused (layout.problem);
        constexpr unsigned int kPcm = 1, kFloat = 3;
        if (layout.formatFound && layout.formatTag != kPcm && layout.formatTag != kFloat)
            return refused ("is a WAV file of a compressed kind (format tag " + juce::String (layout.formatTag) +
                            "); Vantor reads PCM and float WAV files");
        if (layout.formatFound && !isDecodedWidth (*kind, layout.sampleBits, layout.floatSamples))
            return refused (undecodedWidth (*kind, layout.sampleBits, layout.floatSamples));
    }

    // Decoded to count frames before the reader takes the stream.
    FlacCount flac;
    OggCount ogg;
    if (*kind == Kind::flac)
        flac = flacFramesPresent (*stream, countUpToSeconds);
    else if (*kind == Kind::ogg)
    {
        if (!endsWithItsLastPage (*stream))
            return refused ("is an Ogg Vorbis file cut short (it does not end with its stream's last page), which Vantor cannot "
                            "read reliably; repair or re-encode it");
        if (ogg = oggFramesPresent (*stream, countUpToSeconds); ogg.problem.isNotEmpty())
            return refused (ogg.problem);
    }

    if (!stream->setPosition (0))
        return refused ("cannot be read");
    auto watchOwner = std::make_unique<ShortReadWatch> (std::move (stream));
    auto& watch = *watchOwner;
    SoundFile file;
    file.reader = readerFor (*kind, std::move (watchOwner));
    auto& reader = file.reader;
    if (reader == nullptr)
        return refused ("is " + juce::String (nameOf (*kind)) +
                        " file whose header Vantor cannot read: damaged or of a kind it does not know");
    if (reader->numChannels < 1 || reader->numChannels > kMostSoundFileChannels)
        return refused ("has " + juce::String (reader->numChannels) + " channels; Vantor reads 1 to " +
                        juce::String (kMostSoundFileChannels));
    if (!(reader->sampleRate >= kLowestSoundFileRate && reader->sampleRate <= kHighestSoundFileRate))
        return refused ("has a header claiming a sample rate of " + juce::String (reader->sampleRate) + " Hz, which no sound file has");
    if (*kind != Kind::ogg && !isDecodedWidth (*kind, reader->bitsPerSample, reader->usesFloatingPointData && *kind != Kind::flac))
        return refused (undecodedWidth (*kind, reader->bitsPerSample, reader->usesFloatingPointData));

    const auto claimed = reader->lengthInSamples;
    switch (*kind)
    {
        case Kind::wav:
        case Kind::aiff:
        {
            // Each frame takes its bytes, so the stream's size bounds them
            // whatever the header claims or when it leaves them unknown.
            const auto bytesPerFrame = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
            const auto fitting = watch.getTotalLength() / bytesPerFrame;
            file.lengthStated = !layout.lengthUnknown && claimed >= 0;
            reader->lengthInSamples = framesPresent (*reader, watch, file.lengthStated ? std::min (claimed, fitting) : fitting);
            break;
        }
        case Kind::flac:
            // STREAMINFO's total of 0 marks the length unknown (the reader then counts its own).
            file.lengthStated = flac.claimed > 0;
            reader->lengthInSamples = file.lengthStated ? std::min (flac.claimed, flac.frames) : flac.frames;
            file.claimedFrames = flac.claimed;
            return file;
        case Kind::ogg:
            reader->lengthInSamples = ogg.frames;
            break;
    }
    file.claimedFrames = file.lengthStated ? claimed : 0;
    return file;
}

SoundFile openSoundFile (const juce::File& file, double countUpToSeconds)
{
    auto opened = RegularFile::open (file, std::numeric_limits<juce::int64>::max());
    if (opened.problem() != FileProblem::none)
        return refused (describe (opened.problem()));
    return openSoundStream (std::make_unique<RegularFileInputStream> (std::move (opened)), countUpToSeconds);
}
} // namespace vt
