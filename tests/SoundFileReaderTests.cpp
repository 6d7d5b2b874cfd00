// The one reader of the sound files users name (vantor-render's INPUT and the
// tape's files): what it takes, what it refuses and with which words, and what
// opening a file costs, counted in reads of its stream rather than timed.

#include "SoundFileChunks.h"
#include "SoundFileReader.h"
#include "SoundFileWriting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr juce::int64 kGiB = juce::int64 (1) << 30;

// A folder of the test's own, removed after it.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // The bytes, then holes up to `size` (which cost no disk and read as zeros).
    juce::File sparse (const char* name, const juce::MemoryBlock& start, juce::int64 size) const
    {
        const auto made = file (name);
        made.deleteFile();
        EXPECT_TRUE (made.create().wasOk());
        EXPECT_TRUE (made.appendData (start.getData(), start.getSize()));
        EXPECT_EQ (::truncate (made.getFullPathName().toRawUTF8(), (off_t) size), 0);
        return made;
    }

    const juce::File folder = juce::File::createTempFile ("sound-files");
};

// What a stream was asked for.
struct Counts
{
    int reads = 0, seeks = 0;
    juce::int64 bytes = 0;
};

// Passes everything through and counts it.
class CountingStream : public juce::InputStream
{
public:
    CountingStream (std::unique_ptr<juce::InputStream> streamToCount, Counts& countsToKeep)
        : source (std::move (streamToCount)), counts (countsToKeep)
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override
    {
        ++counts.seeks;
        return source->setPosition (position);
    }
    int read (void* destination, int bytes) override
    {
        ++counts.reads;
        const auto got = source->read (destination, bytes);
        counts.bytes += std::max (got, 0);
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    Counts& counts;
};

std::unique_ptr<juce::InputStream> counted (const juce::File& file, Counts& counts)
{
    return std::make_unique<CountingStream> (std::make_unique<juce::FileInputStream> (file), counts);
}

std::unique_ptr<juce::InputStream> counted (const juce::MemoryBlock& bytes, Counts& counts)
{
    return std::make_unique<CountingStream> (std::make_unique<juce::MemoryInputStream> (bytes, true), counts);
}

void chunk (juce::MemoryOutputStream& out, const char* id, juce::uint32 size)
{
    out.write (id, 4);
    out.writeInt ((int) size);
}

// A WAV fmt chunk's sixteen bytes.
void formatChunk (juce::MemoryOutputStream& out, int tag, int channels, int bits, int rate = (int) kRate)
{
    chunk (out, "fmt ", 16);
    out.writeShort ((short) tag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * ((bits + 7) / 8));
    out.writeShort ((short) (channels * ((bits + 7) / 8)));
    out.writeShort ((short) bits);
}

// A RIFF WAV: its header and fmt chunk, then a data chunk's header claiming
// dataSize bytes and `frames` frames of a ramp in 16-bit containers (or bytes).
juce::MemoryBlock wavFile (int tag, int channels, int bits, juce::uint32 dataSize, int frames = 0)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    formatChunk (out, tag, channels, bits);
    chunk (out, "data", dataSize);
    const auto width = (bits + 7) / 8;
    for (int i = 0; i < frames * channels; ++i)
        for (int byte = 0; byte < width; ++byte)
            out.writeByte ((char) (byte == width - 1 ? (i % 64) + 16 : 0));
    return out.getMemoryBlock();
}

// An AIFF of big-endian integer samples whose COMM chunk claims `claimedFrames`.
juce::MemoryBlock aiffFile (int channels, int bits, juce::uint32 claimedFrames, int frames)
{
    const auto width = (bits + 7) / 8;
    const auto audioBytes = frames * channels * width;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 26 + 16 + audioBytes);
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) claimedFrames);
    out.writeShortBigEndian ((short) bits);
    const unsigned char rate48k[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 };
    out.write (rate48k, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + audioBytes);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (int i = 0; i < frames * channels; ++i)
        for (int byte = 0; byte < width; ++byte)
            out.writeByte ((char) (byte == 0 ? (i % 64) + 16 : 0));
    return out.getMemoryBlock();
}

// An RF64 header with its ds64 chunk (and a table of other chunks' sizes),
// a fmt chunk and a data chunk of the placeholder size; the audio follows.
juce::MemoryBlock rf64Header (juce::int64 fileSize, juce::int64 dataSize, int channels, int bits,
                              const std::vector<std::pair<const char*, juce::int64>>& table = {})
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    chunk (out, "ds64", (juce::uint32) (28 + 12 * table.size()));
    out.writeInt64 (fileSize - 8);
    out.writeInt64 (dataSize);
    out.writeInt64 (dataSize / (channels * bits / 8));
    out.writeInt ((int) table.size());
    for (const auto& [id, size] : table)
    {
        out.write (id, 4);
        out.writeInt64 (size);
    }
    formatChunk (out, 1, channels, bits);
    chunk (out, "data", 0xFFFFFFFF);
    return out.getMemoryBlock();
}

float firstSample (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> frame ((int) reader.numChannels, 1);
    reader.read (&frame, 0, 1, 0, true, true);
    return frame.getSample (0, 0);
}

// An Ogg Vorbis file of `frames` frames of a sine, written by the framework's writer.
juce::File writeOgg (const juce::File& file, int channels, int frames)
{
    file.deleteFile();
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        ogg.createWriterFor (new juce::FileOutputStream (file), kRate, (unsigned int) channels, 16, {}, 0));
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (0.01 * i * (c + 1)));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}
} // namespace

// An RF64 file's data chunk says 0xFFFFFFFF, a placeholder for the ds64
// chunk's size: taken as a size, the walk went on from inside a 4.5 GB file's
// audio 8 bytes at a time (98 s). With ds64's sizes it steps over the audio
// to what follows in a few reads, and the reader opens the file in a few
// dozen, whatever its size.
TEST (SoundFileChunks, Rf64SizesComeFromDs64InAFewReads)
{
    const ScratchFolder scratch;
    constexpr juce::int64 fileSize = 4 * kGiB + kGiB / 2;
    const auto headerBytes = (juce::int64) rf64Header (0, 0, 2, 16).getSize();
    const auto dataSize = fileSize - headerBytes;
    const auto file = scratch.sparse ("long.rf64.wav", rf64Header (fileSize, dataSize, 2, 16), fileSize);

    Counts walking;
    auto stream = counted (file, walking);
    const auto layout = vt::walkSoundFileChunks (*stream);
    EXPECT_EQ (layout.problem, "");
    EXPECT_TRUE (layout.formatFound);
    EXPECT_EQ (layout.sampleBits, 16u);
    EXPECT_FALSE (layout.lengthUnknown);
    EXPECT_LE (walking.reads, 6);

    Counts opening;
    const auto sound = vt::openSoundStream (counted (file, opening));
    ASSERT_TRUE (sound.ok()) << sound.problem;
    EXPECT_EQ (sound.reader->lengthInSamples, dataSize / 4);
    EXPECT_TRUE (sound.lengthStated);
    EXPECT_LE (opening.reads, 100);
    EXPECT_LE (opening.bytes, 1 << 16);

    // Chunks after the audio are walked as well: a size the ds64 table gives
    // is taken; a placeholder it does not give is refused, as is a file
    // without its ds64 chunk.
    const auto withTrailer = [&] (const std::vector<std::pair<const char*, juce::int64>>& table)
    {
        constexpr juce::int64 audioBytes = 4000;
        auto bytes = rf64Header (0, audioBytes, 2, 16, table);
        juce::MemoryOutputStream out (bytes, true);
        for (int i = 0; i < audioBytes; ++i)
            out.writeByte (0);
        chunk (out, "cue ", 0xFFFFFFFF);
        for (int i = 0; i < 12; ++i)
            out.writeByte (0);
        auto block = out.getMemoryBlock();
        const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint64) block.getSize() - 8);
        block.copyFrom (&riffSize, 20, 8);
        return block;
    };
    Counts ignored;
    auto given = counted (withTrailer ({ { "cue ", 12 } }), ignored);
    EXPECT_EQ (vt::walkSoundFileChunks (*given).problem, "");
    auto notGiven = counted (withTrailer ({}), ignored);
    EXPECT_EQ (vt::walkSoundFileChunks (*notGiven).problem, "has a \"cue \" chunk whose size its ds64 chunk does not give");
    // Sizes up to 2^63 are taken as claims, never added past the largest number.
    auto huge = rf64Header (0, std::numeric_limits<juce::int64>::max(), 2, 16);
    const auto largest = std::numeric_limits<juce::int64>::max();
    huge.copyFrom (&largest, 20, 8); // the RIFF size
    auto hugeSizes = counted (huge, ignored);
    EXPECT_EQ (vt::walkSoundFileChunks (*hugeSizes).problem, "");
    auto withoutDs64 = rf64Header (0, 4000, 2, 16);
    withoutDs64.copyFrom ("JUNK", 12, 4);
    auto noDs64 = counted (withoutDs64, ignored);
    EXPECT_TRUE (vt::walkSoundFileChunks (*noDs64).problem.contains ("without its ds64 chunk"));
}

// A RIFF data chunk of 0xFFFFFFFF bytes (a WAV written as it streamed) runs
// to the end of the file: the walk stops there, and the reader takes every
// frame the file holds, even beyond 4 GiB, without a warning's worth of claim.
TEST (SoundFileChunks, AnUnknownDataLengthRunsToTheEndAndStopsTheWalk)
{
    const ScratchFolder scratch;
    const auto header = wavFile (1, 2, 16, 0xFFFFFFFF);
    constexpr juce::int64 fileSize = 5 * kGiB;
    const auto file = scratch.sparse ("streamed.wav", header, fileSize + (juce::int64) header.getSize());

    Counts walking;
    auto stream = counted (file, walking);
    const auto layout = vt::walkSoundFileChunks (*stream);
    EXPECT_EQ (layout.problem, "");
    EXPECT_TRUE (layout.lengthUnknown);
    EXPECT_LE (walking.reads, 4);

    Counts opening;
    const auto sound = vt::openSoundStream (counted (file, opening));
    ASSERT_TRUE (sound.ok()) << sound.problem;
    EXPECT_EQ (sound.reader->lengthInSamples, fileSize / 4);
    EXPECT_FALSE (sound.lengthStated);
    EXPECT_LE (opening.reads, 150);
}

// Millions of empty chunks cost a read each; past kMaxSoundFileChunks the
// file is refused instead.
TEST (SoundFileChunks, TooManyChunksAreRefusedQuickly)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    formatChunk (out, 1, 1, 16);
    for (int i = 0; i < 2'000'000; ++i)
        chunk (out, "JUNK", 0);
    chunk (out, "data", 0);

    Counts walking;
    auto stream = counted (out.getMemoryBlock(), walking);
    EXPECT_EQ (vt::walkSoundFileChunks (*stream).problem, "has more than 1024 chunks, which no sound file has");
    EXPECT_LE (walking.reads, 2 * vt::kMaxSoundFileChunks + 10);

    // As many as allowed are fine.
    juce::MemoryOutputStream fine;
    fine.write ("RIFF", 4);
    fine.writeInt (-1);
    fine.write ("WAVE", 4);
    formatChunk (fine, 1, 1, 16);
    for (int i = 0; i < vt::kMaxSoundFileChunks - 2; ++i)
    {
        chunk (fine, "JUNK", 2); // (the framework's reader stops at an empty chunk it does not know)
        fine.writeShort (0);
    }
    chunk (fine, "data", 2);
    fine.writeShort (1000);
    Counts ignored;
    const auto sound = vt::openSoundStream (counted (fine.getMemoryBlock(), ignored));
    ASSERT_TRUE (sound.ok()) << sound.problem;
    EXPECT_EQ (sound.reader->lengthInSamples, 1);
}

// Only the format the first bytes name is tried, so four gigabytes of zeros
// named .wav are refused after one read, where every format's reader probed
// them for 44 s; and only regular files are opened, without waiting, so a
// pipe without a writer is refused at once.
TEST (SoundFileReader, RefusesWhatIsNoSoundFileAtOnce)
{
    const ScratchFolder scratch;
    const auto zeros = scratch.sparse ("zeros.wav", {}, 4 * kGiB);
    Counts opening;
    const auto refused = vt::openSoundStream (counted (zeros, opening));
    EXPECT_EQ (refused.problem, "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)");
    EXPECT_LE (opening.reads, 2);

    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (scratch.file ("folder.wav").createDirectory());
    ASSERT_TRUE (scratch.file ("notes.wav").replaceWithText ("not a sound"));
    ASSERT_TRUE (scratch.file ("empty.wav").create());
    struct Case
    {
        juce::File file;
        const char* problem;
    };
    for (const auto& c :
         { Case{ zeros, "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" },
           Case{ pipe, "is a pipe, device or socket, not a regular file" },
           Case{ juce::File ("/dev/zero"), "is a pipe, device or socket, not a regular file" },
           Case{ scratch.file ("folder.wav"), "is a folder, not a file" }, Case{ scratch.file ("missing.wav"), "does not exist" },
           Case{ scratch.file ("notes.wav"), "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" },
           Case{ scratch.file ("empty.wav"), "is empty, not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" } })
        EXPECT_EQ (vt::openSoundFile (c.file).problem, c.problem) << c.file.getFileName();
}

// The widths the framework's readers decode are taken; any other is refused
// by name, where 9-, 12- and 20-bit files used to be read as silence and a
// 64-bit float WAV was refused as unreadable.
TEST (SoundFileReader, TakesExactlyTheSampleWidthsThatAreDecoded)
{
    constexpr juce::uint32 kPcm = 1, kFloat = 3;
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* problem; // empty when read
    };
    const auto wav = [] (juce::uint32 tag, int bits) { return wavFile ((int) tag, 1, bits, (juce::uint32) (4 * ((bits + 7) / 8)), 4); };
    const Case cases[] = {
        { "8-bit WAV", wav (kPcm, 8), "" },
        { "16-bit WAV", wav (kPcm, 16), "" },
        { "24-bit WAV", wav (kPcm, 24), "" },
        { "32-bit WAV", wav (kPcm, 32), "" },
        { "32-bit float WAV", wav (kFloat, 32), "" },
        { "9-bit WAV", wav (kPcm, 9), "has 9-bit samples, which Vantor does not read" },
        { "12-bit WAV", wav (kPcm, 12), "has 12-bit samples, which Vantor does not read" },
        { "20-bit WAV", wav (kPcm, 20), "has 20-bit samples, which Vantor does not read" },
        { "64-bit WAV", wav (kPcm, 64), "has 64-bit samples, which Vantor does not read" },
        { "64-bit float WAV", wav (kFloat, 64), "has 64-bit float samples, which Vantor does not read" },
        { "16-bit float WAV", wav (kFloat, 16), "has 16-bit float samples, which Vantor does not read" },
        { "compressed WAV", wav (0x55, 16), "is a WAV file of a compressed kind (format tag 85)" },
        { "8-bit AIFF", aiffFile (1, 8, 4, 4), "" },
        { "16-bit AIFF", aiffFile (1, 16, 4, 4), "" },
        { "24-bit AIFF", aiffFile (1, 24, 4, 4), "" },
        { "12-bit AIFF", aiffFile (1, 12, 4, 4), "has 12-bit samples, which Vantor does not read" },
        { "AIFF of no width", aiffFile (1, 0, 4, 4), "has 0-bit samples, which Vantor does not read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Counts ignored;
        const auto sound = vt::openSoundStream (counted (c.bytes, ignored));
        if (*c.problem != 0)
        {
            EXPECT_TRUE (sound.problem.startsWith (c.problem)) << sound.problem;
            continue;
        }
        ASSERT_TRUE (sound.ok()) << sound.problem;
        EXPECT_EQ (sound.reader->lengthInSamples, 4);
        EXPECT_NE (firstSample (*sound.reader), 0.0f) << "decoded, not silence";
    }
}

// A header's "length unknown" gives the frames really present: a WAV data
// chunk of 0xFFFFFFFF bytes, an AIFF COMM chunk of 0xFFFFFFFF frames, a FLAC
// STREAMINFO total of 0. A header that claims more than the file holds gives
// what it holds, and says what it claimed.
TEST (SoundFileReader, LengthsAreTheFramesPresent)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames, claimed;
        bool stated;
    };
    const Case cases[] = {
        { "WAV of unknown length", wavFile (1, 2, 16, 0xFFFFFFFF, 1000), 1000, 0, false },
        { "WAV claiming more", wavFile (1, 2, 16, 40000, 1000), 1000, 10000, true },
        { "WAV cut within a frame",
          []
          {
              auto b = wavFile (1, 2, 16, 4000, 1000);
              b.setSize (b.getSize() - 3);
              return b;
          }(),
          999, 1000, true },
        { "AIFF of unknown length", aiffFile (2, 16, 0xFFFFFFFF, 1000), 1000, 0, false },
        { "AIFF cut short",
          []
          {
              auto b = aiffFile (2, 16, 1000, 1000);
              b.setSize (b.getSize() - 3);
              return b;
          }(),
          999, 1000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Counts ignored;
        const auto sound = vt::openSoundStream (counted (c.bytes, ignored));
        ASSERT_TRUE (sound.ok()) << sound.problem;
        EXPECT_EQ (sound.reader->lengthInSamples, c.frames);
        EXPECT_EQ (sound.claimedFrames, c.claimed);
        EXPECT_EQ (sound.lengthStated, c.stated);
    }

    // FLAC without a total: counted by decoding.
    juce::MemoryBlock flac;
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (flac, false), kRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (1, 10000);
        for (int i = 0; i < 10000; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (0.01 * i));
        writer->writeFromAudioSampleBuffer (audio, 0, 10000);
        writer->flush();
        writer.reset();
    }
    auto* streamInfo = static_cast<juce::uint8*> (flac.getData()) + 8;
    streamInfo[13] &= 0xF0; // the 36-bit total, from the low half of its fourteenth byte on
    std::fill (streamInfo + 14, streamInfo + 18, (juce::uint8) 0);
    Counts ignored;
    const auto sound = vt::openSoundStream (counted (flac, ignored));
    ASSERT_TRUE (sound.ok()) << sound.problem;
    EXPECT_EQ (sound.reader->lengthInSamples, 10000);
    EXPECT_FALSE (sound.lengthStated);
}

// An Ogg Vorbis file's length is counted by decoding it: the binary search of
// short reads took 144000 frames for 134438, as its reader reads ahead. Every
// frame written is read, to the last. A file cut short is refused.
TEST (SoundFileReader, OggVorbisFilesReadToTheirEnd)
{
    const ScratchFolder scratch;
    for (const auto frames : { 144000, 321930, 1 })
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (frames) + " frames, " + juce::String (channels) + " channels");
            const auto file = writeOgg (scratch.file ("whole.ogg"), channels, frames);
            const auto sound = vt::openSoundFile (file);
            ASSERT_TRUE (sound.ok()) << sound.problem;
            EXPECT_EQ (sound.reader->lengthInSamples, frames);
            EXPECT_TRUE (sound.lengthStated);
            EXPECT_EQ (sound.claimedFrames, frames);

            // Read as a render reads it, block by block: the last frames are
            // the sine's, not silence.
            juce::AudioBuffer<float> block (channels, 512);
            float lastBlockLevel = 0.0f;
            for (juce::int64 start = 0; start < frames; start += 512)
            {
                const auto length = (int) std::min<juce::int64> (512, frames - start);
                ASSERT_TRUE (sound.reader->read (&block, 0, length, start, true, true));
                lastBlockLevel = block.getMagnitude (0, 0, length);
            }
            if (frames > 1000)
            {
                EXPECT_GT (lastBlockLevel, 0.1f);
            }
        }

    // Cut short, libvorbisfile finds anything from no audio at all to a
    // length its pages do not hold: such a file is refused in one line.
    juce::MemoryBlock whole;
    ASSERT_TRUE (writeOgg (scratch.file ("long.ogg"), 2, 144000).loadFileAsData (whole));
    for (const auto share : { 0.3, 0.5, 0.77, 0.999 })
    {
        SCOPED_TRACE (share);
        const auto cut = scratch.file ("cut.ogg");
        ASSERT_TRUE (cut.replaceWithData (whole.getData(), (size_t) (share * (double) whole.getSize())));
        EXPECT_EQ (vt::openSoundFile (cut).problem, "is an Ogg Vorbis file cut short (it does not end with its stream's last page), "
                                                    "which Vantor cannot read reliably; repair or re-encode it");
    }
}

// Counting by decoding stops once past the seconds asked for, as the tape
// asks for no more than its ten minutes.
TEST (SoundFileReader, CountingStopsPastTheSecondsAsked)
{
    const ScratchFolder scratch;
    const auto file = writeOgg (scratch.file ("two-seconds.ogg"), 1, 96000);
    const auto sound = vt::openSoundFile (file, 0.5);
    ASSERT_TRUE (sound.ok()) << sound.problem;
    EXPECT_GT (sound.reader->lengthInSamples, 24000);
    EXPECT_LT (sound.reader->lengthInSamples, 96000);
}
