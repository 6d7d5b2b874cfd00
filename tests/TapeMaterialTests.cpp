#include "HostSupport.h"
#include "SoundFileWriting.h"
#include "TapeTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vt::test;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kBlockSize = 512;

// A processor that plays only the tape: no dry signal, no reverb, no hiss.
struct TapeHost
{
    explicit TapeHost (double rate, float loopMs = 2000.0f, bool prepare = true) : sampleRate (rate)
    {
        setPlainValue (processor, "mix", 1.0f);
        setPlainValue (processor, "revMix", 0.0f);
        setPlainValue (processor, "hiss", 0.0f);
        setPlainValue (processor, "loopTime", loopMs);
        if (prepare)
            processor.prepareToPlay (rate, kBlockSize);
    }

    // Runs the processor for a number of samples of the signal (silence
    // without one) and returns the left output.
    std::vector<float> run (int samples, const std::function<float (int)>& signal = {})
    {
        std::vector<float> output;
        juce::AudioBuffer<float> block (2, kBlockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < samples; start += kBlockSize)
        {
            const auto length = std::min (kBlockSize, samples - start);
            block.setSize (2, length, false, false, true);
            for (int i = 0; i < length; ++i)
            {
                const auto x = signal ? signal (played + i) : 0.0f;
                block.setSample (0, i, x);
                block.setSample (1, i, 0.5f * x);
            }
            processor.processBlock (block, midi);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + length);
            played += length;
        }
        return output;
    }

    int loopSamples() const { return (int) std::ceil (processor.session().getEngine().getTapeLoop().getLoopLength()); }

    double sampleRate;
    VantorProcessor processor;
    int played = 0;
};

// A sine's frequency from its rising zero crossings, interpolated between samples.
double measuredFrequency (const float* samples, int count, double rate)
{
    std::vector<double> crossings;
    for (int i = 1; i < count; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back (i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
    return crossings.size() < 2 ? 0.0 : rate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
}

juce::MemoryBlock stateOf (VantorProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

std::function<float (int)> sine (double frequency, double rate, float level = 0.5f)
{
    return [=] (int i) { return level * (float) std::sin (2.0 * kPi * frequency * i / rate); };
}

// Whether two images hold the same tape: recording, heads and wear.
void expectSameTape (const vt::TapeImage& actual, const vt::TapeImage& expected)
{
    EXPECT_EQ (actual.length, expected.length);
    EXPECT_EQ (actual.loopLength, expected.loopLength);
    EXPECT_EQ (actual.tapePosition, expected.tapePosition);
    EXPECT_EQ (actual.wearTarget, expected.wearTarget);
    EXPECT_EQ (actual.wearSmoothed, expected.wearSmoothed);
    EXPECT_TRUE (std::equal (expected.left.begin(), expected.left.begin() + expected.length, actual.left.begin()));
    EXPECT_TRUE (std::equal (expected.right.begin(), expected.right.begin() + expected.length, actual.right.begin()));
}

struct TempFolder
{
    ~TempFolder() { root.deleteRecursively(); }
    juce::File file (const char* name) const { return root.getChildFile (name); }
    const juce::File root = []
    {
        auto folder = juce::File::createTempFile ("vantor-tape");
        folder.createDirectory();
        return folder;
    }();
};
} // namespace

TEST (TapeMaterial, FileAt44kPlaysAtItsPitchAndLengthAtOtherRates)
{
    TempFolder folder;
    constexpr double fileRate = 44100.0, frequency = 441.0;
    const auto file = writeWav (folder.file ("sine.wav"), fileRate, 1, (int) (3 * fileRate), sine (frequency, fileRate));
    for (const auto rate : { 48000.0, 96000.0 })
    {
        TapeHost host (rate);
        ASSERT_EQ (host.processor.session().loadTapeFromFile (file), "");
        host.run (1); // the next block takes the tape
        const auto& tape = host.processor.session().getEngine().getTapeLoop();
        const auto loop = host.loopSamples();
        EXPECT_EQ (loop, (int) (2.0 * rate)) << rate;
        // The file is longer than the loop: it fills it and ends at its end.
        EXPECT_NEAR (measuredFrequency (tape.getLeft().data(), loop, rate), frequency, frequency * 0.001) << rate;
        EXPECT_NEAR (measuredFrequency (tape.getLeft().data() + loop - 4800, 4800, rate), frequency, frequency * 0.001) << rate;
        EXPECT_EQ (tape.getLeft()[(size_t) loop + 10], 0.0f) << "nothing beyond the loop, at " << rate;
        // The loop plays the file from its start, with a new tape.
        EXPECT_EQ (tape.getWriteIndex(), loop + 1);
        EXPECT_EQ (host.processor.session().getEngine().getTapeWear().getAge(), 0.0f);
    }
}

TEST (TapeMaterial, FilesOntoTheTape)
{
    TempFolder folder;
    constexpr double rate = 48000.0;
    const auto stereoShort = writeWav (folder.file ("short.wav"), rate, 2, 12000, sine (1000.0, rate));
    const auto mono = writeWav (folder.file ("mono.wav"), rate, 1, 200000, sine (1000.0, rate));
    const auto empty = writeWav (folder.file ("empty.wav"), rate, 2, 0, sine (1000.0, rate));
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("not a sound");
    const auto tooLong = folder.file ("long.wav");
    {
        // A header that claims more than the limit: the length alone refuses it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (tooLong), 8000.0, 1, 8, {}, 0));
        juce::AudioBuffer<float> silence (1, 8000);
        silence.clear();
        for (int second = 0; second <= (int) vt::kMaxTapeFileSeconds; ++second)
            writer->writeFromAudioSampleBuffer (silence, 0, 8000);
    }

    struct Case
    {
        juce::File file;
        const char* refusal; // empty when the file goes on
        float left, right;   // the tape at sample 100 and past the file's end, per channel sign
    };
    const Case cases[] = {
        { stereoShort, "", 1.0f, -1.0f },
        { mono, "", 1.0f, 1.0f },
        { empty, "holds no sound", 0.0f, 0.0f },
        { text, "is not a sound file", 0.0f, 0.0f },
        { folder.file ("missing.wav"), "does not exist", 0.0f, 0.0f },
        { tooLong, "is longer than 10 minutes", 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        TapeHost host (rate);
        const auto before = host.run (48000, sine (300.0, rate)); // something on the tape already
        const auto ringBefore = host.processor.session().getEngine().getTapeLoop().getLeft();
        const auto error = host.processor.session().loadTapeFromFile (c.file);
        host.run (1);
        const auto& tape = host.processor.session().getEngine().getTapeLoop();
        if (*c.refusal != 0)
        {
            EXPECT_TRUE (error.contains (c.refusal)) << error;
            EXPECT_TRUE (error.startsWith (c.file.getFileName())) << error;
            auto ringNow = ringBefore;
            ringNow[(size_t) tape.getWriteIndex() - 1] = tape.getLeft()[(size_t) tape.getWriteIndex() - 1];
            EXPECT_EQ (tape.getLeft(), ringNow) << "the tape is left as it was by " << c.file.getFileName();
            continue;
        }
        ASSERT_EQ (error, "") << c.file.getFileName();
        const auto expected = sine (1000.0, rate) (100);
        EXPECT_FLOAT_EQ (tape.getLeft()[100], c.left * expected);
        EXPECT_FLOAT_EQ (tape.getRight()[100], c.right * expected);
        if (c.file == stereoShort)
        {
            for (size_t i = 12000; i < (size_t) host.loopSamples(); i += 997)
                ASSERT_EQ (tape.getLeft()[i], 0.0f) << "a short file is padded with silence, at " << i;
        }
    }
}

namespace
{
// Sets a WAV file's data chunk size to `size`: 0xFFFFFFFF marks it unknown.
void setDataSize (const juce::File& file, juce::uint32 size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto data = (size_t) (std::search (start, start + bytes.getSize(), "data", "data" + 4) - start);
    ASSERT_LT (data, bytes.getSize());
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
    bytes.copyFrom (&littleEndian, (int) data + 4, 4);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

// The tape's files are opened and checked by the reader the renderer's INPUT
// uses (vt::openSoundFile): a header's "length unknown" gives the frames the
// file holds, and the ten minutes are of those frames, where such files were
// refused as longer than ten minutes or holding no sound; a pipe is refused
// without waiting for a writer, where the loader blocked for ever; samples of
// a width no reader decodes are refused by name, where they went on as
// silence; and anything that is no sound file is refused at its first bytes.
TEST (TapeMaterial, FilesAreOpenedAsTheRenderersInputIs)
{
    TempFolder folder;
    constexpr double rate = 48000.0;
    const auto unknownLength = writeWav (folder.file ("streamed.wav"), rate, 2, 24000, sine (1000.0, rate));
    setDataSize (unknownLength, 0xFFFFFFFF);
    // Its header claims eleven minutes; it holds half a second.
    const auto claimingMore = writeWav (folder.file ("claims.wav"), rate, 1, 24000, sine (1000.0, rate));
    setDataSize (claimingMore, (juce::uint32) (11 * 60 * rate * 4));
    const auto pipe = folder.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto folderNamedWav = folder.file ("folder.wav");
    ASSERT_TRUE (folderNamedWav.createDirectory());
    const auto zeros = folder.file ("zeros.wav");
    ASSERT_TRUE (zeros.create());
    ASSERT_EQ (::truncate (zeros.getFullPathName().toRawUTF8(), 1 << 20), 0);
    const auto twelveBits = folder.file ("twelve.wav");
    {
        // A 12-bit PCM header (two bytes a sample) and a second of loud samples.
        juce::MemoryOutputStream out;
        out << vt::test::wavHeader (1, 48000, 12, 96000);
        for (int i = 0; i < 48000; ++i)
            out.writeShort ((short) (i % 2 == 0 ? 0x4000 : -0x4000));
        ASSERT_TRUE (twelveBits.replaceWithData (out.getData(), out.getDataSize()));
    }

    struct Case
    {
        juce::File file;
        const char* refusal; // empty when the file goes on
    };
    const Case cases[] = {
        { unknownLength, "" },
        { claimingMore, "" },
        { pipe, "is a pipe, device or socket, not a regular file" },
        { folderNamedWav, "is a folder, not a file" },
        { zeros, "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" },
        { twelveBits, "has 12-bit samples, which Vantor does not read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        EXPECT_TRUE (vt::checkTapeFile (c.file).startsWith (c.refusal)) << vt::checkTapeFile (c.file);
        TapeHost host (rate);
        const auto error = host.processor.session().loadTapeFromFile (c.file);
        if (*c.refusal != 0)
        {
            EXPECT_EQ (error, c.file.getFileName() + " " + vt::checkTapeFile (c.file));
            EXPECT_TRUE (error.startsWith (c.file.getFileName() + " " + c.refusal)) << error;
            continue;
        }
        ASSERT_EQ (error, "");
        host.run (1);
        const auto& tape = host.processor.session().getEngine().getTapeLoop();
        EXPECT_FLOAT_EQ (tape.getLeft()[100], sine (1000.0, rate) (100));
        EXPECT_FLOAT_EQ (tape.getLeft()[23999], sine (1000.0, rate) (23999)) << "the last frame present";
        EXPECT_EQ (tape.getLeft()[24100], 0.0f) << "and silence after it";
    }
}

// What a dry run checks of a tape file: what loading it would refuse, without
// decoding it onto a tape.
TEST (TapeMaterial, CheckingATapeFileRefusesWhatLoadingWould)
{
    TempFolder folder;
    const auto tooLong = folder.file ("long.wav");
    // Eleven minutes of 8 kHz mono 8-bit audio: a header and holes.
    ASSERT_TRUE (vt::test::writeSparseWav (tooLong, 1, 8000, 8, 11 * 60 * 8000));
    const auto empty = writeWav (folder.file ("empty.wav"), 48000.0, 2, 0, sine (1000.0, 48000.0));
    const auto fine = writeWav (folder.file ("fine.wav"), 48000.0, 2, 4800, sine (1000.0, 48000.0));
    EXPECT_EQ (vt::checkTapeFile (tooLong), "is longer than 10 minutes; cut out the part for the tape first");
    EXPECT_EQ (vt::checkTapeFile (empty), "holds no sound");
    EXPECT_EQ (vt::checkTapeFile (folder.file ("missing.wav")), "does not exist");
    EXPECT_EQ (vt::checkTapeFile (fine), "");
}

TEST (TapeMaterial, SavedTapeIsTheLoopAsItPlaysAsFloatWav)
{
    TempFolder folder;
    TapeHost host (48000.0, 1000.0f);
    host.run (70000, sine (500.0, 48000.0, 1.2f)); // above full scale, as the tape may hold
    const auto file = folder.file ("tape.wav");
    ASSERT_EQ (host.processor.session().saveTapeToFile (file), "");
    const auto& expected = host.processor.session().captureTape();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, 48000);
    juce::AudioBuffer<float> read (2, 48000);
    reader->read (&read, 0, 48000, 0, true, true);
    for (int i = 0; i < 48000; ++i)
    {
        ASSERT_EQ (read.getSample (0, i), expected.left[(size_t) i]) << i;
        ASSERT_EQ (read.getSample (1, i), expected.right[(size_t) i]) << i;
    }
    EXPECT_GT (read.getMagnitude (0, 0, 48000), 1.0f);

    const auto nowhere = folder.file ("no-such-folder/tape.wav");
    EXPECT_TRUE (host.processor.session().saveTapeToFile (nowhere).startsWith ("tape.wav: "));
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
    EXPECT_EQ (folder.root.getNumberOfChildFiles (juce::File::findFiles), 1) << "a failed save leaves nothing behind";
}

TEST (TapeMaterial, WithoutTheOptionTheStateHoldsParametersOnly)
{
    TapeHost host (48000.0);
    host.run (48000, sine (300.0, 48000.0));
    VantorProcessor fresh;
    fresh.session().setSeed (host.processor.session().getSeed());
    setPlainValue (fresh, "mix", 1.0f);
    setPlainValue (fresh, "revMix", 0.0f);
    setPlainValue (fresh, "hiss", 0.0f);
    EXPECT_EQ (stateOf (host.processor), stateOf (fresh));
}

// The pass after a state is loaded into a fresh instance is the pass the
// saved one plays, once the colour's filters have settled.
TEST (TapeMaterial, StateRoundTripContinuesTheLoop)
{
    constexpr double rate = 48000.0;
    constexpr int loop = 8 * 48000;
    // A fresh instance's output glides onto its settings over 50 ms.
    constexpr int settling = 2400;
    constexpr float bound = 1e-5f; // the tone filter starts from rest

    TapeHost saved (rate, 8000.0f);
    setPlainValue (saved.processor, "wow", 0.0f);
    setPlainValue (saved.processor, "flutter", 0.0f);
    setPlainValue (saved.processor, "disRate", 0.3f);
    setPlainValue (saved.processor, "disDepth", 0.5f);
    saved.run (loop, sine (220.0, rate));
    saved.run (loop + 1234); // worn over a pass and a bit
    // No new wear, and the smoothed map settled on the worn places: the map
    // then moves no more, however the blocks fall.
    setPlainValue (saved.processor, "disRate", 0.0f);
    saved.run (4 * 48000);
    ASSERT_GT (saved.processor.session().getEngine().getTapeWear().getAge(), 0.01f);

    saved.processor.session().setKeepsTapeWithSession (true);
    const auto state = stateOf (saved.processor);
    const auto savedCopy = saved.processor.session().captureTape();
    const auto expected = saved.run (loop);

    // A host loads a session's state before it prepares; a state may also come while playing.
    for (const auto stateBeforePrepare : { true, false })
    {
        TapeHost continued (rate, 8000.0f, !stateBeforePrepare);
        continued.processor.setStateInformation (state.getData(), (int) state.getSize());
        if (stateBeforePrepare)
            continued.processor.prepareToPlay (rate, kBlockSize);
        else
            continued.run (1); // the block that takes the tape plays the pass's first sample
        EXPECT_TRUE (continued.processor.session().keepsTapeWithSession());

        if (stateBeforePrepare)
        {
            // Losslessly: the tape taken back out is the tape that was kept.
            expectSameTape (continued.processor.session().captureTape(), savedCopy);
        }

        const auto played = continued.run (stateBeforePrepare ? loop : loop - 1);
        auto largest = 0.0f;
        for (int i = settling; i < (int) played.size(); ++i)
            largest = std::max (largest, std::abs (played[(size_t) i] - expected[(size_t) (i + (stateBeforePrepare ? 0 : 1))]));
        EXPECT_LT (largest, bound) << (stateBeforePrepare ? "state before prepareToPlay" : "state while playing");
    }
    EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 0.1f);
}

TEST (TapeMaterial, DamagedTapeElementsLoadParametersAndASilentTape)
{
    constexpr double rate = 48000.0;
    TapeHost source (rate, 500.0f);
    source.run (30000, sine (700.0, rate));
    setPlainValue (source.processor, "feedback", 0.5f);
    source.processor.session().setKeepsTapeWithSession (true);
    const auto blob = stateOf (source.processor);
    const auto valid = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (valid, nullptr);
    const auto data = valid->getChildByName ("TAPE")->getStringAttribute ("data");
    const auto samples = valid->getChildByName ("TAPE")->getIntAttribute ("samples");

    struct Damage
    {
        const char* what;
        std::function<void (juce::XmlElement& state, juce::XmlElement& tape)> apply;
        bool silent; // false: the tape is kept as it was
    };
    const Damage damages[] = {
        { "cut short",
          [&] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("data", data.substring (0, data.length() / 2)); }, true },
        { "not base64", [] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("data", "!!!!"); }, true },
        { "no data", [] (juce::XmlElement&, juce::XmlElement& tape) { tape.removeAttribute ("data"); }, true },
        { "more samples than a tape holds", [] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("samples", 2000000000); },
          true },
        { "fewer samples than it holds", [&] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("samples", samples - 1); },
          true },
        { "more samples than it holds", [&] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("samples", samples + 1); },
          true },
        { "data far longer than its samples", [&] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("samples", 10); },
          true },
        { "no rate", [] (juce::XmlElement&, juce::XmlElement& tape) { tape.removeAttribute ("rate"); }, true },
        { "a rate of 1e300", [] (juce::XmlElement&, juce::XmlElement& tape) { tape.setAttribute ("rate", "1e300"); }, true },
        { "the option off", [] (juce::XmlElement& state, juce::XmlElement&) { state.removeAttribute ("keepTape"); }, false },
    };
    for (const auto& damage : damages)
    {
        auto xml = std::make_unique<juce::XmlElement> (*valid);
        damage.apply (*xml, *xml->getChildByName ("TAPE"));

        TapeHost host (rate, 500.0f);
        host.run (30000, sine (300.0, rate));
        const auto state = stateEnvelope (xml->toString (juce::XmlElement::TextFormat().singleLine()));
        host.processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (host.processor.apvts.getRawParameterValue ("feedback")->load(), 0.5f) << damage.what;
        host.run (1);
        // The sample recorded by that block carries the tone filter's last breath.
        auto left = host.processor.session().getEngine().getTapeLoop().getLeft();
        left[(size_t) host.processor.session().getEngine().getTapeLoop().getWriteIndex() - 1] = 0.0f;
        const auto loudest =
            std::abs (*std::max_element (left.begin(), left.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        if (damage.silent)
            EXPECT_EQ (loudest, 0.0f) << damage.what;
        else
            EXPECT_GT (loudest, 0.1f) << damage.what;
    }
}

// The state of a full 20-second loop, the longest the tape holds: kept
// losslessly, and its size is the one docs/user-guide.md gives.
TEST (TapeMaterial, FullLoopStateSizes)
{
    for (const auto rate : { 48000.0, 96000.0 })
    {
        TapeHost host (rate, 2000.0f, false);
        TempoPlayHead tempo (96.0); // eight bars at 96 bpm are 20 seconds
        host.processor.setPlayHead (&tempo);
        setPlainValue (host.processor, "loopSync", 1.0f);
        setPlainValue (host.processor, "loopDiv", 5.0f);
        setPlainValue (host.processor, "disRate", 0.3f);
        setPlainValue (host.processor, "disDepth", 0.7f);
        setPlainValue (host.processor, "hiss", 0.1f);
        host.processor.prepareToPlay (rate, kBlockSize);
        juce::Random noise (7);
        host.run ((int) (21 * rate),
                  [&] (int i)
                  {
                      return 0.3f * (float) std::sin (2.0 * kPi * 220.0 * i / rate) +
                             0.2f * (float) std::sin (2.0 * kPi * 331.0 * i / rate) + 0.05f * (noise.nextFloat() - 0.5f);
                  });
        ASSERT_EQ (host.loopSamples(), (int) (20 * rate));
        host.processor.session().setKeepsTapeWithSession (true);
        const auto state = stateOf (host.processor);
        const auto kept = host.processor.session().captureTape();

        VantorProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        restored.prepareToPlay (rate, kBlockSize);
        const auto& back = restored.session().captureTape();
        ASSERT_EQ (back.length, kept.length);
        EXPECT_TRUE (std::equal (kept.left.begin(), kept.left.begin() + kept.length, back.left.begin())) << rate;
        EXPECT_TRUE (std::equal (kept.right.begin(), kept.right.begin() + kept.length, back.right.begin())) << rate;

        const auto rawBytes = 2.0 * 4.0 * kept.length;
        std::cout << "state of a full 20 s loop at " << rate << " Hz: " << state.getSize() << " bytes ("
                  << juce::String (100.0 * state.getSize() / rawBytes, 1) << " % of the raw float samples)\n";
        host.processor.setPlayHead (nullptr);
    }
}

// A host may save before it prepares: a state's tape still waiting for
// prepareToPlay is saved as it came, and an instance never prepared keeps
// an empty tape.
TEST (TapeMaterial, StatesSavedBeforePrepare)
{
    TapeHost source (48000.0, 500.0f);
    source.run (30000, sine (700.0, 48000.0));
    source.processor.session().setKeepsTapeWithSession (true);
    const auto blob = stateOf (source.processor);

    VantorProcessor waiting;
    waiting.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (stateOf (waiting), blob);

    VantorProcessor unprepared;
    unprepared.session().setKeepsTapeWithSession (true);
    const auto empty = stateOf (unprepared);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (empty.getData(), (int) empty.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("TAPE"), nullptr);
    EXPECT_EQ (xml->getChildByName ("TAPE")->getIntAttribute ("samples", -1), 0);
}

namespace
{

float rms (const float* samples, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];
    return count > 0 ? (float) std::sqrt (sum / count) : 0.0f;
}

// A transport that plays from a place when asked.
struct StartingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }
    bool playing = false;
    juce::int64 time = 0;
};
} // namespace

// Hosts prepare a plug-in again to export or to change the block size: at the
// same rate nothing is lost, at another the tape is resampled onto the new loop.
TEST (TapeMaterial, PreparingAgainKeepsTheTape)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* name;
        double newRate;
        int newBlockSize;
        bool offline;
    };
    const Case cases[] = {
        { "a new block size", rate, 64, false },
        { "an offline export", rate, kBlockSize, true },
        { "back to real time after an export", rate, kBlockSize, false },
        { "a higher rate", 96000.0, kBlockSize, false },
        { "a lower rate", 44100.0, kBlockSize, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapeHost host (rate, 1000.0f);
        setPlainValue (host.processor, "wow", 0.0f);
        setPlainValue (host.processor, "flutter", 0.0f);
        setPlainValue (host.processor, "disRate", 0.5f);
        setPlainValue (host.processor, "feedback", 1.0f);
        host.run (3 * 48000, sine (441.0, rate));
        if (std::string (c.name) == "back to real time after an export")
        {
            host.processor.setNonRealtime (true);
            host.processor.prepareToPlay (rate, kBlockSize);
            host.processor.setNonRealtime (false);
        }
        const auto before = host.processor.session().captureTape();
        ASSERT_GT (before.length, 0);
        ASSERT_GT (host.processor.session().getEngine().getTapeWear().getAge(), 0.0f);

        host.processor.setNonRealtime (c.offline);
        host.processor.prepareToPlay (c.newRate, c.newBlockSize);
        const auto& after = host.processor.session().captureTape();
        if (c.newRate == rate)
            expectSameTape (after, before);
        else
        {
            // The same stretch of time, the same level and pitch, the wear where it was.
            const auto ratio = c.newRate / rate;
            EXPECT_NEAR (after.loopLength, before.loopLength * ratio, 1.0);
            EXPECT_NEAR (after.tapePosition, before.tapePosition * ratio, 1.0);
            EXPECT_EQ (after.wearTarget, before.wearTarget);
            EXPECT_NEAR (rms (after.left.data(), after.length), rms (before.left.data(), before.length), 0.01f);
            EXPECT_NEAR (measuredFrequency (after.left.data(), after.length, c.newRate),
                         measuredFrequency (before.left.data(), before.length, rate), 0.5);
        }
    }
}

// A restart (the renderer's first block, or the transport starting with
// Restart on play) returns to the tape the session was opened or loaded with.
TEST (TapeMaterial, RestartReturnsToTheOpeningTape)
{
    constexpr double rate = 48000.0;
    TapeHost source (rate, 500.0f);
    source.run (30000, sine (700.0, rate));
    source.processor.session().setKeepsTapeWithSession (true);
    const auto state = stateOf (source.processor);
    const auto kept = source.processor.session().captureTape();
    ASSERT_GT (rms (kept.left.data(), kept.length), 0.1f);

    TempFolder folder;
    const auto file = folder.file ("loaded.wav");
    ASSERT_TRUE (vt::test::writeWav (file, rate, 1, 24000, sine (300.0, rate)).existsAsFile());

    enum class Opening
    {
        stateBeforePrepare,
        stateWhilePlaying,
        fileLoaded
    };
    for (const auto opening : { Opening::stateBeforePrepare, Opening::stateWhilePlaying, Opening::fileLoaded })
    {
        SCOPED_TRACE ((int) opening);
        TapeHost host (rate, 500.0f, opening != Opening::stateBeforePrepare);
        StartingPlayHead transport;
        host.processor.setPlayHead (&transport);
        setPlainValue (host.processor, "restartOnPlay", 1.0f);
        if (opening == Opening::fileLoaded)
            ASSERT_EQ (host.processor.session().loadTapeFromFile (file), juce::String());
        else
            host.processor.setStateInformation (state.getData(), (int) state.getSize());
        if (opening == Opening::stateBeforePrepare)
            host.processor.prepareToPlay (rate, kBlockSize);
        host.run (kBlockSize); // takes a tape handed over while playing
        vt::TapeImage opened;
        if (opening == Opening::fileLoaded)
            ASSERT_EQ (host.processor.session().readTapeFile (file, host.processor.session().tapeTarget(), opened), juce::String());
        else
            opened = kept;

        // Played over, cleared, then the renderer's restart and a transport start.
        host.run (48000, sine (1000.0, rate));
        host.processor.session().clearRequested = true; // served at the next block
        host.run (48000);
        host.processor.restart();
        expectSameTape (host.processor.session().captureTape(), opened);

        host.run (48000);
        transport.playing = true;
        host.run (kBlockSize);
        // The first block after the start plays from the opening tape's start.
        const auto& afterStart = host.processor.session().captureTape();
        EXPECT_GT (rms (afterStart.left.data(), afterStart.length), 0.1f);
        host.processor.setPlayHead (nullptr);
    }
}
