// Runs the built vantor-render program on generated files and compares what it
// writes with the processor driven directly, as a host would drive it.

#include "BlockSchedule.h"
#include "HostSupport.h"
#include "PluginProcessor.h"
#include "PresetFile.h"
#include "RenderInput.h"
#include "ScopedEnvironment.h"
#include "SoundFileWriting.h"
#include "StateDocument.h"
#include "TapeTransfer.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#ifndef VANTOR_RENDER_PATH
#error "VANTOR_RENDER_PATH must name the built vantor-render program"
#endif

namespace
{
constexpr double kRate = 48000.0;

struct Run
{
    int exitCode = -1;
    juce::String output;
};

// A shell command line, with what it printed on the streams asked for; an exit
// code of -1 when it could not start or did not end within the time given.
Run runShell (const juce::String& command, int streams = juce::ChildProcess::wantStdErr, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray{ "/bin/sh", "-c", command }, streams))
        return {};
    Run run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        run.exitCode = (int) process.getExitCode();
    return run;
}

// Through the shell, since the framework's child process drops empty
// arguments; stdin from a file when one is named.
Run runTool (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdErr, const juce::String& stdinFile = {})
{
    juce::StringArray all{ VANTOR_RENDER_PATH };
    all.addArray (args);
    auto command = juce::String ("exec");
    for (const auto& arg : all)
        command << " '" << arg.replace ("'", "'\\''") << "'";
    if (stdinFile.isNotEmpty())
        command << " < '" << stdinFile << "'";
    return runShell (command, streams);
}

// 1.5 s of a decaying sine burst, a different pitch on each channel.
juce::AudioBuffer<float> makeBurst (int numChannels, double seconds = 1.5)
{
    juce::AudioBuffer<float> burst (numChannels, (int) (seconds * kRate));
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < burst.getNumSamples(); ++i)
        {
            const auto t = i / kRate;
            burst.setSample (
                channel, i,
                (float) (0.8 * std::exp (-3.0 * t) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (channel + 1) * t)));
        }
    return burst;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = kRate,
               const juce::StringPairArray& tags = {})
{
    juce::WavAudioFormat wav;
    // A file stream appends to what is there.
    ASSERT_TRUE (file.deleteFile());
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, tags, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// A short 16-bit stereo AIFF whose header then claims samples of another width
// (the sample size in its COMM chunk: after the id, the chunk size, the channel
// count and the frame count).
void writeAiffClaimingSampleBits (const juce::File& file, juce::uint16 bits)
{
    juce::MemoryBlock aiff;
    {
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (2, 480);
        audio.clear();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    auto* bytes = static_cast<char*> (aiff.getData());
    const auto comm = (size_t) (std::search (bytes, bytes + aiff.getSize(), "COMM", "COMM" + 4) - bytes);
    ASSERT_LT (comm + 16, aiff.getSize());
    bytes[comm + 14] = (char) (bits >> 8); // big-endian
    bytes[comm + 15] = (char) (bits & 0xff);
    ASSERT_TRUE (file.replaceWithData (aiff.getData(), aiff.getSize()));
}

// A state file in the framework's envelope around any text.
void writeStateText (const juce::File& file, const juce::String& xml)
{
    const auto blob = vt::test::stateEnvelope (xml);
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String formatName;
};

std::optional<AudioFile> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;

    AudioFile audio;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();
    return audio;
}

juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
    return parsed;
}

void expectIdentical (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (std::memcmp (actual.getReadPointer (channel, i), expected.getReadPointer (channel, i), sizeof (float)) != 0)
            {
                ADD_FAILURE() << "channel " << channel << " first differs at sample " << i << ": " << actual.getSample (channel, i)
                              << " instead of " << expected.getSample (channel, i);
                return;
            }
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// A copy of a WAV file with a cue chunk first that claims a gigabyte, which the
// file does not hold.
bool writeWithAGigabyteOfCues (const juce::File& wavFile, const juce::File& copy)
{
    juce::MemoryBlock wav;
    if (!wavFile.loadFileAsData (wav))
        return false;
    juce::MemoryOutputStream cues;
    cues.write (wav.getData(), 12);
    cues.write ("cue ", 4);
    cues.writeInt (1 << 30);
    cues.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    return copy.replaceWithData (cues.getData(), cues.getDataSize());
}

struct Setting
{
    const char* id;
    const char* text; // as written on the command line
    float plainValue;
};

struct Session
{
    std::vector<Setting> settings;
    int blockSize = 512;
    std::optional<double> bpm;
    double tailSeconds = 0.0;
    std::vector<double> healTimes, clearTimes;
    std::optional<std::uint32_t> seed;

    juce::StringArray arguments() const
    {
        juce::StringArray args{ "--quiet", "--block", juce::String (blockSize), "--tail", juce::String (tailSeconds) };
        if (seed)
            args.addArray ({ "--seed", juce::String (*seed) });
        for (const auto& setting : settings)
            args.addArray ({ "--set", juce::String (setting.id) + "=" + setting.text });
        if (bpm)
            args.addArray ({ "--bpm", juce::String (*bpm) });
        for (auto time : healTimes)
            args.addArray ({ "--heal-at", juce::String (time) });
        for (auto time : clearTimes)
            args.addArray ({ "--clear-at", juce::String (time) });
        return args;
    }
};

bool pressedBefore (const std::vector<double>& times, juce::int64 blockStart, int blockSize)
{
    return std::any_of (times.begin(), times.end(),
                        [=] (double time)
                        {
                            const auto target = std::llround (time * kRate);
                            return blockStart >= target && blockStart - blockSize < target;
                        });
}

// A parameter's plain value for each block, worked out by hand; the last
// value holds for the blocks after it.
struct BlockValues
{
    const char* id;
    std::vector<float> values;
};

// The processor driven directly, block by block, in place.
juce::AudioBuffer<float> renderDirectly (const juce::AudioBuffer<float>& input, const Session& session,
                                         const std::vector<BlockValues>& perBlock = {})
{
    VantorProcessor processor;
    for (const auto& setting : session.settings)
        vt::test::setPlainValue (processor, setting.id, setting.plainValue);
    // The tool's seed unless the session names one.
    processor.session().setSeed (session.seed.value_or (vt::Xorshift32::kSeed));

    const auto channels = juce::AudioChannelSet::canonicalChannelSet (input.getNumChannels());
    EXPECT_TRUE (processor.setBusesLayout ({ { channels }, { channels } }));
    vt::test::TempoPlayHead playHead (session.bpm);
    if (session.bpm)
        processor.setPlayHead (&playHead);
    processor.prepareToPlay (kRate, session.blockSize);

    const auto total = input.getNumSamples() + (int) std::llround (session.tailSeconds * kRate);
    juce::AudioBuffer<float> audio (input.getNumChannels(), total);
    audio.clear();
    for (int channel = 0; channel < input.getNumChannels(); ++channel)
        audio.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += session.blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        std::min (session.blockSize, total - start));
        if (pressedBefore (session.healTimes, start, session.blockSize))
            processor.session().healRequested = true;
        if (pressedBefore (session.clearTimes, start, session.blockSize))
            processor.session().clearRequested = true;
        for (const auto& [id, values] : perBlock)
            vt::test::setPlainValue (processor, id, values[std::min ((size_t) (start / session.blockSize), values.size() - 1)]);
        // A render starts at its first values' levels, without the fade-in of a plug-in.
        if (start == 0)
            processor.restart();
        processor.processBlock (block, midi);
    }
    processor.setPlayHead (nullptr);
    return audio;
}

// A fresh folder per test, removed with everything in it.
class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.isDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Renders with the tool and reads the result back.
    std::optional<AudioFile> renderWithTool (const juce::AudioBuffer<float>& input, juce::StringArray args,
                                             const juce::String& outputName = "out.wav")
    {
        writeWav (file ("in.wav"), input);
        args.addArray ({ "--overwrite", path ("in.wav"), path (outputName) });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readAudio (file (outputName));
    }

    // Made in one step, so test runs of other checkouts at the same time
    // never pick the same folder and delete each other's files.
    const juce::File folder = []
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vantor-render-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
    }();
};

template <typename Case> class RenderToolCaseTest : public RenderToolTest, public ::testing::WithParamInterface<Case>
{
};

struct SessionCase
{
    const char* name;
    int channels;
    Session session;

    friend void PrintTo (const SessionCase& c, std::ostream* os) { *os << c.name; }
};

using MatchesProcessorDrivenDirectly = RenderToolCaseTest<SessionCase>;

TEST_P (MatchesProcessorDrivenDirectly, BitExactAtTheInputRateAndLength)
{
    const auto& [name, channels, session] = GetParam();
    const auto input = makeBurst (channels);

    const auto rendered = renderWithTool (input, session.arguments());
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->sampleRate, kRate);
    EXPECT_TRUE (rendered->isFloat);
    EXPECT_EQ (rendered->samples.getNumSamples(), input.getNumSamples() + (int) std::llround (session.tailSeconds * kRate));
    expectIdentical (rendered->samples, renderDirectly (input, session));
}

const Session wornLoop{ { { "loopTime", "350", 350.0f },
                          { "feedback", "1.0", 1.0f },
                          { "wow", "0.6", 0.6f },
                          { "disRate", "0.8", 0.8f },
                          { "disDepth", "0.9", 0.9f },
                          { "freeze", "off", 0.0f },
                          { "outGain", "-3.5", -3.5f } },
                        100,
                        std::nullopt,
                        1.25,
                        { 0.5, 0.9 },
                        { 1.1 } };

const Session tempoSynced{
    { { "loopSync", "on", 1.0f }, { "loopDiv", "1/4", 0.0f }, { "mix", "0.8", 0.8f } }, 1024, 150.0, 0.5, { 0.2 }, {}
};

INSTANTIATE_TEST_SUITE_P (
    RenderTool, MatchesProcessorDrivenDirectly,
    ::testing::Values (
        SessionCase{ "MonoDefaults", 1, {} }, SessionCase{ "StereoDefaultsWithTail", 2, { {}, 512, std::nullopt, 0.75, {}, {} } },
        SessionCase{ "StereoWornLoopWithPresses", 2, wornLoop }, SessionCase{ "MonoWornLoopWithPresses", 1, wornLoop },
        SessionCase{ "StereoTempoSynced", 2, tempoSynced },
        SessionCase{ "StereoOddBlockSize", 2, { { { "drive", "0.9", 0.9f } }, 37, std::nullopt, 0.0, {}, {} } },
        SessionCase{ "StereoWornLoopWithItsOwnSeed", 2, { wornLoop.settings, 100, std::nullopt, 1.25, { 0.5 }, { 1.1 }, 4000000000u } }),
    [] (const auto& test) { return std::string (test.param.name); });

// The tool's output equals the reference with each press in its own block and
// differs from the reference with that press one block late, so a press that
// is lost or mistimed shows.
TEST_F (RenderToolTest, PressesLandInTheFirstBlockAtOrAfterTheirTime)
{
    const auto input = makeBurst (2);
    const auto rendered = renderWithTool (input, wornLoop.arguments());
    ASSERT_TRUE (rendered.has_value());
    expectIdentical (rendered->samples, renderDirectly (input, wornLoop));

    const auto oneBlock = wornLoop.blockSize / kRate;
    auto healLate = wornLoop;
    healLate.healTimes[0] += oneBlock;
    auto clearLate = wornLoop;
    clearLate.clearTimes[0] += oneBlock;
    EXPECT_FALSE (identical (rendered->samples, renderDirectly (input, healLate)));
    EXPECT_FALSE (identical (rendered->samples, renderDirectly (input, clearLate)));
}

// Heal and Clear Loop are switches: a press from --heal-at or --clear-at is
// the switch on for one block, as a course of --ramp would set it.
TEST_F (RenderToolTest, PressesAndSwitchCoursesAreOneMechanism)
{
    const auto input = makeBurst (2);
    const juce::StringArray common{ "--quiet", "--block", "100", "--tail", "1", "--set", "disRate=0.8", "--set", "disDepth=0.9" };
    // 0.5 s is sample 22050, the first sample of block 221 (of 100 samples).
    auto pressed = common;
    pressed.addArray ({ "--heal-at", "0.5", "--clear-at", "1.1" });
    auto ramped = common;
    ramped.addArray ({ "--ramp", "heal=0:0,0.5:1,0.5023:0", "--ramp", "clearLoop=0:off,1.1:on,1.1023:off" });
    const auto fromPresses = renderWithTool (input, pressed, "pressed.wav");
    const auto fromCourses = renderWithTool (input, ramped, "ramped.wav");
    ASSERT_TRUE (fromPresses.has_value() && fromCourses.has_value());
    expectIdentical (fromPresses->samples, fromCourses->samples);
}

TEST (RenderBlockSchedule, FirstBlockStartingAtOrAfterTheRoundedSample)
{
    struct Case
    {
        double seconds, sampleRate;
        int blockSize;
        std::int64_t block;
    };
    for (const auto& c : { Case{ 0.0, 48000, 512, 0 }, Case{ 1.0, 48000, 512, 94 }, // sample 48000 lies inside block 93, so the next one
                           Case{ 1.0, 48000, 480, 100 },                            // block 100 starts exactly at sample 48000
                           Case{ 0.0625, 8, 1, 1 },                                 // half a sample rounds up
                           Case{ 0.06, 8, 1, 0 },                                   // less than half rounds down
                           Case{ 512.4 / 48000, 48000, 512, 1 },                    // rounds to 512, the start of block 1
                           Case{ 2.0, 44100, 65536, 2 } })
        EXPECT_EQ (vt::render::firstBlockAtOrAfter (c.seconds, c.sampleRate, c.blockSize), c.block)
            << c.seconds << " s at " << c.sampleRate << " Hz in blocks of " << c.blockSize;
}

struct FormatCase
{
    const char* outputName;
    int bits;
    const char* formatName;

    friend void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.outputName << " at " << c.bits << " bits"; }
};

using WritesTheRequestedFormat = RenderToolCaseTest<FormatCase>;

TEST_P (WritesTheRequestedFormat, ValuesWithinOneStepOfTheFloatRender)
{
    const auto& [outputName, bits, formatName] = GetParam();
    const auto input = makeBurst (2);

    const auto reference = renderWithTool (input, { "--quiet" }, "reference.wav");
    // Rounded without dither, each sample is the step nearest the float one;
    // the dither's own bounds are checked in IntegerOutputsAreDitheredAndRounded.
    const auto rendered = renderWithTool (input, { "--quiet", "--dither", "none", "--bits", juce::String (bits) }, outputName);
    ASSERT_TRUE (reference.has_value());
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->formatName, formatName);
    EXPECT_EQ (rendered->bits, bits);
    EXPECT_EQ (rendered->isFloat, bits == 32);
    ASSERT_EQ (rendered->samples.getNumChannels(), 2);
    ASSERT_EQ (rendered->samples.getNumSamples(), reference->samples.getNumSamples());

    const auto step = bits == 32 ? 0.0f : 1.0f / (float) (1 << (bits - 1));
    float largestError = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < reference->samples.getNumSamples(); ++i)
            largestError =
                std::max (largestError, std::abs (rendered->samples.getSample (channel, i) - reference->samples.getSample (channel, i)));
    EXPECT_LE (largestError, step);
    EXPECT_GT (rendered->samples.getMagnitude (0, rendered->samples.getNumSamples()), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (RenderTool, WritesTheRequestedFormat,
                          ::testing::Values (FormatCase{ "out.wav", 16, "WAV file" }, FormatCase{ "out.wav", 24, "WAV file" },
                                             FormatCase{ "out.wav", 32, "WAV file" }, FormatCase{ "out.aif", 16, "AIFF file" },
                                             FormatCase{ "out.aiff", 24, "AIFF file" }, FormatCase{ "out.flac", 16, "FLAC file" },
                                             FormatCase{ "out.flac", 24, "FLAC file" }),
                          [] (const auto& test) {
                              return juce::File (test.param.outputName).getFileExtension().substring (1).toStdString() +
                                     std::to_string (test.param.bits);
                          });

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

// How far each sample of an integer render lies from the float render of the
// same settings, in steps of the integer format, and how many of each value
// the integer render holds.
struct QuantisationError
{
    double mean = 0.0, largest = 0.0;
    std::map<int, int> counts;
};

QuantisationError quantisationError (const AudioFile& integer, const AudioFile& reference)
{
    QuantisationError error;
    const auto stepsPerUnit = std::ldexp (1.0, integer.bits - 1);
    const auto& samples = integer.samples;
    EXPECT_EQ (samples.getNumSamples(), reference.samples.getNumSamples());
    double sum = 0.0;
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const auto value = (double) samples.getSample (channel, i) * stepsPerUnit;
            const auto difference = value - (double) reference.samples.getSample (channel, i) * stepsPerUnit;
            sum += difference;
            error.largest = std::max (error.largest, std::abs (difference));
            ++error.counts[(int) std::lround (value)];
        }
    error.mean = sum / (samples.getNumChannels() * samples.getNumSamples());
    return error;
}

// A sine of 1e-6 (a thirtieth of a 16-bit step) through the dry path: at 16
// bits TPDF dither spreads it over -1, 0 and +1 as sox's own dither does (the
// framework's truncation made it -1 and 0 in equal parts, a bias of half a
// step), with an error of zero mean and at most a step and a half; without
// dither, and at 24 bits by default, every sample is the nearest step. Two
// runs give the same bytes, and the dither follows --seed.
TEST_F (RenderToolTest, IntegerOutputsAreDitheredAndRounded)
{
    const auto dry = juce::StringArray{ "--quiet", "--overwrite", "--set", "mix=0", "--set", "hiss=0" };
    ASSERT_EQ (runShell ("sox -D -n -r 48000 -b 32 -e float -c 2 '" + path ("quiet.wav") + "' synth 2 sine 1000 vol 1e-6").exitCode, 0);
    const auto renderAs = [&] (const juce::StringArray& options, const juce::String& name)
    {
        auto args = dry;
        args.addArray (options);
        args.addArray ({ path ("quiet.wav"), path (name) });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readAudio (file (name));
    };
    const auto reference = renderAs ({}, "float.wav");
    ASSERT_TRUE (reference.has_value());
    ASSERT_GT (reference->samples.getMagnitude (0, reference->samples.getNumSamples()), 0.5e-6f);
    const auto total = 2 * reference->samples.getNumSamples();

    const auto dithered = renderAs ({ "--bits", "16" }, "dithered.wav");
    ASSERT_EQ (runShell ("sox '" + path ("float.wav") + "' -b 16 '" + path ("sox.wav") + "'").exitCode, 0);
    const auto bySox = readAudio (file ("sox.wav"));
    ASSERT_TRUE (dithered.has_value() && bySox.has_value());
    auto ours = quantisationError (*dithered, *reference), sox = quantisationError (*bySox, *reference);
    EXPECT_LT (std::abs (ours.mean), 0.01) << "a bias of " << ours.mean << " steps";
    EXPECT_LE (ours.largest, 1.5);
    EXPECT_EQ (ours.counts.size(), 3u);
    for (const auto value : { -1, 0, 1 })
        EXPECT_LT (std::abs (ours.counts[value] - sox.counts[value]), total / 100)
            << value << ": " << ours.counts[value] << " here, " << sox.counts[value] << " from sox";

    ASSERT_TRUE (renderAs ({ "--bits", "16" }, "again.wav").has_value());
    EXPECT_EQ (bytesOf (file ("again.wav")), bytesOf (file ("dithered.wav")));

    // The dry path is the same at any seed; the dither is not.
    const auto otherSeed = renderAs ({ "--seed", "4242" }, "float-4242.wav");
    ASSERT_TRUE (otherSeed.has_value() && identical (otherSeed->samples, reference->samples));
    ASSERT_TRUE (renderAs ({ "--bits", "16", "--seed", "4242" }, "dithered-4242.wav").has_value());
    EXPECT_NE (bytesOf (file ("dithered-4242.wav")), bytesOf (file ("dithered.wav")));

    struct Rounded
    {
        juce::StringArray options;
        const char* name;
    };
    for (const auto& c : { Rounded{ { "--bits", "16", "--dither", "none" }, "16-none.wav" }, Rounded{ { "--bits", "24" }, "24.wav" },
                           Rounded{ { "--bits", "24", "--dither", "none" }, "24-none.wav" } })
    {
        SCOPED_TRACE (c.name);
        const auto rounded = renderAs (c.options, c.name);
        ASSERT_TRUE (rounded.has_value());
        const auto error = quantisationError (*rounded, *reference);
        EXPECT_LE (error.largest, 0.5);
    }
    const auto ditheredAt24 = renderAs ({ "--bits", "24", "--dither", "tpdf" }, "24-tpdf.wav");
    ASSERT_TRUE (ditheredAt24.has_value());
    const auto error = quantisationError (*ditheredAt24, *reference);
    EXPECT_GT (error.largest, 0.5);
    EXPECT_LE (error.largest, 1.5);
    EXPECT_LT (std::abs (error.mean), 0.01);
}

juce::MemoryBlock stateOf (VantorProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

float plainValue (VantorProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// A state the app saved is what the processor's getStateInformation returns; the
// tool reads it, writes the same bytes back, and renders alike from it.
TEST_F (RenderToolTest, SavedStatesTravelBetweenTheAppTheToolAndTheProcessor)
{
    VantorProcessor app;
    app.session().setSeed (vt::Xorshift32::kSeed); // the tool's, so the render from the settings draws alike
    for (auto [id, value] : std::initializer_list<std::pair<const char*, float>>{
             { "feedback", 0.42f }, { "loopDiv", 5.0f }, { "freeze", 1.0f }, { "tone", 2500.0f } })
        vt::test::setPlainValue (app, id, value);
    const auto appState = stateOf (app);
    ASSERT_TRUE (file ("app.state").replaceWithData (appState.getData(), appState.getSize()));

    const auto input = makeBurst (2);
    const auto fromState =
        renderWithTool (input, { "--quiet", "--state", path ("app.state"), "--save-state", path ("copy.state") }, "a.wav");
    juce::MemoryBlock copy;
    ASSERT_TRUE (file ("copy.state").loadFileAsData (copy));
    EXPECT_EQ (copy, appState);

    const auto fromSettings = renderWithTool (
        input, { "--quiet", "--set", "feedback=0.42", "--set", "loopDiv=8 bars", "--set", "freeze=1", "--set", "tone=2500" }, "b.wav");
    ASSERT_TRUE (fromState.has_value());
    ASSERT_TRUE (fromSettings.has_value());
    expectIdentical (fromState->samples, fromSettings->samples);

    // --set applies after --state; the saved blob carries both.
    renderWithTool (input, { "--quiet", "--state", path ("app.state"), "--set", "feedback=0.7", "--save-state", path ("changed.state") },
                    "c.wav");
    juce::MemoryBlock changed;
    ASSERT_TRUE (file ("changed.state").loadFileAsData (changed));
    VantorProcessor reader;
    reader.setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_FLOAT_EQ (plainValue (reader, "feedback"), 0.7f);
    EXPECT_FLOAT_EQ (plainValue (reader, "loopDiv"), 5.0f);
    EXPECT_FLOAT_EQ (plainValue (reader, "freeze"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (reader, "tone"), 2500.0f);
    EXPECT_FLOAT_EQ (plainValue (reader, "mix"), 0.5f);
}

// --preset sets every parameter after --state and before --set, by name or from a
// preset file, and renders exactly as the processor with those values does.
TEST_F (RenderToolTest, PresetsApplyBetweenTheStateAndTheSettings)
{
    const auto& preset = vt::factoryPresets().front();
    ASSERT_TRUE (file ("copy.vantorpreset").replaceWithText (vt::writePresetText (preset)));

    VantorProcessor app;
    vt::test::setPlainValue (app, "feedback", 0.42f);
    vt::test::setPlainValue (app, "hiss", 0.9f);
    const auto appState = stateOf (app);
    ASSERT_TRUE (file ("app.state").replaceWithData (appState.getData(), appState.getSize()));

    Session session;
    for (const auto& info : vt::kParameterTable)
        session.settings.push_back ({ info.id, "", preset.values[vt::indexOf (info.param)] });
    const auto input = makeBurst (2);
    const auto direct = renderDirectly (input, session);

    for (const auto& nameOrFile : { preset.name, path ("copy.vantorpreset") })
    {
        SCOPED_TRACE (nameOrFile);
        const auto rendered = renderWithTool (input, { "--quiet", "--state", path ("app.state"), "--preset", nameOrFile });
        ASSERT_TRUE (rendered.has_value());
        expectIdentical (rendered->samples, direct);
    }

    renderWithTool (input, { "--quiet", "--state", path ("app.state"), "--preset", preset.name, "--set", "drive=0.77", "--save-state",
                             path ("result.state") });
    juce::MemoryBlock result;
    ASSERT_TRUE (file ("result.state").loadFileAsData (result));
    VantorProcessor reader;
    reader.setStateInformation (result.getData(), (int) result.getSize());
    EXPECT_FLOAT_EQ (plainValue (reader, "feedback"), preset.values[vt::indexOf (vt::Param::feedback)]);
    EXPECT_FLOAT_EQ (plainValue (reader, "hiss"), preset.values[vt::indexOf (vt::Param::hiss)]);
    EXPECT_FLOAT_EQ (plainValue (reader, "drive"), 0.77f);
}

TEST_F (RenderToolTest, ListsTheFactoryPresetsThenTheUsersReadableOnes)
{
    const vt::test::ScopedEnvironment data ("XDG_DATA_HOME", path ("data").toRawUTF8());
    const auto presetFolder = file ("data/Vantor/Presets");
    ASSERT_TRUE (presetFolder.createDirectory());
    ASSERT_TRUE (presetFolder.getChildFile ("Mine.vantorpreset")
                     .replaceWithText (vt::writePresetText ({ "My Loop", "User", vt::defaultPresetValues() })));
    ASSERT_TRUE (presetFolder.getChildFile ("Broken.vantorpreset").replaceWithText ("<VantorPreset"));
    // One named like a factory preset, with a mix of its own, and one whose name rings the terminal's bell.
    const auto& factory = vt::factoryPresets().front();
    auto shadowing = vt::defaultPresetValues();
    shadowing[vt::indexOf (vt::Param::mix)] = 0.125f;
    ASSERT_TRUE (
        presetFolder.getChildFile ("Shadow.vantorpreset").replaceWithText (vt::writePresetText ({ factory.name, "User", shadowing })));
    ASSERT_TRUE (presetFolder.getChildFile ("Bell.vantorpreset")
                     .replaceWithText (vt::writePresetText ({ "Bell\aLoop", "User", vt::defaultPresetValues() })));

    const auto run = runTool ({ "--list-presets" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    juce::StringArray expected;
    for (const auto& preset : vt::factoryPresets())
        expected.add (preset.name + "\t" + preset.category);
    juce::StringArray users{ "Bell?Loop\tUser\tuser", "user:" + factory.name + "\tUser\tuser", "My Loop\tUser\tuser" };
    const auto byName = [] (const juce::String& line) { return line.startsWith ("user:") ? line.substring (5) : line; };
    std::sort (users.begin(), users.end(), [&] (const auto& a, const auto& b) { return byName (a).compareNatural (byName (b)) < 0; });
    expected.addArray (users);
    EXPECT_EQ (run.output.trimEnd(), expected.joinIntoString ("\n"));

    // Each listed name is what --preset takes; the prefixed one gives the user preset's values.
    writeWav (file ("in.wav"), makeBurst (1, 0.2));
    EXPECT_EQ (runTool ({ "--quiet", "--preset", "My Loop", path ("in.wav"), path ("out.wav") }).exitCode, 0);
    for (const auto& [name, mix] :
         { std::pair{ "user:" + factory.name, 0.125 }, std::pair{ factory.name, (double) factory.values[vt::indexOf (vt::Param::mix)] } })
    {
        SCOPED_TRACE (name);
        const auto dryRun = runTool ({ "--dry-run", "--preset", name, path ("in.wav"), path ("dry.wav") }, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (dryRun.exitCode, 0);
        EXPECT_FLOAT_EQ ((float) (double) parseJson (dryRun.output)["parameters"]["mix"], (float) mix);
    }
}

TEST_F (RenderToolTest, SummaryLineUnlessQuietAndNoProgressOffATerminal)
{
    writeWav (file ("in.wav"), makeBurst (1));

    const auto loud = runTool ({ path ("in.wav"), path ("loud.wav") });
    EXPECT_EQ (loud.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (loud.output.trim());
    ASSERT_EQ (lines.size(), 1) << loud.output;
    EXPECT_TRUE (lines[0].contains ("1.500 s of audio rendered in")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("x realtime)")) << lines[0];
    EXPECT_FALSE (loud.output.containsChar ('\r'));

    const auto quiet =
        runTool ({ "--quiet", path ("in.wav"), path ("quiet.wav") }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.output, "");
    EXPECT_TRUE (file ("quiet.wav").existsAsFile());
}

TEST_F (RenderToolTest, RefusesAReadOnlyOutputFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";

    writeWav (file ("in.wav"), makeBurst (1, 0.2));
    ASSERT_TRUE (file ("locked").createDirectory());
    ASSERT_EQ (chmod (path ("locked").toRawUTF8(), 0555), 0);

    const auto run = runTool ({ path ("in.wav"), path ("locked/out.wav") });
    chmod (path ("locked").toRawUTF8(), 0755);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("locked")) << run.output;
    EXPECT_EQ (file ("locked").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RenderToolInformation, ListsTheProcessorsParametersInHostOrder)
{
    const auto run = runTool ({ "--list-params" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (run.output.trim());

    VantorProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (lines.size(), parameters.size()) << run.output;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*parameters[i]);
        auto columns = juce::StringArray::fromTokens (lines[i], " ", "");
        columns.removeEmptyStrings();
        EXPECT_EQ (columns[0], juce::String (i));
        EXPECT_EQ (columns[1], parameter.paramID);
        EXPECT_TRUE (lines[i].contains (parameter.getName (64))) << lines[i];
    }
    EXPECT_TRUE (lines[4].contains ("0 to 1.05") && lines[4].endsWith ("default 0.9")) << lines[4];
    EXPECT_TRUE (lines[3].contains ("2 bars") && lines[3].endsWith ("default 2 (1 bar)")) << lines[3];

    const auto help = runTool ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("Usage: vantor-render [options] INPUT OUTPUT"));
}

// Options as GNU tools take them: "--bits=24" as "--bits 24", -q as --quiet,
// -j2 as -j 2, a file whose name begins with a dash after "--", -h as --help;
// each pair of command lines gives the same bytes.
TEST_F (RenderToolTest, OptionsReadAsGnuToolsReadThem)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.2));
    writeWav (file ("-dash.wav"), makeBurst (2, 0.2));
    struct Case
    {
        juce::StringArray spelled, asBefore;
    };
    const auto in = path ("in.wav"), out = path ("out.wav"), before = path ("before.wav");
    for (const auto& c :
         { Case{ { "--quiet", "--bits=24", "--tail=0.1", in, out }, { "--quiet", "--bits", "24", "--tail", "0.1", in, before } },
           Case{ { "-q", "--set=mix=0.3", in, out }, { "--quiet", "--set", "mix=0.3", in, before } },
           Case{ { "-qj2", "--out-dir", path ("a"), in }, { "--quiet", "-j", "2", "--out-dir", path ("b"), in } },
           Case{ { "--quiet", "--", "-dash.wav", out }, { "--quiet", in, before } } })
    {
        SCOPED_TRACE (c.spelled.joinIntoString (" "));
        // Run from the test's folder, so "-dash.wav" names the file there.
        const auto run = runShell ("cd '" + folder.getFullPathName() + "' && exec '" + juce::String (VANTOR_RENDER_PATH) +
                                   "' --overwrite '" + c.spelled.joinIntoString ("' '") + "'");
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, "") << "-q and --quiet print nothing";
        auto asBefore = c.asBefore;
        asBefore.insert (0, "--overwrite");
        ASSERT_EQ (runTool (asBefore).exitCode, 0);
        const auto spelledOutput = c.spelled.contains ("-qj2") ? file ("a/in.wav") : file ("out.wav");
        const auto beforeOutput = c.spelled.contains ("-qj2") ? file ("b/in.wav") : file ("before.wav");
        EXPECT_EQ (bytesOf (spelledOutput), bytesOf (beforeOutput));
    }

    const auto help = runTool ({ "--help" }, juce::ChildProcess::wantStdOut),
               shortHelp = runTool ({ "-h" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (shortHelp.exitCode, 0);
    EXPECT_EQ (shortHelp.output, help.output);
}

// --help is the one list of options: the manual's copy of it is the same text,
// and the bash completion built on it completes every option it lists, and
// the values of those that take one of a few words.
TEST (RenderToolInformation, HelpIsTheManualsCopyAndDrivesTheCompletion)
{
    const auto help = runTool ({ "--help" }, juce::ChildProcess::wantStdOut).output;
    const auto manual = juce::File (VANTOR_RENDER_MANUAL).loadFileAsString();
    const auto options = manual.fromFirstOccurrenceOf ("## Options\n\n```\n", false, false).upToFirstOccurrenceOf ("```", false, false);
    EXPECT_EQ (options, help) << "docs/vantor-render.md's Options block differs from --help";

    // The candidates bash offers for a command line whose last word is being completed.
    const auto complete = [] (const juce::String& line)
    {
        const auto script = "source /usr/share/bash-completion/bash_completion; source '" + juce::String (VANTOR_RENDER_COMPLETION) +
                            "'; compopt() { :; }; COMP_LINE=\"$1\"; read -ra COMP_WORDS <<<\"$COMP_LINE\"; "
                            "[[ $COMP_LINE == *\" \" ]] && COMP_WORDS+=(\"\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                            "COMP_POINT=${#COMP_LINE}; _vantor_render x \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"; "
                            "printf '%s\\n' \"${COMPREPLY[@]}\"";
        juce::ChildProcess bash;
        EXPECT_TRUE (bash.start (juce::StringArray{ "bash", "-c", script, "completion", juce::String (VANTOR_RENDER_PATH) + " " + line }));
        auto offered = juce::StringArray::fromLines (bash.readAllProcessOutput().trim());
        bash.waitForProcessToFinish (60000);
        return offered;
    };
    auto listed = 0;
    for (const auto& line : juce::StringArray::fromLines (help))
        if (line.startsWith ("  -"))
            for (const auto& name : juce::StringArray::fromTokens (line.trim().upToFirstOccurrenceOf ("  ", false, false), ", ", ""))
                if (name.startsWith ("-"))
                {
                    ++listed;
                    EXPECT_TRUE (complete (name).contains (name)) << name << " is not completed";
                }
    EXPECT_GT (listed, 30);
    EXPECT_EQ (complete ("--dither "), juce::StringArray ({ "tpdf", "none" }));
    EXPECT_EQ (complete ("--bits "), juce::StringArray ({ "16", "24", "32" }));
    EXPECT_EQ (complete ("-q --qui"), juce::StringArray ({ "--quiet" }));
}

// Arguments starting with '@' name files in the test's folder.
struct ErrorCase
{
    const char* name;
    std::vector<const char*> args;
    int exitCode;
    const char* named;                    // what the message must name
    const char* mustNotExist = "out.wav"; // the output, unless the case is about an existing file

    friend void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

using RefusesWithOneClearLine = RenderToolCaseTest<ErrorCase>;

TEST_P (RefusesWithOneClearLine, ExitCodeMessageAndNoOutput)
{
    const auto& errorCase = GetParam();

    writeWav (file ("in.wav"), makeBurst (1, 0.2));
    writeWav (file ("three.wav"), makeBurst (3, 0.2));
    writeWav (file ("stereo.wav"), makeBurst (2, 0.2));
    ASSERT_TRUE (file ("notes.txt").replaceWithText ("not audio"));
    ASSERT_TRUE (file ("bad.state").replaceWithText ("VC2! but not a state"));
    writeStateText (file ("deep.state"), juce::String::repeatedString ("<PARAMS>", 40000));
    // Past the bound by a byte, sparse, so no case pays for writing it.
    writeStateText (file ("huge.state"), "<PARAMS></PARAMS>");
    ASSERT_EQ (::truncate (path ("huge.state").toRawUTF8(), vt::render::kMaxStateFileBytes + 1), 0);
    writeWav (file ("fast.wav"), makeBurst (1, 0.01), 200.0e6);
    writeWav (file ("slow.wav"), makeBurst (1, 0.01), 4000.0);
    writeAiffClaimingSampleBits (file ("wide.aiff"), 65304);
    ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_TRUE (file ("existing.wav").replaceWithText ("keep me"));
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), true));
    ASSERT_TRUE (writeWithAGigabyteOfCues (file ("in.wav"), file ("cues.wav")));
    ASSERT_TRUE (file ("empty.wav").create());
    ASSERT_TRUE (file ("empty.state").create());
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    for (const auto& [name, text] : std::initializer_list<std::pair<const char*, const char*>>{
             { "unknown-id.json", R"({ "parameters": { "nosuch": [[0, 1]] } })" },
             { "out-of-order.json", R"({ "parameters": { "mix": [[2, 0.5], [1, 0.2]] } })" },
             { "out-of-range.json", R"({ "parameters": { "feedback": [[0, 0.5], [1, 1.2]] } })" },
             { "broken.json", R"({ "parameters": { "mix": [[0, 0.5] )" },
             { "bad-point.json", R"({ "parameters": { "mix": [[0, 0.5, 1]] } })" },
             { "bad-press.json", R"({ "heal": ["soon"] })" },
             { "unknown-field.json", R"({ "params": {} })" },
             { "trailing.json", R"({ "heal": [1] } x)" },
             { "two-documents.json", R"({ "heal": [1] }{ "clear": [2] })" },
             { "twice-parameters.json", R"({ "parameters": { "mix": [[0, 0.2]] }, "parameters": { "mix": [[0, 0.9]] } })" },
             { "twice-mix.json", R"({ "parameters": { "mix": [[0, 0.2]], "mix": [[0, 0.9]] } })" },
             { "beyond-64-bits.json", R"({ "heal": [18446744073709551616] })" },
             { "below-a-double.json", R"({ "parameters": { "mix": [[0, 1e-400]] } })" } })
        ASSERT_TRUE (file (name).replaceWithText (text));
    ASSERT_TRUE (file ("deep.json").replaceWithText (R"({ "heal": )" + juce::String::repeatedString ("[", 200000)));

    const auto snapshot = [this]
    {
        juce::StringArray listing;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            listing.add (entry.getFile().getFullPathName() + " " + juce::String (entry.getFileSize()) + " " +
                         juce::String (entry.getModificationTime().toMilliseconds()));
        listing.sort (false);
        return listing;
    };
    const auto before = snapshot();

    juce::StringArray args;
    for (const juce::String arg : errorCase.args)
        args.add (arg.startsWithChar ('@') ? path (arg.substring (1)) : arg);
    const auto run = runTool (args);

    EXPECT_EQ (run.exitCode, errorCase.exitCode) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 1) << run.output;
    EXPECT_TRUE (lines[0].startsWith ("vantor-render: ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (errorCase.named)) << lines[0];
    EXPECT_EQ (lines[0].indexOf ("(see "), lines[0].lastIndexOf ("(see ")) << "one hint at most: " << lines[0];
    EXPECT_EQ (snapshot(), before) << "files appeared, vanished or changed";
    if (errorCase.mustNotExist != nullptr)
    {
        EXPECT_FALSE (file (errorCase.mustNotExist).exists());
    }
}

INSTANTIATE_TEST_SUITE_P (
    RenderTool, RefusesWithOneClearLine,
    ::testing::Values (
        ErrorCase{ "UnknownOption", { "--frobnicate", "@in.wav", "@out.wav" }, 2, "--frobnicate" },
        ErrorCase{ "UnknownOptionWithAValue", { "--frobnicate=1", "@in.wav", "@out.wav" }, 2, "--frobnicate: unknown option" },
        ErrorCase{ "UnknownShortOption", { "-x", "@in.wav", "@out.wav" }, 2, "-x: unknown option" },
        ErrorCase{ "SwitchGivenAValue", { "--quiet=1", "@in.wav", "@out.wav" }, 2, "--quiet: takes no value" },
        ErrorCase{ "ValueAfterTheSignEmpty", { "--tail=", "@in.wav", "@out.wav" }, 2, "--tail: its value is empty" },
        ErrorCase{ "ShortOptionWithoutValue", { "@in.wav", "@out.wav", "-j" }, 2, "-j: missing its value" },
        ErrorCase{ "DitherUnknown", { "--bits", "16", "--dither", "rectangular", "@in.wav", "@out.wav" }, 2, "--dither rectangular" },
        ErrorCase{ "OggQualityAboveTen", { "--quality", "11", "@in.wav", "@out.ogg" }, 2, "--quality 11", "out.ogg" },
        ErrorCase{ "OggWithIntegerBits", { "--bits", "16", "@in.wav", "@out.ogg" }, 1, "--quality", "out.ogg" },
        ErrorCase{ "QualityOfAWav", { "--quality", "5", "@in.wav", "@out.wav" }, 1, "--quality" },
        ErrorCase{ "RateBelowAnyAudioRate", { "--rate", "100", "@in.wav", "@out.wav" }, 2, "--rate 100" },
        ErrorCase{ "ThreeChannels", { "--channels", "3", "@in.wav", "@out.wav" }, 2, "--channels 3" },
        ErrorCase{ "StereoInputToMono", { "--channels", "1", "@stereo.wav", "@out.wav" }, 1, "stereo.wav" },
        ErrorCase{ "UnknownParameter", { "--set", "nosuch=1", "@in.wav", "@out.wav" }, 2, "nosuch" },
        ErrorCase{ "SettingWithoutValue", { "--set", "mix", "@in.wav", "@out.wav" }, 2, "mix" },
        ErrorCase{ "ValueNotANumber", { "--set", "mix=loud", "@in.wav", "@out.wav" }, 2, "mix=loud" },
        ErrorCase{ "ValueAboveRange", { "--set", "feedback=1.06", "@in.wav", "@out.wav" }, 2, "feedback" },
        ErrorCase{ "ValueBelowRange", { "--set", "outGain=-24.5", "@in.wav", "@out.wav" }, 2, "outGain" },
        ErrorCase{ "SwitchNotOnOrOff", { "--set", "freeze=2", "@in.wav", "@out.wav" }, 2, "freeze" },
        ErrorCase{ "ChoiceIndexOutOfRange", { "--set", "loopDiv=6", "@in.wav", "@out.wav" }, 2, "loopDiv" },
        ErrorCase{ "ChoiceTextUnknown", { "--set", "loopDiv=3 bars", "@in.wav", "@out.wav" }, 2, "loopDiv" },
        ErrorCase{ "BlockSizeZero", { "--block", "0", "@in.wav", "@out.wav" }, 2, "--block" },
        ErrorCase{ "BlockSizeTooLarge", { "--block", "65537", "@in.wav", "@out.wav" }, 2, "--block" },
        ErrorCase{ "BlockSizeFractional", { "--block", "1.5", "@in.wav", "@out.wav" }, 2, "--block" },
        ErrorCase{ "OptionWithoutValue", { "@in.wav", "@out.wav", "--tail" }, 2, "--tail" },
        ErrorCase{ "NegativeTail", { "--tail", "-1", "@in.wav", "@out.wav" }, 2, "--tail" },
        ErrorCase{ "PressTimeNotANumber", { "--heal-at", "soon", "@in.wav", "@out.wav" }, 2, "--heal-at" },
        ErrorCase{ "SeedZero", { "--seed", "0", "@in.wav", "@out.wav" }, 2, "--seed 0" },
        ErrorCase{ "SeedBeyond32Bits", { "--seed", "4294967296", "@in.wav", "@out.wav" }, 2, "--seed" },
        ErrorCase{ "TempoZero", { "--bpm", "0", "@in.wav", "@out.wav" }, 2, "--bpm" },
        ErrorCase{ "UnsupportedBits", { "--bits", "20", "@in.wav", "@out.wav" }, 2, "--bits" },
        ErrorCase{ "MissingOutput", { "@in.wav" }, 2, "OUTPUT" }, ErrorCase{ "MissingInputAndOutput", {}, 2, "INPUT", nullptr },
        ErrorCase{ "InputMissing", { "@missing.wav", "@out.wav" }, 1, "missing.wav" },
        ErrorCase{ "InputNotAudio", { "@notes.txt", "@out.wav" }, 1, "notes.txt" },
        ErrorCase{ "InputHasThreeChannels", { "@three.wav", "@out.wav" }, 1, "three.wav" },
        ErrorCase{ "OutputExists", { "@in.wav", "@existing.wav" }, 1, "existing.wav", nullptr },
        ErrorCase{ "OutputFolderMissing", { "@in.wav", "@nowhere/out.wav" }, 1, "nowhere", "nowhere" },
        ErrorCase{ "OutputFolderIsAFile", { "@in.wav", "@notes.txt/out.wav" }, 1, "notes.txt", nullptr },
        ErrorCase{ "OutputIsTheInputThroughALink", { "--overwrite", "@in.wav", "@link.wav" }, 1, "link.wav", nullptr },
        ErrorCase{ "OutputFormatUnknown", { "@in.wav", "@out.mp3" }, 1, "out.mp3", "out.mp3" },
        ErrorCase{ "FloatFlac", { "@in.wav", "@out.flac" }, 1, "out.flac", "out.flac" },
        ErrorCase{ "FloatAiff", { "--bits", "32", "@in.wav", "@out.aiff" }, 1, "out.aiff", "out.aiff" },
        ErrorCase{ "StateNotAState", { "--state", "@bad.state", "@in.wav", "@out.wav" }, 1, "bad.state" },
        ErrorCase{ "StateTooLarge", { "--state", "@huge.state", "@in.wav", "@out.wav" }, 1, "huge.state" },
        ErrorCase{ "StateIsAFifo", { "--state", "@pipe.wav", "@in.wav", "@out.wav" }, 1, "pipe.wav" },
        ErrorCase{ "StateIsADevice", { "--state", "/dev/zero", "@in.wav", "@out.wav" }, 1, "/dev/zero" },
        ErrorCase{ "InputIsAFifo", { "@pipe.wav", "@out.wav" }, 1, "pipe.wav" },
        ErrorCase{ "InputRateTooHigh", { "@fast.wav", "@out.wav" }, 1, "fast.wav" },
        ErrorCase{ "InputSamplesWiderThanAnyFormat", { "@wide.aiff", "@out.wav" }, 1, "wide.aiff" },
        ErrorCase{ "InputRateTooLow", { "@slow.wav", "@out.wav" }, 1, "slow.wav" },
        ErrorCase{ "TailBeyondADay", { "--tail", "1e15", "@in.wav", "@out.wav" }, 2, "--tail" },
        ErrorCase{ "PressBeyondADay", { "--clear-at", "86400.5", "@in.wav", "@out.wav" }, 2, "--clear-at" },
        ErrorCase{ "SaveStateIsTheInput", { "--save-state", "@in.wav", "@in.wav", "@out.wav" }, 1, "in.wav" },
        ErrorCase{ "SaveStateExists", { "--save-state", "@existing.wav", "@in.wav", "@out.wav" }, 1, "existing.wav" },
        ErrorCase{ "SaveStateIsTheOutput", { "--overwrite", "--save-state", "@out.wav", "@in.wav", "@out.wav" }, 1, "out.wav" },
        ErrorCase{ "StateNestedTooDeeply", { "--state", "@deep.state", "@in.wav", "@out.wav" }, 1, "deep.state" },
        ErrorCase{ "StateMissing", { "--state", "@none.state", "@in.wav", "@out.wav" }, 1, "none.state" },
        ErrorCase{ "StateFolderMissing", { "--save-state", "@nowhere/s.state", "@in.wav", "@out.wav" }, 1, "s.state" },
        ErrorCase{ "InputEmpty", { "@empty.wav", "@out.wav" }, 1, "empty.wav" },
        ErrorCase{ "InputChunkBeyondTheFile", { "@cues.wav", "@out.wav" }, 1, "cues.wav" },
        ErrorCase{ "InputIsAFolder", { "@folder.wav", "@out.wav" }, 1, "folder.wav" },
        ErrorCase{ "StateEmpty", { "--state", "@empty.state", "@in.wav", "@out.wav" }, 1, "empty.state" },
        ErrorCase{ "StateIsAFolder", { "--state", "@folder.wav", "@in.wav", "@out.wav" }, 1, "folder.wav" },
        ErrorCase{ "ValueNotFinite", { "--set", "mix=nan", "@in.wav", "@out.wav" }, 2, "mix=nan" },
        ErrorCase{ "TempoInfinite", { "--bpm", "inf", "@in.wav", "@out.wav" }, 2, "--bpm" },
        ErrorCase{ "TailEmpty", { "--tail", "", "@in.wav", "@out.wav" }, 2, "--tail" },
        ErrorCase{ "OutDirEmpty", { "--overwrite", "--out-dir", "", "@in.wav", "@existing.wav" }, 2, "--out-dir", nullptr },
        ErrorCase{ "PresetEmpty", { "--preset", "", "@in.wav", "@out.wav" }, 2, "--preset" },
        ErrorCase{ "StateNameEmpty", { "--state", "", "@in.wav", "@out.wav" }, 2, "--state" },
        ErrorCase{ "SaveStateNameEmpty", { "--save-state", "", "@in.wav", "@out.wav" }, 2, "--save-state" },
        ErrorCase{ "AutomationUnknownId", { "--automation", "@unknown-id.json", "@in.wav", "@out.wav" }, 2, "nosuch" },
        ErrorCase{ "AutomationOutOfOrder", { "--automation", "@out-of-order.json", "@in.wav", "@out.wav" }, 2, "order" },
        ErrorCase{ "AutomationOutOfRange", { "--automation", "@out-of-range.json", "@in.wav", "@out.wav" }, 2, "feedback" },
        ErrorCase{ "AutomationBrokenJson", { "--automation", "@broken.json", "@in.wav", "@out.wav" }, 2, "broken.json" },
        ErrorCase{ "AutomationBadPoint", { "--automation", "@bad-point.json", "@in.wav", "@out.wav" }, 2, "[0, 0.5, 1]" },
        ErrorCase{ "AutomationBadPress", { "--automation", "@bad-press.json", "@in.wav", "@out.wav" }, 2, "heal" },
        ErrorCase{ "AutomationUnknownField", { "--automation", "@unknown-field.json", "@in.wav", "@out.wav" }, 2, "params" },
        ErrorCase{ "AutomationNestedTooDeeply", { "--automation", "@deep.json", "@in.wav", "@out.wav" }, 2, "deep.json" },
        ErrorCase{ "AutomationTrailingText", { "--automation", "@trailing.json", "@in.wav", "@out.wav" }, 2, "trailing.json" },
        ErrorCase{ "AutomationTwoDocuments", { "--automation", "@two-documents.json", "@in.wav", "@out.wav" }, 2, "two-documents.json" },
        ErrorCase{ "AutomationFieldTwice",
                   { "--automation", "@twice-parameters.json", "@in.wav", "@out.wav" },
                   2,
                   "\"parameters\" appears twice" },
        ErrorCase{ "AutomationCourseTwice", { "--automation", "@twice-mix.json", "@in.wav", "@out.wav" }, 2, "\"mix\" appears twice" },
        ErrorCase{ "AutomationIntegerBeyond64Bits",
                   { "--automation", "@beyond-64-bits.json", "@in.wav", "@out.wav" },
                   2,
                   "18446744073709551616 does not fit" },
        ErrorCase{
            "AutomationNumberBelowADouble", { "--automation", "@below-a-double.json", "@in.wav", "@out.wav" }, 2, "1e-400 is too small" },
        ErrorCase{ "AutomationIsADevice", { "--automation", "/dev/zero", "@in.wav", "@out.wav" }, 2, "/dev/zero" },
        ErrorCase{ "AutomationIsAFifo", { "--automation", "@pipe.wav", "@in.wav", "@out.wav" }, 2, "pipe.wav" },
        ErrorCase{ "AutomationAndInputBothStdin", { "--automation", "-", "-", "@out.wav" }, 2, "stdin" },
        ErrorCase{ "AutomationFromStdinTwice", { "--automation", "-", "--automation", "-", "@in.wav", "@out.wav" }, 2, "only once" },
        ErrorCase{ "AutomationMissing", { "--automation", "@none.json", "@in.wav", "@out.wav" }, 2, "none.json" },
        ErrorCase{ "RampUnknownId", { "--ramp", "nosuch=0:1", "@in.wav", "@out.wav" }, 2, "nosuch" },
        ErrorCase{ "RampOutOfOrder", { "--ramp", "mix=1:0,0.5:1", "@in.wav", "@out.wav" }, 2, "order" },
        ErrorCase{ "RampSwitchBetweenValues", { "--ramp", "freeze=0:0.5", "@in.wav", "@out.wav" }, 2, "freeze" },
        ErrorCase{ "RampWithoutTime", { "--ramp", "mix=0.5", "@in.wav", "@out.wav" }, 2, "mix=0.5" },
        ErrorCase{ "RampWithoutPoints", { "--ramp", "mix=", "@in.wav", "@out.wav" }, 2, "mix=" },
        ErrorCase{ "RampWithoutPointsDryRun", { "--dry-run", "--ramp", "mix=", "@in.wav", "@out.wav" }, 2, "mix=" },
        ErrorCase{ "RampOfAChoiceWithoutPoints", { "--ramp", "loopDiv=", "@in.wav", "@out.wav" }, 2, "loopDiv=" },
        ErrorCase{ "RampOfASetParameter", { "--set", "mix=0.5", "--ramp", "mix=0:0.2,1:0.9", "@in.wav", "@out.wav" }, 2, "--set mix" },
        ErrorCase{ "RampTwice", { "--ramp", "mix=0:1", "--ramp", "mix=1:0", "@in.wav", "@out.wav" }, 2, "mix" },
        ErrorCase{ "TailLevelNotNegative", { "--tail", "auto:3", "@in.wav", "@out.wav" }, 2, "auto:3" },
        ErrorCase{ "ThreadsZero", { "-j", "0", "@in.wav", "@out.wav" }, 2, "-j" },
        ErrorCase{ "TemplateWithoutOutDir", { "--name-template", "{name}.wav", "@in.wav", "@out.wav" }, 2, "--out-dir" },
        ErrorCase{ "TemplateWithoutName", { "--out-dir", "@", "--name-template", "x.wav", "@in.wav" }, 2, "{name}", nullptr },
        ErrorCase{ "BatchOfStdin", { "--out-dir", "@", "-" }, 2, "stdin", nullptr },
        ErrorCase{ "SaveStateOntoTheAudioStream", { "--save-state", "-", "@in.wav", "-" }, 2, "--save-state -", nullptr },
        ErrorCase{ "SaveStateOntoTheJson", { "--json", "--save-state", "-", "@in.wav", "@out.wav" }, 2, "--save-state -" },
        ErrorCase{ "SaveStateInABatch", { "--out-dir", "@", "--save-state", "@s.state", "@in.wav" }, 2, "--save-state", "s.state" },
        ErrorCase{ "JsonOntoTheAudioStream", { "--json", "@in.wav", "-" }, 2, "--json", nullptr },
        ErrorCase{ "BatchWritingOneFileTwice",
                   { "--out-dir", "@", "--name-template", "{name}.wav", "@in.wav", "@in.flac" },
                   2,
                   "in.flac",
                   nullptr },
        ErrorCase{ "PresetUnknown", { "--preset", "No Such Preset", "@in.wav", "@out.wav" }, 2, "No Such Preset" },
        ErrorCase{ "PresetFileNotAPreset", { "--preset", "@notes.txt", "@in.wav", "@out.wav" }, 1, "notes.txt" },
        ErrorCase{ "PresetFileIsAFolder", { "--preset", "@folder.wav", "@in.wav", "@out.wav" }, 1, "folder.wav" }),
    [] (const auto& test) { return std::string (test.param.name); });

// A WAV file cut short, or whose header claims far more than it holds, renders
// what it holds, as if the file were complete at that length, and says so; so
// does such a stream on stdin.
TEST_F (RenderToolTest, ShortFilesRenderWhatTheyHold)
{
    const auto input = makeBurst (2);
    writeWav (file ("whole.wav"), input);
    juce::MemoryBlock whole;
    ASSERT_TRUE (file ("whole.wav").loadFileAsData (whole));
    const auto* bytes = static_cast<const char*> (whole.getData());
    const auto dataChunk = (size_t) (std::search (bytes, bytes + whole.getSize(), "data", "data" + 4) - bytes);
    ASSERT_LT (dataChunk, whole.getSize());
    const auto headerBytes = dataChunk + 8;
    const auto framesKept = 30011;
    const auto cutSize = headerBytes + (size_t) framesKept * 2 * sizeof (float) + 5; // and part of a frame

    struct Case
    {
        const char* name;
        juce::uint32 claimedDataBytes;
    };
    for (const auto& c : { Case{ "cut.wav", 0 }, Case{ "claims4GB.wav", 0xF0000000u } })
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock cut (bytes, cutSize);
        if (c.claimedDataBytes != 0)
        {
            const auto littleEndian = juce::ByteOrder::swapIfBigEndian (c.claimedDataBytes);
            std::memcpy (static_cast<char*> (cut.getData()) + dataChunk + 4, &littleEndian, 4);
        }
        ASSERT_TRUE (file (c.name).replaceWithData (cut.getData(), cut.getSize()));

        const auto run = runTool ({ "--quiet", path (c.name), path ("out.wav"), "--overwrite" });
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (juce::String (c.name) + ": the file ends after " + juce::String (framesKept))) << run.output;
        const auto piped = runTool ({ "--quiet", "-", path ("piped.wav"), "--overwrite" }, juce::ChildProcess::wantStdErr, path (c.name));

        juce::AudioBuffer<float> held (2, framesKept);
        for (int channel = 0; channel < 2; ++channel)
            held.copyFrom (channel, 0, input, channel, 0, framesKept);
        for (const auto* output : { "out.wav", "piped.wav" })
        {
            const auto rendered = readAudio (file (output));
            ASSERT_TRUE (rendered.has_value());
            expectIdentical (rendered->samples, renderDirectly (held, {}));
        }
        EXPECT_EQ (piped.exitCode, 0);
        EXPECT_TRUE (piped.output.contains ("-: the stream ends after " + juce::String (framesKept))) << piped.output;
    }
}

// A FLAC file's header may claim billions of frames that the file cannot hold;
// the reader would pad them with silence, so the render would run for days.
// It renders what the file holds and says so, like a WAV file cut short.
TEST_F (RenderToolTest, FlacFilesClaimingMoreThanTheyHoldRenderWhatTheyHold)
{
    const auto input = makeBurst (2, 0.5);
    {
        juce::FlacAudioFormat flac;
        auto stream = std::make_unique<juce::FileOutputStream> (file ("whole.flac"));
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
    }
    const auto held = readAudio (file ("whole.flac"));
    ASSERT_TRUE (held.has_value());
    ASSERT_EQ (held->samples.getNumSamples(), input.getNumSamples());

    // STREAMINFO's 36-bit total sample count ends its eighteenth byte, which follows
    // the four-byte "fLaC" and the block's four-byte header.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("whole.flac").loadFileAsData (bytes));
    auto* streamInfo = static_cast<juce::uint8*> (bytes.getData()) + 8;
    constexpr juce::uint64 claimedFrames = 0xFFFFFFFFull; // over a day of audio at 48 kHz
    streamInfo[13] = (juce::uint8) ((streamInfo[13] & 0xF0) | (claimedFrames >> 32));
    for (int i = 0; i < 4; ++i)
        streamInfo[14 + i] = (juce::uint8) (claimedFrames >> (24 - 8 * i));
    ASSERT_TRUE (file ("claims.flac").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runTool ({ "--quiet", path ("claims.flac"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("claims.flac: the file ends after " + juce::String (input.getNumSamples()) + " of the " +
                                      juce::String ((juce::int64) claimedFrames) + " sample frames"))
        << run.output;
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    expectIdentical (rendered->samples, renderDirectly (held->samples, {}));
}

// A disk that fills up during the render (here a file size limit, which fails
// writes the same way without needing a small file system) leaves nothing.
TEST_F (RenderToolTest, AFailedWriteExitsWithOneAndLeavesNothing)
{
    writeWav (file ("in.wav"), makeBurst (2));
    const auto command = "trap '' XFSZ; ulimit -f 64; exec \"" + juce::String (VANTOR_RENDER_PATH) + "\" --quiet \"" + path ("in.wav") +
                         "\" \"" + path ("out.wav") + "\"";
    const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
    const auto& output = shellRun.output;
    EXPECT_EQ (shellRun.exitCode, 1);
    EXPECT_TRUE (output.contains ("out.wav: write error")) << output;
    EXPECT_EQ (juce::StringArray::fromLines (output.trim()).size(), 1) << output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a temporary file was left";
}

// Stopped by a signal at any point, the tool removes its temporary file; a
// crash does too before it ends the process.
TEST_F (RenderToolTest, SignalsRemoveTheTemporaryFile)
{
    writeWav (file ("in.wav"), makeBurst (2));
    struct Case
    {
        int signal;
        bool exits; // with 128 + the signal's number; otherwise it dies of the signal
    };
    for (const auto& c : { Case{ SIGINT, true }, Case{ SIGTERM, true }, Case{ SIGHUP, true }, Case{ SIGSEGV, false } })
    {
        SCOPED_TRACE (strsignal (c.signal));
        const std::string tool = VANTOR_RENDER_PATH, in = path ("in.wav").toStdString(), out = path ("out.wav").toStdString();
        const char* argv[] = { tool.c_str(), "--quiet", "--tail", "3000", in.c_str(), out.c_str(), nullptr };
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);

        // Signalled once it is writing, its temporary file beside OUTPUT.
        const auto started = juce::Time::getMillisecondCounter();
        while (folder.getNumberOfChildFiles (juce::File::findFiles, ".out.wav.*") == 0 &&
               juce::Time::getMillisecondCounter() - started < 20000)
            juce::Thread::sleep (5);
        ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".out.wav.*"), 1);
        kill (pid, c.signal);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        if (c.exits)
        {
            ASSERT_TRUE (WIFEXITED (status));
            EXPECT_EQ (WEXITSTATUS (status), 128 + c.signal);
        }
        else
        {
            ASSERT_TRUE (WIFSIGNALED (status));
            EXPECT_EQ (WTERMSIG (status), c.signal);
        }
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only the input may remain";
    }
}
// Ramps reach the processor at each block's first sample, snapped to the
// parameter's step; a switch or a choice steps at its point. The values below
// are worked out by hand for mix=0.02:0.2,0.07:0.9 (14 per second between the
// points), freeze stepping on at 0.03 s (sample 1440) and the division from
// "1/4" to "1/2" at 0.1 s (sample 4800). At 1200 bpm those divisions are loops
// of 50 and 100 ms, so the freeze is heard one loop later, before the
// division changes, and the longer loop within the 0.15 s render.
struct RampCase
{
    const char* name;
    int blockSize;
    std::vector<BlockValues> expected;

    friend void PrintTo (const RampCase& c, std::ostream* os) { *os << c.name; }
};

using RampsFollowTheBlocks = RenderToolCaseTest<RampCase>;

TEST_P (RampsFollowTheBlocks, ValuesWorkedOutByHand)
{
    const auto& [name, blockSize, expected] = GetParam();
    const auto input = makeBurst (2, 0.15);
    Session session;
    session.settings = { { "loopSync", "on", 1.0f } };
    session.bpm = 1200.0;
    session.blockSize = blockSize;

    auto args = session.arguments();
    args.addArray ({ "--ramp", "mix=0.02:0.2,0.07:0.9", "--ramp", "freeze=0:off,0.03:on", "--ramp", "loopDiv=0:1/4,0.1:1/2" });
    const auto rendered = renderWithTool (input, args);
    ASSERT_TRUE (rendered.has_value());
    expectIdentical (rendered->samples, renderDirectly (input, session, expected));

    // The same values a block late, as a slip in the timing would give, sound different.
    for (const auto& course : expected)
    {
        SCOPED_TRACE (course.id);
        auto late = expected;
        for (auto& other : late)
            if (std::strcmp (other.id, course.id) == 0)
                other.values.insert (other.values.begin(), other.values.front());
        EXPECT_FALSE (identical (rendered->samples, renderDirectly (input, session, late)));
    }
}

INSTANTIATE_TEST_SUITE_P (RenderTool, RampsFollowTheBlocks,
                          ::testing::Values (
                              // Blocks start every 10 ms: on the points themselves and on whole steps between them.
                              RampCase{ "Blocks480",
                                        480,
                                        { { "mix", { 0.2f, 0.2f, 0.2f, 0.34f, 0.48f, 0.62f, 0.76f, 0.9f } },
                                          { "freeze", { 0, 0, 0, 1 } },
                                          { "loopDiv", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } } } },
                              // Blocks start every 10.67 ms: block 2 at 21.33 ms asks for 0.218667, which snaps to 0.219;
                              // block 4 asks for 0.517333 (0.517), block 5 for 0.666667 (0.667); freeze starts with block 3 at
                              // sample 1536, the division with block 10 at sample 5120.
                              RampCase{ "Blocks512",
                                        512,
                                        { { "mix", { 0.2f, 0.2f, 0.219f, 0.368f, 0.517f, 0.667f, 0.816f, 0.9f } },
                                          { "freeze", { 0, 0, 0, 1 } },
                                          { "loopDiv", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } } } }),
                          [] (const auto& test) { return std::string (test.param.name); });

// An automation file gives what the same courses and presses on the command line give.
TEST_F (RenderToolTest, AutomationFilesMatchTheCommandLine)
{
    const auto input = makeBurst (2, 0.6);
    ASSERT_TRUE (
        file ("course.json").replaceWithText (R"({ "parameters": { "disDepth": [[0, 0], [0.5, 1]], "loopDiv": [[0, "1/4"], [0.3, "1/2"]],
                                            "loopSync": [[0, "on"]] },
                                            "heal": [0.2], "clear": [0.4] })"));
    const juce::StringArray common{ "--quiet", "--set", "disRate=0.9", "--bpm", "240" };

    auto fromFile = common;
    fromFile.addArray ({ "--automation", path ("course.json") });
    auto fromOptions = common;
    fromOptions.addArray ({ "--ramp", "disDepth=0:0,0.5:1", "--ramp", "loopDiv=0:1/4,0.3:1/2", "--set", "loopSync=on", "--heal-at", "0.2",
                            "--clear-at", "0.4" });
    auto still = common;
    still.addArray ({ "--set", "loopSync=on", "--set", "loopDiv=1/4" });

    const auto a = renderWithTool (input, fromFile, "file.wav");
    const auto b = renderWithTool (input, fromOptions, "options.wav");
    const auto c = renderWithTool (input, still, "still.wav");
    ASSERT_TRUE (a && b && c);
    expectIdentical (a->samples, b->samples);
    EXPECT_FALSE (identical (a->samples, c->samples)) << "the automation had no effect";
}

// The JSON summary describes the file written: its length, level and clipping
// as read back, and the parameters the first block saw.
TEST_F (RenderToolTest, JsonSummaryDescribesTheRender)
{
    auto loud = makeBurst (2, 0.5);
    loud.applyGain (2.0f);
    writeWav (file ("in.wav"), loud);
    const auto run = runTool ({ "--json", "--quiet", "--set", "outGain=12", "--set", "mix=0", "--ramp", "drive=0:0.25,1:0.75", "--tail",
                                "0.25", path ("in.wav"), path ("out.wav") },
                              juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto summary = parseJson (run.output);
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());

    const auto& audio = rendered->samples;
    juce::int64 clipped = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            clipped += std::abs (audio.getSample (channel, i)) >= 0.999f;
    ASSERT_GT (clipped, 0) << "the input should drive the limiter into clipping";

    EXPECT_EQ (summary["output"].toString(), path ("out.wav"));
    EXPECT_EQ ((double) summary["sampleRate"], kRate);
    EXPECT_EQ ((int) summary["channels"], 2);
    EXPECT_EQ ((juce::int64) summary["frames"], audio.getNumSamples());
    EXPECT_EQ ((juce::int64) summary["inputFrames"], loud.getNumSamples());
    EXPECT_DOUBLE_EQ ((double) summary["tailSeconds"], 0.25);
    EXPECT_EQ (summary["tailEndedBy"].toString(), "fixed");
    EXPECT_EQ ((juce::int64) summary["clippedSamples"], clipped);
    EXPECT_NEAR ((double) summary["peakDbfs"], juce::Decibels::gainToDecibels ((double) audio.getMagnitude (0, audio.getNumSamples())),
                 1e-4);
    EXPECT_GT ((double) summary["realtimeFactor"], 0.0);
    EXPECT_EQ (summary["version"].toString(), JucePlugin_VersionString);
    EXPECT_FALSE ((bool) summary["dryRun"]);
    const auto& parameters = summary["parameters"];
    EXPECT_EQ ((double) parameters["outGain"], 12.0);
    EXPECT_EQ ((double) parameters["drive"], 0.25);
    EXPECT_EQ ((double) parameters["feedback"], 0.9);
    EXPECT_EQ (parameters.getDynamicObject()->getProperties().size(), (int) vt::kNumParameters);
}

// A dry run resolves the state, the settings, the automation and the files,
// prints the same object, and writes nothing; a problem it finds fails it as a render would.
TEST_F (RenderToolTest, DryRunResolvesEverythingAndWritesNothing)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.5));
    const auto run =
        runTool ({ "--dry-run", "--set", "mix=0.8", "--ramp", "tone=0.5:600,1:900", "--tail", "auto", path ("in.wav"), path ("out.wav") },
                 juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto summary = parseJson (run.output);
    EXPECT_TRUE ((bool) summary["dryRun"]);
    EXPECT_EQ ((juce::int64) summary["inputFrames"], 24000);
    EXPECT_TRUE (summary["frames"].isVoid()) << "an automatic tail's length is not known before rendering";
    EXPECT_TRUE (summary["peakDbfs"].isVoid());
    EXPECT_EQ ((double) summary["parameters"]["mix"], 0.8);
    EXPECT_EQ ((double) summary["parameters"]["tone"], 600.0);
    EXPECT_FALSE (file ("out.wav").exists());

    ASSERT_TRUE (file ("taken.wav").replaceWithText ("keep me"));
    const auto refused = runTool ({ "--dry-run", path ("in.wav"), path ("taken.wav") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("taken.wav: already exists")) << refused.output;

    // A batch folder that the render would make is not made.
    const auto batch = runTool ({ "--dry-run", "--quiet", "--out-dir", path ("printed/takes"), path ("in.wav") });
    EXPECT_EQ (batch.exitCode, 0) << batch.output;
    EXPECT_FALSE (file ("printed").exists());
}

TEST (RenderToolInformation, ListsTheParametersAsJson)
{
    const auto run = runTool ({ "--list-params", "--json" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0);
    const auto list = parseJson (run.output);
    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), (int) (vt::kNumParameters + vt::kSessionSwitchTable.size()));
    for (const auto& info : vt::kSessionSwitchTable)
    {
        const auto& entry = list[(int) (vt::kNumParameters + (size_t) info.which)];
        EXPECT_EQ (entry["id"].toString(), info.id);
        EXPECT_EQ (entry["kind"].toString(), "switch");
        EXPECT_EQ ((double) entry["default"], 0.0);
    }
    for (const auto& info : vt::kParameterTable)
    {
        const auto& entry = list[(int) vt::indexOf (info.param)];
        SCOPED_TRACE (info.id);
        EXPECT_EQ (entry["id"].toString(), info.id);
        EXPECT_EQ (entry["name"].toString(), info.name);
        EXPECT_EQ ((float) (double) entry["min"], info.start);
        EXPECT_EQ ((float) (double) entry["max"], info.end);
        EXPECT_EQ ((float) (double) entry["step"], info.interval);
        EXPECT_EQ ((float) (double) entry["default"], info.defaultValue);
        EXPECT_EQ (entry["unit"].toString(), info.unit);
    }
    EXPECT_EQ (list[3]["kind"].toString(), "choice");
    EXPECT_EQ (list[3]["items"][4].toString(), "4 bars");
    EXPECT_EQ (list[5]["kind"].toString(), "switch");
}

// --fail-on-clip turns a clipped render into exit status 3; the file is still written.
TEST_F (RenderToolTest, ClippingIsCountedAndFailsOnlyWhenAsked)
{
    auto loud = makeBurst (1, 0.3);
    loud.applyGain (2.0f);
    writeWav (file ("in.wav"), loud);
    const juce::StringArray hot{ "--set", "outGain=12", "--set", "mix=0", path ("in.wav") };

    auto plain = hot;
    plain.add (path ("plain.wav"));
    const auto counted = runTool (plain);
    EXPECT_EQ (counted.exitCode, 0);
    EXPECT_TRUE (counted.output.contains ("samples at or beyond +-0.999")) << counted.output;

    auto failing = hot;
    failing.addArray ({ "--fail-on-clip", "--quiet", path ("failing.wav") });
    const auto failed = runTool (failing);
    EXPECT_EQ (failed.exitCode, 3);
    EXPECT_EQ (juce::StringArray::fromLines (failed.output.trim()).size(), 1) << failed.output;
    EXPECT_TRUE (failed.output.contains ("--fail-on-clip")) << failed.output;
    EXPECT_TRUE (file ("failing.wav").existsAsFile());

    const auto clean = runTool ({ "--fail-on-clip", "--quiet", "--set", "outGain=-12", path ("in.wav"), path ("clean.wav") });
    EXPECT_EQ (clean.exitCode, 0) << clean.output;
}

int loudestSampleBefore (const juce::AudioBuffer<float>& audio, int end, float threshold)
{
    for (int i = end - 1; i >= 0; --i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            if (std::abs (audio.getSample (channel, i)) >= threshold)
                return i;
    return -1;
}

// Float WAVs carry the header that float formats need (sox warns of the
// short PCM form), mono and stereo.
TEST_F (RenderToolTest, FloatFilesReadWithoutAWarning)
{
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto input = "in" + juce::String (channels) + ".wav", output = "out" + juce::String (channels) + ".wav";
        writeWav (file (input), makeBurst (channels, 0.2));
        ASSERT_EQ (runTool ({ "--quiet", path (input), path (output) }).exitCode, 0);
        const auto info = runShell ("sox --i '" + path (output) + "'", juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        EXPECT_EQ (info.exitCode, 0) << info.output;
        EXPECT_FALSE (info.output.contains ("WARN")) << info.output;
        EXPECT_TRUE (info.output.contains ("32-bit Floating Point")) << info.output;
        EXPECT_TRUE (info.output.contains ("Channels       : " + juce::String (channels))) << info.output;
    }
}

// A synced loop without --bpm follows the tempo a host without a play head
// gives; one warning line says so, whenever in the render the sync was on.
TEST_F (RenderToolTest, WarnsOfTheAssumedTempoOnlyForASyncedLoopWithoutBpm)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.3));
    struct Case
    {
        juce::StringArray settings;
        bool warns;
    };
    for (const auto& c : { Case{ { "--set", "loopSync=on" }, true }, Case{ { "--ramp", "loopSync=0:off,0.2:on" }, true },
                           Case{ { "--set", "loopSync=on", "--bpm", "120" }, false }, Case{ {}, false } })
    {
        SCOPED_TRACE (c.settings.joinIntoString (" "));
        auto args = c.settings;
        args.addArray ({ "--quiet", "--overwrite", path ("in.wav"), path ("out.wav") });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        if (c.warns)
        {
            ASSERT_EQ (lines.size(), 1) << run.output;
            EXPECT_TRUE (lines[0].contains ("no --bpm") && lines[0].contains ("120 bpm")) << run.output;
        }
        else
        {
            EXPECT_TRUE (run.output.trim().isEmpty()) << run.output;
        }
    }
}

// The energy of each stretch of `window` samples from `start` on, up to `end`.
std::vector<double> windowEnergies (const juce::AudioBuffer<float>& audio, int start, int end, int window)
{
    std::vector<double> energies;
    for (int from = start; from + window <= end; from += window)
    {
        auto energy = 0.0;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = from; i < from + window; ++i)
                energy += (double) audio.getSample (channel, i) * (double) audio.getSample (channel, i);
        energies.push_back (energy);
    }
    return energies;
}

// An automatic tail ends exactly one loop length plus a second after the
// output last reached the level, at a level of its own too; a tail that stops
// falling (hiss) ends after the first loop length that was no quieter than the
// one before; a tail that can do neither in time ends at --tail-max. Either
// way the audio is what a fixed tail of that length gives, but for the fade
// of a tail that stopped above the level: down a raised cosine to zero.
TEST_F (RenderToolTest, AutomaticTailEndsWhenTheLoopHasDiedAwayOrSettled)
{
    const auto input = makeBurst (2, 0.3);
    const auto loopSamples = (int) std::llround (0.25 * kRate);
    struct Case
    {
        const char* tail;
        float threshold;
        std::vector<const char*> settings;
        const char* endedBy;
    };
    for (const auto& c :
         { Case{ "auto", 3.16227766e-5f, { "--set", "hiss=0", "--set", "loopTime=250", "--set", "feedback=0.5" }, "silence" },
           Case{ "auto:-60", 1.0e-3f, { "--set", "hiss=0", "--set", "loopTime=250", "--set", "feedback=0.5" }, "silence" },
           Case{ "auto", 3.16227766e-5f, { "--set", "loopTime=250", "--set", "feedback=0.5" }, "settled" },
           Case{ "auto:-200", 1.0e-10f, { "--set", "loopTime=250", "--set", "feedback=1" }, "settled" },
           // Shorter than the two loop lengths a settled tail needs.
           Case{ "auto", 3.16227766e-5f, { "--set", "loopTime=250", "--tail-max", "0.4" }, "limit" } })
    {
        SCOPED_TRACE (juce::String (c.tail) + " " + c.endedBy);
        juce::StringArray settings;
        for (const auto* setting : c.settings)
            settings.add (setting);
        writeWav (file ("in.wav"), input);
        auto args = settings;
        args.addArray ({ "--quiet", "--json", "--tail", c.tail, "--overwrite", path ("in.wav"), path ("auto.wav") });
        const auto run = runTool (args, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto summary = parseJson (run.output);
        EXPECT_EQ (summary["tailEndedBy"].toString(), c.endedBy);
        const auto rendered = readAudio (file ("auto.wav"));
        ASSERT_TRUE (rendered.has_value());
        const auto length = rendered->samples.getNumSamples();
        EXPECT_EQ ((juce::int64) summary["frames"], length);
        const auto fadeLength = (int) std::llround ((double) summary["tailFadeSeconds"] * kRate);
        const auto fadeStart = length - fadeLength;

        const auto endedBy = std::string (c.endedBy);
        if (endedBy == "silence")
        {
            EXPECT_EQ (fadeLength, 0);
            const auto quietNeeded = (int) std::llround ((0.25 + 1.0) * kRate);
            EXPECT_EQ (loudestSampleBefore (rendered->samples, length, c.threshold), length - quietNeeded - 1);
        }
        else if (endedBy == "settled")
        {
            const auto tailLength = fadeStart - input.getNumSamples();
            EXPECT_EQ (tailLength % loopSamples, 0) << "settles where a loop length ends";
            const auto energies = windowEnergies (rendered->samples, input.getNumSamples(), fadeStart, loopSamples);
            ASSERT_GE (energies.size(), 2u);
            for (size_t i = 1; i + 1 < energies.size(); ++i)
                EXPECT_LT (energies[i], energies[i - 1]) << "loop length " << i << " was still falling";
            EXPECT_GE (energies.back(), energies[energies.size() - 2]);
            EXPECT_LT (tailLength, 60 * (int) kRate);
        }
        else
        {
            EXPECT_EQ (length, input.getNumSamples() + (int) std::llround (0.4 * kRate));
        }

        settings.removeString ("--tail-max");
        settings.removeString ("0.4");
        settings.addArray ({ "--quiet", "--tail", juce::String ((double) (length - input.getNumSamples()) / kRate, 9) });
        auto fixed = renderWithTool (input, settings, "fixed.wav");
        ASSERT_TRUE (fixed.has_value());
        for (int i = fadeStart; i < length; ++i)
        {
            const auto progress = (double) (i - fadeStart + 1) / (double) fadeLength;
            const auto gain = (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * progress)));
            for (int channel = 0; channel < 2; ++channel)
                fixed->samples.setSample (channel, i, fixed->samples.getSample (channel, i) * gain);
        }
        expectIdentical (rendered->samples, fixed->samples);
    }
}

// A batch renders every input as a render of that file alone would, byte for
// byte, whichever thread it ran on: free and tempo-synced loops, automation,
// Heal and Clear presses. A file that cannot be read fails on its own, with its
// line, and sets the exit status. The output folder is made when missing.
TEST_F (RenderToolTest, BatchesRenderEachFileAsAloneAndSurviveABadOne)
{
    ASSERT_TRUE (file ("takes").createDirectory());
    writeWav (file ("takes/a.wav"), makeBurst (2, 0.4));
    writeWav (file ("takes/b.wav"), makeBurst (1, 0.3));
    writeWav (file ("takes/c.wav"), makeBurst (2, 0.2));
    ASSERT_TRUE (file ("takes/broken.wav").replaceWithText ("not audio"));
    const std::vector<juce::StringArray> settingsCases{
        { "--set", "disRate=0.7", "--set", "disDepth=0.9", "--ramp", "wow=0:0,0.3:1" },
        { "--set", "loopSync=on", "--set", "loopDiv=0", "--bpm", "140", "--set", "feedback=1", "--ramp", "freeze=0:off,0.2:on", "--heal-at",
          "0.1", "--clear-at", "0.25", "--tail", "0.3", "--block", "100" },
    };
    for (size_t i = 0; i < settingsCases.size(); ++i)
    {
        const auto& settings = settingsCases[i];
        SCOPED_TRACE (settings.joinIntoString (" "));
        const auto printed = "printed" + juce::String ((int) i) + "/takes";

        auto batch = settings;
        batch.addArray ({ "-j", "2", "--out-dir", path (printed), "--name-template", "{name}-printed.{ext}", path ("takes/a.wav"),
                          path ("takes/broken.wav"), path ("takes/b.wav"), path ("takes/c.wav") });
        const auto run = runTool (batch);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_EQ (lines.size(), 4) << run.output;
        EXPECT_TRUE (run.output.contains ("vantor-render: " + path ("takes/broken.wav") + ": is not a sound file")) << run.output;
        EXPECT_FALSE (file (printed + "/broken-printed.wav").exists());

        for (const auto* name : { "a", "b", "c" })
        {
            SCOPED_TRACE (name);
            auto alone = settings;
            alone.addArray (
                { "--quiet", "--overwrite", path ("takes/" + juce::String (name) + ".wav"), path (juce::String (name) + "-alone.wav") });
            ASSERT_EQ (runTool (alone).exitCode, 0);
            EXPECT_EQ (bytesOf (file (printed + "/" + juce::String (name) + "-printed.wav")),
                       bytesOf (file (juce::String (name) + "-alone.wav")));
            EXPECT_TRUE (run.output.contains (path (printed + "/" + juce::String (name) + "-printed.wav") + ": ")) << "no summary line";
        }
    }
}

// On a terminal a batch shows the running files' shares and the whole batch's
// on one rewritten line, and clears it before each summary.
TEST_F (RenderToolTest, BatchProgressOnATerminal)
{
    ASSERT_TRUE (file ("printed").createDirectory());
    writeWav (file ("first.wav"), makeBurst (2, 0.2));
    writeWav (file ("second.wav"), makeBurst (2, 0.2));
    // Long enough tails that the progress line shows before the files finish.
    const auto command = juce::String (VANTOR_RENDER_PATH) + " --tail 400 -j 2 --out-dir '" + path ("printed") + "' '" +
                         path ("first.wav") + "' '" + path ("second.wav") + "'";
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray{ "script", "-qec", command, "/dev/null" }));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    EXPECT_EQ (process.getExitCode(), 0u) << output;

    const auto updates = juce::StringArray::fromTokens (output, "\r", "");
    const auto progress =
        std::find_if (updates.begin(), updates.end(),
                      [] (const juce::String& line) { return line.contains ("first.wav ") && line.contains ("second.wav "); });
    ASSERT_NE (progress, updates.end()) << output;
    EXPECT_TRUE (progress->contains ("%  elapsed ") && progress->contains ("  remaining ")) << *progress;
    // Each summary stands on a line of its own: the progress line is cleared
    // before the first, and a summary that follows another starts a new line.
    for (const auto* name : { "first", "second" })
    {
        const auto at = output.indexOf (path ("printed/" + juce::String (name) + ".wav") + ": 400.200 s of audio rendered");
        ASSERT_GE (at, 0) << output;
        const auto before = output.substring (0, at);
        EXPECT_TRUE (before.endsWith ("\r\033[K") || before.endsWith ("\n")) << output;
    }
}

// A signal during a batch removes the temporary file of every render in flight.
TEST_F (RenderToolTest, SignalsRemoveEveryTemporaryFileOfABatch)
{
    ASSERT_TRUE (file ("printed").createDirectory());
    writeWav (file ("a.wav"), makeBurst (2, 0.2));
    writeWav (file ("b.wav"), makeBurst (1, 0.2));
    const std::string tool = VANTOR_RENDER_PATH, outDir = path ("printed").toStdString(), a = path ("a.wav").toStdString(),
                      b = path ("b.wav").toStdString();
    const char* argv[] = {
        tool.c_str(), "--quiet", "--tail", "3000", "-j", "2", "--out-dir", outDir.c_str(), a.c_str(), b.c_str(), nullptr
    };
    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);

    const auto pending = [this] { return file ("printed").getNumberOfChildFiles (juce::File::findFiles, ".*.tmp"); };
    const auto started = juce::Time::getMillisecondCounter();
    while (pending() < 2 && juce::Time::getMillisecondCounter() - started < 20000)
        juce::Thread::sleep (5);
    ASSERT_EQ (pending(), 2);
    kill (pid, SIGTERM);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGTERM);
    EXPECT_EQ (file ("printed").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

void setUnknownLength (juce::MemoryBlock& wav)
{
    auto* bytes = static_cast<char*> (wav.getData());
    const auto data = (size_t) (std::search (bytes, bytes + wav.getSize(), "data", "data" + 4) - bytes);
    ASSERT_LT (data + 8, wav.getSize());
    for (const auto field : { (size_t) 4, data + 4 })
        std::memset (bytes + field, 0xFF, 4);
    // A float file's frame count too.
    if (const auto fact = (size_t) (std::search (bytes, bytes + data, "fact", "fact" + 4) - bytes); fact < data)
        std::memset (bytes + fact + 8, 0xFF, 4);
}

// What the renderer writes in place of the sizes on a pipe, as sox writes
// them: a data size of 0x7FFFF000, the RIFF size of a file holding that much
// audio, and a float file's frame count the frames it holds.
void markUnknownLengthAsSoxDoes (juce::MemoryBlock& wav)
{
    constexpr juce::uint32 kSoxMark = 0x7FFFF000;
    auto* bytes = static_cast<char*> (wav.getData());
    const auto data = (size_t) (std::search (bytes, bytes + wav.getSize(), "data", "data" + 4) - bytes);
    const auto format = (size_t) (std::search (bytes, bytes + data, "fmt ", "fmt " + 4) - bytes);
    ASSERT_LT (format + 22, data);
    const auto bytesPerFrame = (juce::uint32) juce::ByteOrder::littleEndianShort (bytes + format + 20);
    const auto put = [bytes] (size_t at, juce::uint32 value)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (bytes + at, &littleEndian, 4);
    };
    put (4, (juce::uint32) data + kSoxMark);
    put (data + 4, kSoxMark);
    if (const auto fact = (size_t) (std::search (bytes, bytes + data, "fact", "fact" + 4) - bytes); fact < data)
        put (fact + 8, kSoxMark / bytesPerFrame);
}

// Through pipes: a stream whose header marks its length unknown reads like
// the file, and the stream written is the file render with the RIFF and data
// sizes (and a float file's frame count) marked unknown as sox marks them,
// since a pipe cannot go back to fill them in.
TEST_F (RenderToolTest, PipesCarryTheSameAudioWithTheLengthMarkedUnknown)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.4));
    auto stream = bytesOf (file ("in.wav"));
    setUnknownLength (stream);
    ASSERT_TRUE (file ("stream.wav").replaceWithData (stream.getData(), stream.getSize()));

    for (const auto bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto fileRun = runTool ({ "--quiet", "--overwrite", "--bits", juce::String (bits), path ("in.wav"), path ("file.wav") });
        ASSERT_EQ (fileRun.exitCode, 0) << fileRun.output;

        const auto command = "exec \"" + juce::String (VANTOR_RENDER_PATH) + "\" --bits " + juce::String (bits) + " - - < \"" +
                             path ("stream.wav") + "\" > \"" + path ("piped.wav") + "\"";
        const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
        const auto& messages = shellRun.output;
        EXPECT_EQ (shellRun.exitCode, 0) << messages;
        EXPECT_TRUE (messages.contains ("-: 0.400 s of audio rendered")) << "the summary goes to stderr: " << messages;

        auto expected = bytesOf (file ("file.wav"));
        markUnknownLengthAsSoxDoes (expected);
        EXPECT_EQ (bytesOf (file ("piped.wav")), expected);
    }
}

// sox reads the stream on stdout as it reads its own: no "Premature EOF"
// warning (which 0xFFFFFFFF sizes drew), every frame, at every sample format
// and both channel counts.
TEST_F (RenderToolTest, SoxReadsTheStreamWithoutAWarning)
{
    for (const auto channels : { 1, 2 })
    {
        const auto input = makeBurst (channels, 0.3);
        writeWav (file ("in.wav"), input);
        for (const auto bits : { 16, 24, 32 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (bits) + " bits");
            const auto command = "'" + juce::String (VANTOR_RENDER_PATH) + "' --quiet --bits " + juce::String (bits) + " '" +
                                 path ("in.wav") + "' - | sox -t wav - '" + path ("out.wav") + "' 2> '" + path ("sox.txt") +
                                 "'; echo $? > '" + path ("status.txt") + "'";
            ASSERT_EQ (runShell (command).exitCode, 0);
            EXPECT_EQ (file ("status.txt").loadFileAsString().trim(), "0");
            EXPECT_EQ (file ("sox.txt").loadFileAsString(), "");
            const auto read = readAudio (file ("out.wav"));
            ASSERT_TRUE (read.has_value());
            EXPECT_EQ (read->samples.getNumChannels(), channels);
            EXPECT_EQ (read->samples.getNumSamples(), input.getNumSamples());
        }
    }
}

// A stream sox writes to a pipe marks its length unknown with 0x7FFFF000,
// rounded down to whole frames (0x7FFFEFFC for 24-bit stereo, 0x7FFFEFFF for
// 24-bit mono): it renders every frame, without a warning of an early end, as
// the same audio from a file does.
TEST_F (RenderToolTest, StreamsFromSoxRenderEveryFrameWithoutAWarning)
{
    struct Case
    {
        int channels;
        const char* format; // sox's options for the samples
    };
    for (const auto& c : { Case{ 2, "-b 24" }, Case{ 1, "-b 24" }, Case{ 1, "-b 16" }, Case{ 2, "-b 16" }, Case{ 2, "-b 32 -e float" } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + c.format);
        const auto soxOptions = "-r 48000 -c " + juce::String (c.channels) + " " + c.format;
        const auto synth = " synth 0.5 sine 440 vol 0.5";
        ASSERT_EQ (runShell ("sox -D -n " + soxOptions + " '" + path ("in.wav") + "'" + synth).exitCode, 0);
        const auto render = "'" + juce::String (VANTOR_RENDER_PATH) + "' --overwrite --json ";
        const auto piped = runShell ("sox -D -n -t wav " + soxOptions + " -" + synth + " 2>/dev/null | " + render + "- '" +
                                         path ("piped.wav") + "' 2> '" + path ("messages.txt") + "'",
                                     juce::ChildProcess::wantStdOut);
        ASSERT_EQ (piped.exitCode, 0) << file ("messages.txt").loadFileAsString();
        EXPECT_FALSE (file ("messages.txt").loadFileAsString().contains ("ends after")) << file ("messages.txt").loadFileAsString();
        const auto summary = parseJson (piped.output);
        EXPECT_EQ ((int) summary["inputFrames"], 24000);
        EXPECT_EQ (summary["warnings"].size(), 0) << piped.output;
        ASSERT_EQ (runTool ({ "--quiet", "--overwrite", path ("in.wav"), path ("file.wav") }).exitCode, 0);
        EXPECT_EQ (bytesOf (file ("piped.wav")), bytesOf (file ("file.wav")));
    }
}

// The tags a sound file's reader gives.
juce::StringPairArray tagsOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
}

// A WAV input's tags (INFO and bext, as the framework writes them) reach a
// WAV output at every sample format and through a pipe, where sox still reads
// the stream and a float file without a warning; a FLAC input's comments
// (written by sox) arrive as INFO tags, and both kinds reach a FLAC output as
// Vorbis comments. The audio is that of the same input without tags, and with
// --no-metadata so is the whole file, byte for byte.
TEST_F (RenderToolTest, InputTagsReachTheOutput)
{
    const auto input = makeBurst (2, 0.3);
    auto tags = juce::WavAudioFormat::createBWAVMetadata ("A worn loop", "vantor tests", "take-7", juce::Time (2024, 2, 3, 4, 5), 0, "");
    tags.set (juce::WavAudioFormat::riffInfoTitle, "Night loop");
    tags.set (juce::WavAudioFormat::riffInfoArtist, "Someone");
    tags.set (juce::WavAudioFormat::riffInfoComment2, "recorded at home");
    writeWav (file ("tagged.wav"), input, kRate, tags);
    writeWav (file ("plain.wav"), input);
    const auto expectTags = [&tags] (const juce::StringPairArray& found)
    {
        for (const auto* key :
             { juce::WavAudioFormat::riffInfoTitle, juce::WavAudioFormat::riffInfoArtist, juce::WavAudioFormat::riffInfoComment2,
               juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavOriginator, juce::WavAudioFormat::bwavOriginatorRef })
            EXPECT_EQ (found.getValue (key, "(none)"), tags.getValue (key, {})) << key;
    };

    for (const auto bits : { 32, 24, 16 })
    {
        SCOPED_TRACE (bits);
        for (const auto* name : { "tagged", "plain" })
            ASSERT_EQ (runTool ({ "--quiet", "--overwrite", "--bits", juce::String (bits), path (juce::String (name) + ".wav"),
                                  path (juce::String (name) + "-out.wav") })
                           .exitCode,
                       0);
        expectTags (tagsOf (file ("tagged-out.wav")));
        EXPECT_EQ (tagsOf (file ("plain-out.wav")).size(), 0) << tagsOf (file ("plain-out.wav")).getDescription();
        const auto tagged = readAudio (file ("tagged-out.wav")), plain = readAudio (file ("plain-out.wav"));
        ASSERT_TRUE (tagged.has_value() && plain.has_value());
        expectIdentical (tagged->samples, plain->samples);
        const auto info =
            runShell ("sox --i '" + path ("tagged-out.wav") + "'", juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        EXPECT_FALSE (info.output.contains ("WARN")) << info.output;

        ASSERT_EQ (runTool ({ "--quiet", "--overwrite", "--no-metadata", "--bits", juce::String (bits), path ("tagged.wav"),
                              path ("untagged-out.wav") })
                       .exitCode,
                   0);
        EXPECT_EQ (bytesOf (file ("untagged-out.wav")), bytesOf (file ("plain-out.wav")));
    }

    const auto piped = runShell ("'" + juce::String (VANTOR_RENDER_PATH) + "' --quiet - - < '" + path ("tagged.wav") + "' > '" +
                                 path ("piped.wav") + "' && sox -t wav - -n < '" + path ("piped.wav") + "'");
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.output, "") << "sox reads the stream without a word";
    expectTags (tagsOf (file ("piped.wav")));

    ASSERT_EQ (runShell ("sox -D -n --comment 'TITLE=Night loop' --add-comment 'ARTIST=Someone' --add-comment 'COMMENT=recorded at home' "
                         "-r 48000 -c 2 -b 16 '" +
                         path ("tagged.flac") + "' synth 0.2 sine 440 vol 0.5")
                   .exitCode,
               0);
    ASSERT_EQ (runTool ({ "--quiet", path ("tagged.flac"), path ("from-flac.wav") }).exitCode, 0);
    const auto fromFlac = tagsOf (file ("from-flac.wav"));
    for (const auto* key :
         { juce::WavAudioFormat::riffInfoTitle, juce::WavAudioFormat::riffInfoArtist, juce::WavAudioFormat::riffInfoComment2 })
        EXPECT_EQ (fromFlac.getValue (key, "(none)"), tags.getValue (key, {})) << key;

    // FLAC outputs carry them as Vorbis comments, from a WAV or a FLAC input,
    // with the audio of an output without them; --no-metadata gives that output.
    for (const auto* input : { "tagged.wav", "tagged.flac" })
    {
        SCOPED_TRACE (input);
        const auto plainInput = juce::String (input) == "tagged.flac" ? "plain.flac" : "plain.wav";
        if (juce::String (input) == "tagged.flac") // without the comment sox adds of itself
            ASSERT_EQ (
                runShell ("sox -D -n --comment '' -r 48000 -c 2 -b 16 '" + path (plainInput) + "' synth 0.2 sine 440 vol 0.5").exitCode, 0);
        for (const auto& [from, to] :
             { std::pair{ juce::String (input), "tagged-out.flac" }, std::pair{ juce::String (plainInput), "plain-out.flac" } })
            ASSERT_EQ (runTool ({ "--quiet", "--overwrite", "--bits", "16", path (from), path (to) }).exitCode, 0);
        const auto info =
            runShell ("sox --i '" + path ("tagged-out.flac") + "'", juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        for (const auto* comment : { "TITLE=Night loop", "ARTIST=Someone", "COMMENT=recorded at home" })
            EXPECT_TRUE (info.output.contains (comment)) << info.output;
        const auto tagged = readAudio (file ("tagged-out.flac")), plain = readAudio (file ("plain-out.flac"));
        ASSERT_TRUE (tagged.has_value() && plain.has_value());
        expectIdentical (tagged->samples, plain->samples);
        ASSERT_EQ (
            runTool ({ "--quiet", "--overwrite", "--no-metadata", "--bits", "16", path (input), path ("untagged-out.flac") }).exitCode, 0);
        EXPECT_EQ (bytesOf (file ("untagged-out.flac")), bytesOf (file ("plain-out.flac")));
    }
}

// Ogg Vorbis output: every frame, close to the float render (a lossy
// encoding), the same decoded audio on every run, more bytes at a higher
// --quality, a WAV input's INFO tags as Vorbis comments.
TEST_F (RenderToolTest, OggVorbisOutputsCarryTheRender)
{
    const auto input = makeBurst (2, 1.0);
    auto tags = juce::StringPairArray();
    tags.set (juce::WavAudioFormat::riffInfoTitle, "Night loop");
    tags.set (juce::WavAudioFormat::riffInfoArtist, "Someone");
    writeWav (file ("in.wav"), input, kRate, tags);
    for (const auto& [name, quality] :
         { std::pair{ "float.wav", "" }, std::pair{ "out.ogg", "" }, std::pair{ "again.ogg", "" }, std::pair{ "high.ogg", "9" } })
    {
        juce::StringArray args{ "--quiet" };
        if (*quality != 0)
            args.addArray ({ "--quality", quality });
        args.addArray ({ path ("in.wav"), path (name) });
        ASSERT_EQ (runTool (args).exitCode, 0) << name;
    }
    const auto reference = readAudio (file ("float.wav")), ogg = readAudio (file ("out.ogg")), again = readAudio (file ("again.ogg"));
    ASSERT_TRUE (reference.has_value() && ogg.has_value() && again.has_value());
    EXPECT_EQ (ogg->formatName, "Ogg-Vorbis file");
    EXPECT_EQ (ogg->sampleRate, kRate);
    ASSERT_EQ (ogg->samples.getNumChannels(), 2);
    ASSERT_EQ (ogg->samples.getNumSamples(), reference->samples.getNumSamples());
    expectIdentical (again->samples, ogg->samples);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto difference = ogg->samples;
        difference.addFrom (channel, 0, reference->samples, channel, 0, difference.getNumSamples(), -1.0f);
        const auto error = difference.getRMSLevel (channel, 0, difference.getNumSamples());
        EXPECT_LT (error, 0.05f * reference->samples.getRMSLevel (channel, 0, difference.getNumSamples())) << channel;
    }
    EXPECT_GT (file ("high.ogg").getSize(), file ("out.ogg").getSize());
    const auto comments = tagsOf (file ("out.ogg"));
    EXPECT_EQ (comments[juce::OggVorbisAudioFormat::id3title], "Night loop") << comments.getDescription();
    EXPECT_EQ (comments[juce::OggVorbisAudioFormat::id3artist], "Someone") << comments.getDescription();
}

// --rate converts the output as sox's very-high-quality rate does (both are
// libsoxr), to the length the new rate gives, at every sample format;
// --channels 2 renders a mono input as that input doubled into a stereo file
// renders, byte for byte, its sides differing as the tape's do.
TEST_F (RenderToolTest, OutputsAtAnotherRateOrInStereo)
{
    const auto input = makeBurst (1, 0.5);
    writeWav (file ("mono.wav"), input);
    ASSERT_EQ (runTool ({ "--quiet", path ("mono.wav"), path ("float.wav") }).exitCode, 0);
    ASSERT_EQ (runShell ("sox '" + path ("float.wav") + "' '" + path ("sox.wav") + "' rate -v 44100").exitCode, 0);
    const auto bySox = readAudio (file ("sox.wav"));
    ASSERT_TRUE (bySox.has_value());
    for (const auto bits : { 32, 24, 16 })
    {
        SCOPED_TRACE (bits);
        ASSERT_EQ (
            runTool ({ "--quiet", "--overwrite", "--rate", "44100", "--bits", juce::String (bits), path ("mono.wav"), path ("44.wav") })
                .exitCode,
            0);
        const auto converted = readAudio (file ("44.wav"));
        ASSERT_TRUE (converted.has_value());
        EXPECT_EQ (converted->sampleRate, 44100.0);
        EXPECT_EQ (converted->bits, bits);
        ASSERT_EQ (converted->samples.getNumSamples(), std::llround (input.getNumSamples() * 44100.0 / kRate));
        ASSERT_EQ (bySox->samples.getNumSamples(), converted->samples.getNumSamples());
        auto difference = converted->samples;
        difference.addFrom (0, 0, bySox->samples, 0, 0, difference.getNumSamples(), -1.0f);
        // A 16-bit step and its dither are the most that may set them apart.
        EXPECT_LT (difference.getMagnitude (0, 0, difference.getNumSamples()), bits == 16 ? 1.6f / 32768.0f : 1.0e-3f);
    }

    auto doubled = input;
    doubled.setSize (2, input.getNumSamples(), true);
    doubled.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    writeWav (file ("doubled.wav"), doubled);
    ASSERT_EQ (runTool ({ "--quiet", "--channels", "2", path ("mono.wav"), path ("stereo.wav") }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--quiet", path ("doubled.wav"), path ("from-doubled.wav") }).exitCode, 0);
    EXPECT_EQ (bytesOf (file ("stereo.wav")), bytesOf (file ("from-doubled.wav")));
    const auto stereo = readAudio (file ("stereo.wav"));
    ASSERT_TRUE (stereo.has_value());
    ASSERT_EQ (stereo->samples.getNumChannels(), 2);
    EXPECT_FALSE (std::equal (stereo->samples.getReadPointer (0), stereo->samples.getReadPointer (0) + stereo->samples.getNumSamples(),
                              stereo->samples.getReadPointer (1)));
}

// No output of a batch may be one of its inputs, under any name or link: it
// would be replaced before it is read. The whole batch is refused before
// anything is written.
TEST_F (RenderToolTest, BatchOutputsNeverReplaceAnInput)
{
    ASSERT_TRUE (file ("c").createDirectory());
    writeWav (file ("c/a.wav"), makeBurst (1, 0.2));
    writeWav (file ("c/xa.wav"), makeBurst (2, 0.2));
    ASSERT_TRUE (file ("c").createSymbolicLink (file ("linked"), true));
    const auto kept = bytesOf (file ("c/xa.wav"));

    for (const auto* outDir : { "c", "linked" })
    {
        SCOPED_TRACE (outDir);
        const auto run = runTool ({ "--quiet", "--overwrite", "--out-dir", path (outDir), "--name-template", "x{name}.{ext}",
                                    path ("c/a.wav"), path ("c/xa.wav") });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_TRUE (run.output.contains ("xa.wav: is the INPUT file " + path ("c/xa.wav"))) << run.output;
        EXPECT_EQ (bytesOf (file ("c/xa.wav")), kept);
        EXPECT_EQ (file ("c").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "an output was written";
    }
}

// Two million points at one time: each block searched them from the first, so
// a render in blocks of one sample ran for hours. (The timeout only ends a run
// that hangs; this one takes a few seconds.)
TEST_F (RenderToolTest, AutomationWithMillionsOfPointsRendersAsTheValuesTheyHold)
{
    constexpr double rate = 8000.0;
    juce::AudioBuffer<float> input (1, (int) (10 * rate));
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, (float) std::sin (i * 0.05) * 0.5f);
    writeWav (file ("in.wav"), input, rate);
    std::string points;
    for (int i = 0; i < 1000000; ++i)
        points += i == 0 ? "[0, 1]" : ", [0, 1]";
    ASSERT_TRUE (file ("many.json").replaceWithText (R"({ "parameters": { "mix": [)" + points + R"(], "freeze": [)" + points + "] } }"));

    const auto command = "exec timeout 120 '" + juce::String (VANTOR_RENDER_PATH) + "' --quiet --block 1 --automation '" +
                         path ("many.json") + "' '" + path ("in.wav") + "' '" + path ("automated.wav") + "'";
    const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 180000);
    const auto& output = shellRun.output;
    ASSERT_EQ (shellRun.exitCode, 0) << output;

    ASSERT_EQ (runTool ({ "--quiet", "--block", "1", "--set", "mix=1", "--set", "freeze=on", path ("in.wav"), path ("set.wav") }).exitCode,
               0);
    const auto automated = readAudio (file ("automated.wav")), set = readAudio (file ("set.wav"));
    ASSERT_TRUE (automated && set);
    expectIdentical (automated->samples, set->samples);
}

// File names may hold control characters; the JSON must still be JSON, with
// each of them escaped, and give the names back as they are.
TEST_F (RenderToolTest, JsonEscapesControlCharactersInFileNames)
{
    const juce::String input = path ("bell\a escape\x1b[1m tab\t.wav"), output = path ("out\x01.wav");
    writeWav (juce::File (input), makeBurst (1, 0.1));
    for (const auto* mode : { "--json", "--dry-run" })
    {
        SCOPED_TRACE (mode);
        const auto run = runTool ({ mode, "--quiet", "--overwrite", input, output }, juce::ChildProcess::wantStdOut);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        try
        {
            const auto summary = nlohmann::json::parse (run.output.toStdString());
            EXPECT_EQ (juce::String::fromUTF8 (summary.at ("input").get<std::string>().c_str()), input);
            EXPECT_EQ (juce::String::fromUTF8 (summary.at ("output").get<std::string>().c_str()), output);
        }
        catch (const nlohmann::json::exception& error)
        {
            ADD_FAILURE() << error.what() << "\n" << run.output;
        }
        EXPECT_TRUE (run.output.contains ("bell\\u0007 escape\\u001b[1m tab\\t.wav")) << run.output;
    }
}

// What --json, --dry-run and the lists print on stdout is the whole result: a
// write that fails there (here into a full device) fails the run.
TEST_F (RenderToolTest, AFailedWriteOfTheResultToStdoutExitsWithOne)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.1));
    for (const auto* options : { "--json --quiet", "--dry-run --json", "--dry-run", "--list-params --json", "--list-presets" })
    {
        SCOPED_TRACE (options);
        const auto command = "exec '" + juce::String (VANTOR_RENDER_PATH) + "' --overwrite " + options + " '" + path ("in.wav") + "' '" +
                             path ("out.wav") + "' > /dev/full";
        const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
        const auto& output = shellRun.output;
        EXPECT_EQ (shellRun.exitCode, 1) << output;
        EXPECT_TRUE (output.contains ("vantor-render: stdout: write error (No space left on device)")) << output;
    }
}

// A stream is held in a buffer that grows as it arrives, never far beyond what
// has come: a few megabytes of unknown length read within an address space a
// quarter of the 4 GiB a stream may carry, as the same file does.
TEST_F (RenderToolTest, AStreamOfUnknownLengthTakesMemoryForWhatItHolds)
{
    writeWav (file ("in.wav"), makeBurst (2, 10.0));
    auto stream = bytesOf (file ("in.wav"));
    setUnknownLength (stream);
    ASSERT_TRUE (file ("stream.wav").replaceWithData (stream.getData(), stream.getSize()));

    constexpr int kAddressSpaceKiB = 1 << 20; // several times what the tool needs for the file
    for (const auto& input : { "'" + path ("stream.wav") + "'", juce::String ("-") })
    {
        SCOPED_TRACE (input);
        const auto command = "ulimit -v " + juce::String (kAddressSpaceKiB) + "; exec '" + juce::String (VANTOR_RENDER_PATH) +
                             "' --dry-run --quiet " + input + " '" + path ("out.wav") + "' < '" + path ("stream.wav") + "'";
        const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
        const auto& output = shellRun.output;
        EXPECT_EQ (shellRun.exitCode, 0) << output;
    }
}

// What comes on stdin is looked at before it is held: a stream that is not
// WAV is refused at its first bytes, and automation from stdin ends at its
// bound, where an endless stream (here `yes`) used to be read whole. An
// automation file must be a regular file: /dev/stdin is a pipe here.
TEST_F (RenderToolTest, StdinIsBoundedAndLookedAtFirst)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.1));
    struct Case
    {
        juce::String arguments;
        int exitCode;
        const char* named;
    };
    const auto in = "'" + path ("in.wav") + "'", out = "'" + path ("out.wav") + "'";
    for (const auto& c : { Case{ "- " + out, 1, "-: not a WAV stream" },
                           Case{ "--automation - " + in + " " + out, 2, "--automation: -: stdin holds more than 16 MiB" },
                           Case{ "--automation /dev/stdin " + in + " " + out, 2, "/dev/stdin: not a regular file" } })
    {
        SCOPED_TRACE (c.arguments);
        // The timeout only ends a run that hangs; these take a fraction of a second.
        const auto command = "yes | timeout 20 '" + juce::String (VANTOR_RENDER_PATH) + "' --quiet " + c.arguments;
        const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
        const auto& output = shellRun.output;
        EXPECT_EQ (shellRun.exitCode, c.exitCode) << output;
        EXPECT_EQ (juce::StringArray::fromLines (output.trim()).size(), 1) << output;
        EXPECT_TRUE (output.contains (c.named)) << output;
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Automation from stdin works as from a file.
    ASSERT_TRUE (file ("course.json").replaceWithText (R"({ "parameters": { "mix": [[0, 0.2], [0.1, 0.9]] } })"));
    const auto viaStdin =
        "exec '" + juce::String (VANTOR_RENDER_PATH) + "' --quiet --automation - " + in + " " + out + " < '" + path ("course.json") + "'";
    const auto shellRun = runShell (viaStdin, juce::ChildProcess::wantStdErr, 60000);
    const auto& output = shellRun.output;
    ASSERT_EQ (shellRun.exitCode, 0) << output;
    ASSERT_EQ (runTool ({ "--quiet", "--automation", path ("course.json"), path ("in.wav"), path ("file.wav") }).exitCode, 0);
    EXPECT_EQ (bytesOf (file ("out.wav")), bytesOf (file ("file.wav")));
}

// A float file may hold NaN and infinities: they are rendered as silence,
// counted in the JSON and named in one warning line, and the output is that
// of the input with them zeroed.
TEST_F (RenderToolTest, NonFiniteInputSamplesAreRenderedAsSilence)
{
    auto input = makeBurst (2, 0.3);
    auto zeroed = input;
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    for (const auto& [channel, index, value] :
         { std::tuple{ 0, 100, nan }, std::tuple{ 1, 5000, infinity }, std::tuple{ 0, 9000, -infinity } })
    {
        input.setSample (channel, index, value);
        zeroed.setSample (channel, index, 0.0f);
    }
    writeWav (file ("in.wav"), input);

    const auto run =
        runTool ({ "--json", path ("in.wav"), path ("out.wav") }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("in.wav: 3 samples are NaN or infinite; they were rendered as silence")) << run.output;
    EXPECT_TRUE (run.output.contains ("\"nonFiniteSamples\":3")) << run.output;
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    expectIdentical (rendered->samples, renderDirectly (zeroed, {}));
}

// A name that is not UTF-8 cannot be held as the tool's text: it is refused
// as it stands, before it could be read or written under another name.
TEST_F (RenderToolTest, ArgumentsThatAreNotUtf8AreRefused)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.1));
    const auto command =
        "exec '" + juce::String (VANTOR_RENDER_PATH) + "' '" + path ("in.wav") + "' \"$(printf '" + path ("out") + "\\377.wav')\"";
    const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
    const auto& output = shellRun.output;
    EXPECT_EQ (shellRun.exitCode, 2) << output;
    EXPECT_TRUE (output.contains ("argument 2 is not UTF-8")) << output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a file was written";
}

// A name as long as a file name may be still renders: its hidden temporary
// name, which adds about thirty characters, is cut to fit beside it.
TEST_F (RenderToolTest, OutputNamesOfTheLongestLengthRender)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.1));
    const auto accented = juce::String::fromUTF8 ("\xc3\xa9"); // two bytes in UTF-8
    for (const auto& name : { juce::String::repeatedString ("a", 251) + ".wav", juce::String::repeatedString (accented, 125) + "a.wav" })
    {
        SCOPED_TRACE (name.length());
        ASSERT_EQ (name.getNumBytesAsUTF8(), 255u);
        const auto run = runTool ({ "--quiet", path ("in.wav"), path (name) });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (file (name).existsAsFile());
    }
}

// The state is written before the render starts, so a place it cannot go
// (here /proc, where no file can be made) fails at once, not after a day of
// audio; "-" writes it to stdout, the same bytes as into a file.
TEST_F (RenderToolTest, SavedStatesFailBeforeRenderingAndGoToStdout)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.1));
    // The timeout only ends a run that renders the day of tail first.
    const auto command = "exec timeout 60 '" + juce::String (VANTOR_RENDER_PATH) +
                         "' --quiet --tail 86400 --save-state /proc/vantor.state '" + path ("in.wav") + "' '" + path ("out.wav") + "'";
    const auto shellRun = runShell (command);
    const auto& output = shellRun.output;
    EXPECT_EQ (shellRun.exitCode, 1) << output;
    EXPECT_TRUE (output.contains ("/proc/vantor.state: cannot write into /proc")) << output;
    EXPECT_FALSE (file ("out.wav").exists());

    const auto toFile = runTool ({ "--quiet", "--set", "mix=0.3", "--save-state", path ("a.state"), path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (toFile.exitCode, 0) << toFile.output;
    const auto toStdout = "exec '" + juce::String (VANTOR_RENDER_PATH) + "' --quiet --set mix=0.3 --save-state - '" + path ("in.wav") +
                          "' '" + path ("b.wav") + "' > '" + path ("b.state") + "'";
    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray{ "/bin/sh", "-c", toStdout }, juce::ChildProcess::wantStdErr));
    const auto messages = writer.readAllProcessOutput();
    ASSERT_TRUE (writer.waitForProcessToFinish (60000));
    ASSERT_EQ (writer.getExitCode(), 0u) << messages;
    EXPECT_EQ (bytesOf (file ("b.state")), bytesOf (file ("a.state")));
}

// Run by the shell, which closes stdin or stdout first; the render must end
// with one line naming the closed stream, not wait for ever on whatever took
// its place.
TEST_F (RenderToolTest, ClosedStandardStreamsEndTheRenderWithOneLine)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.2));
    struct Case
    {
        juce::String arguments;
        const char* named;
    };
    for (const auto& c : { Case{ "'" + path ("in.wav") + "' - >&-", "-: stdout is closed" },
                           Case{ "- '" + path ("out.wav") + "' <&-", "-: stdin is closed" } })
    {
        SCOPED_TRACE (c.arguments);
        // The timeout only ends a run that hangs; a good one takes a fraction of a second.
        const auto command = "exec timeout 20 '" + juce::String (VANTOR_RENDER_PATH) + "' --quiet " + c.arguments;
        const auto shellRun = runShell (command, juce::ChildProcess::wantStdErr, 60000);
        const auto& output = shellRun.output;
        EXPECT_EQ (shellRun.exitCode, 1) << output;
        EXPECT_EQ (juce::StringArray::fromLines (output.trim()).size(), 1) << output;
        EXPECT_TRUE (output.contains (c.named)) << output;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}
} // namespace

// The tape saved at the end of one render and loaded at the start of the next
// plays on as the first render would have gone on playing.
TEST_F (RenderToolTest, SavedTapeLoadsAndPlaysOn)
{
    const juce::StringArray onlyTheTape{ "--quiet", "--set", "mix=1", "--set",     "revMix=0", "--set",        "hiss=0",
                                         "--set",   "wow=0", "--set", "flutter=0", "--set",    "loopTime=1000" };
    const auto burst = makeBurst (2, 2.0);
    juce::AudioBuffer<float> burstThenASecond (2, burst.getNumSamples() + (int) kRate);
    burstThenASecond.clear();
    for (int channel = 0; channel < 2; ++channel)
        burstThenASecond.copyFrom (channel, 0, burst, channel, 0, burst.getNumSamples());

    auto saving = onlyTheTape;
    saving.addArray ({ "--save-tape", path ("tape.wav") });
    ASSERT_TRUE (renderWithTool (burst, saving, "first.wav").has_value());
    const auto goneOn = renderWithTool (burstThenASecond, onlyTheTape, "on.wav");

    auto loading = onlyTheTape;
    loading.addArray ({ "--load-tape", path ("tape.wav") });
    juce::AudioBuffer<float> silence (2, (int) kRate);
    silence.clear();
    const auto loaded = renderWithTool (silence, loading, "loaded.wav");
    ASSERT_TRUE (goneOn.has_value());
    ASSERT_TRUE (loaded.has_value());

    // After the 50 ms in which a new instance's output glides onto its settings.
    const auto settled = (int) (0.05 * kRate);
    auto largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = settled; i < (int) kRate; ++i)
            largest = std::max (largest, std::abs (loaded->samples.getSample (channel, i) -
                                                   goneOn->samples.getSample (channel, burst.getNumSamples() + i)));
    EXPECT_LT (largest, 1e-5f);
    EXPECT_GT (loaded->samples.getMagnitude (0, settled, (int) kRate - settled), 0.01f);

    file ("notes.txt").replaceWithText ("not a sound");
    auto refused = onlyTheTape;
    refused.addArray ({ "--load-tape", path ("notes.txt"), path ("tape.wav"), path ("refused.wav") });
    const auto run = runTool (refused);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("--load-tape notes.txt is not a sound file")) << run.output;
    EXPECT_FALSE (file ("refused.wav").exists());
}

// ---- The renderer's outputs, held presses, the automatic tail's fade and the kept tape ----

namespace
{
// A render running in its own process, so it can be signalled while it
// works; what it prints on stderr goes to a file.
class SpawnedRender
{
public:
    SpawnedRender (const juce::StringArray& args, const juce::File& messages)
    {
        arguments.push_back (VANTOR_RENDER_PATH);
        for (const auto& arg : args)
            arguments.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, messages.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0644);
        started = posix_spawn (&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    // The exit code, 128 + the signal's number for one that ended it, or -1
    // for a render still going after a minute (then ended).
    int wait()
    {
        if (!started)
            return -1;
        int status = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (waitpid (pid, &status, WNOHANG) == 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                return -1;
            }
            juce::Thread::sleep (5);
        }
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    bool started = false;
    pid_t pid = 0;

private:
    std::vector<std::string> arguments;
};

bool appearsWithin (const std::function<bool()>& condition, int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

int hiddenFilesStartingWith (const juce::File& folder, const juce::String& prefix)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, prefix + "*");
}
} // namespace

// The tape goes through the renderer's own pending file: its place is taken
// with OUTPUT's before the render (a name as long as a file name may be, a
// folder where nothing can be made), it appears only when complete, and a
// signal removes it with the others.
TEST_F (RenderToolTest, SavedTapesTakeTheirPlaceBeforeTheRender)
{
    struct Case
    {
        const char* name;
        juce::String tape; // in the test's folder unless absolute
        const char* tail;
        bool terminatedWhileRendering;
        int exitCode;
        const char* message; // what the one line says, for a failure
    };
    const auto longName = juce::String::repeatedString ("t", 242) + ".wav";
    for (const auto& c : { Case{ "NameOf246Bytes", longName, "0.5", false, 0, "" },
                           // A day of tail: found only after the render, this would run on far past the wait.
                           Case{ "FolderWhereNothingCanBeMade", "/proc/vantor-tape.wav", "86400", false, 1,
                                 "/proc/vantor-tape.wav: cannot write into /proc" },
                           Case{ "TerminatedWhileRendering", "tape.wav", "3000", true, 128 + SIGTERM, "" } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (longName.getNumBytesAsUTF8(), 246u);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        writeWav (file ("in.wav"), makeBurst (2, 0.5));
        const auto tape = juce::File::isAbsolutePath (c.tape) ? c.tape : path (c.tape);
        const auto tapeName = juce::File (tape).getFileName();

        const auto messages = folder.getSiblingFile (folder.getFileName() + ".stderr");
        SpawnedRender render ({ "--quiet", "--tail", c.tail, "--save-tape", tape, path ("in.wav"), path ("out.wav") }, messages);
        ASSERT_TRUE (render.started);
        if (c.terminatedWhileRendering)
        {
            // The tape's temporary file is there from the start, beside OUTPUT's.
            ASSERT_TRUE (appearsWithin (
                [&] {
                    return hiddenFilesStartingWith (folder, ".out.wav.") == 1 &&
                           hiddenFilesStartingWith (folder, "." + tapeName + ".") == 1;
                },
                20000))
                << "the tape's place was not taken before the render";
            kill (render.pid, SIGTERM);
        }
        EXPECT_EQ (render.wait(), c.exitCode);
        EXPECT_TRUE (messages.loadFileAsString().contains (c.message)) << messages.loadFileAsString();
        messages.deleteFile();
        if (c.exitCode == 0)
        {
            const auto written = readAudio (juce::File (tape));
            ASSERT_TRUE (written.has_value());
            EXPECT_EQ (written->samples.getNumChannels(), 2);
            EXPECT_TRUE (file ("out.wav").existsAsFile());
        }
        else
        {
            EXPECT_FALSE (file ("out.wav").exists());
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only the input may remain";
        }
    }
}

// No output of a run, even with --overwrite, is one of its inputs or another
// of its outputs, by name or through a link, nor an existing device or pipe,
// which would have been swapped for a file: each is refused with one line
// before anything is written.
TEST_F (RenderToolTest, NoOutputIsAnInputAnotherOutputOrADevice)
{
    writeWav (file ("in.wav"), makeBurst (1, 0.2));
    writeWav (file ("tape.wav"), makeBurst (2, 0.2));
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), true));
    {
        VantorProcessor processor;
        const auto state = stateOf (processor);
        ASSERT_TRUE (file ("s.state").replaceWithData (state.getData(), state.getSize()));
    }
    ASSERT_TRUE (file ("p.vantorpreset").replaceWithText (vt::writePresetText (vt::factoryPresets().front())));
    ASSERT_TRUE (file ("a.json").replaceWithText (R"({ "heal": [0.1] })"));
    ASSERT_EQ (mkfifo (path ("fifo").toRawUTF8(), 0644), 0);
    // A node of the null device where the system allows making one, else a second pipe.
    if (mknod (path ("null").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
    {
        ASSERT_EQ (mkfifo (path ("null").toRawUTF8(), 0644), 0);
    }

    const juce::StringArray inputs{ "--state",      path ("s.state"), "--preset",    path ("p.vantorpreset"),
                                    "--automation", path ("a.json"),  "--load-tape", path ("tape.wav") };
    struct Case
    {
        const char* output; // the option that writes, or OUTPUT
        const char* name;   // what it writes
        const char* named;  // what the message must say
    };
    for (const auto& c :
         { Case{ "OUTPUT", "tape.wav", "is the --load-tape file" }, Case{ "OUTPUT", "s.state", "is the --state file" },
           Case{ "OUTPUT", "link.wav", "is the INPUT file" }, Case{ "--save-tape", "s.state", "is the --state file" },
           Case{ "--save-tape", "a.json", "is the --automation file" }, Case{ "--save-tape", "link.wav", "is the INPUT file" },
           Case{ "--save-tape", "out.wav", "is the OUTPUT file too" }, Case{ "--save-state", "p.vantorpreset", "is the --preset file" },
           Case{ "--save-state", "a.json", "is the --automation file" }, Case{ "--save-state", "tape.wav", "is the --load-tape file" },
           Case{ "--save-state", "out.wav", "is the OUTPUT file too" }, Case{ "OUTPUT", "fifo", "is a device, a pipe or a socket" },
           Case{ "OUTPUT", "null", "is a device, a pipe or a socket" }, Case{ "--save-state", "null", "is a device, a pipe or a socket" },
           Case{ "--save-tape", "fifo", "is a device, a pipe or a socket" },
           Case{ "--save-tape", "null", "is a device, a pipe or a socket" } })
    {
        SCOPED_TRACE (juce::String (c.output) + " " + c.name);
        const auto snapshot = [this]
        {
            juce::StringArray listing;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                struct stat status;
                EXPECT_EQ (lstat (entry.getFile().getFullPathName().toRawUTF8(), &status), 0);
                listing.add (entry.getFile().getFileName() + " " + juce::String ((int) (status.st_mode & S_IFMT)) + " " +
                             juce::String (entry.getFileSize()) + " " + juce::String (entry.getModificationTime().toMilliseconds()));
            }
            listing.sort (false);
            return listing;
        };
        const auto before = snapshot();

        auto args = inputs;
        args.addArray ({ "--quiet", "--overwrite" });
        const auto written = path (c.name);
        const auto isOutput = juce::String (c.output) == "OUTPUT";
        if (!isOutput)
            args.addArray ({ c.output, written });
        args.addArray ({ path ("in.wav"), isOutput ? written : path ("out.wav") });
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_TRUE (run.output.contains (written + ": " + c.named)) << run.output;
        EXPECT_EQ (snapshot(), before) << "files appeared, vanished or changed";
    }
}

// A --set of Heal or Clear Loop holds the switch on from the first block, as a
// switch held in a host: it acts once, at the start, exactly as a press at 0
// does, and a press while it is held is no press. (Until then the renderer
// turned the switch off before every block, so the setting did nothing and the
// later press acted.)
TEST_F (RenderToolTest, ASetPressIsHeldFromTheFirstBlock)
{
    // Wear and feedback, so a heal or a clear a second in is heard.
    const juce::StringArray worn{ "--quiet", "--tail",       "1",     "--set",       "disDepth=1", "--set", "disRate=1",
                                  "--set",   "loopTime=500", "--set", "feedback=0.9" };
    const auto input = makeBurst (2, 2.0);
    struct Case
    {
        std::vector<const char*> held, atTheStart, later;
    };
    for (const auto& c : { Case{ { "--set", "heal=1", "--heal-at", "1" }, { "--heal-at", "0" }, { "--heal-at", "1" } },
                           Case{ { "--set", "clearLoop=1", "--clear-at", "1" }, { "--clear-at", "0" }, { "--clear-at", "1" } } })
    {
        SCOPED_TRACE (c.held[1]);
        const auto renderWith = [&] (const std::vector<const char*>& extra, const char* name)
        {
            auto args = worn;
            for (const auto* arg : extra)
                args.add (arg);
            return renderWithTool (input, args, name);
        };
        const auto held = renderWith (c.held, "held.wav");
        const auto atTheStart = renderWith (c.atTheStart, "start.wav");
        const auto later = renderWith (c.later, "later.wav");
        ASSERT_TRUE (held.has_value() && atTheStart.has_value() && later.has_value());
        ASSERT_FALSE (identical (later->samples, atTheStart->samples)) << "the press a second in should be heard";
        expectIdentical (held->samples, atTheStart->samples);
    }
}

namespace
{
float peakOf (const juce::AudioBuffer<float>& audio, int start, int end)
{
    auto peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max (peak, audio.getMagnitude (channel, start, end - start));
    return peak;
}
} // namespace

// An automatic tail that stops while the output is still loud (a drone that
// settles, or one still going at --tail-max) ends with a short fade to an
// exact zero instead of a cut, and says so; up to the fade the audio is what
// a fixed tail gives.
TEST_F (RenderToolTest, AnAutomaticTailThatStopsLoudFadesOut)
{
    juce::AudioBuffer<float> sine (2, (int) kRate);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / kRate));
    writeWav (file ("in.wav"), sine);
    const auto tenMs = (int) (0.01 * kRate);
    // The drone's loop is 6 s long: at the limit, 6.5 s in, it plays the sine again.
    for (const auto& [endedBy, extra] :
         std::initializer_list<std::pair<const char*, juce::StringArray>>{ { "settled", {} }, { "limit", { "--tail-max", "5.5" } } })
    {
        SCOPED_TRACE (endedBy);
        auto args = extra;
        args.addArray (
            { "--quiet", "--json", "--overwrite", "--preset", "Endless Drone", "--tail", "auto", path ("in.wav"), path ("auto.wav") });
        const auto run = runTool (args, juce::ChildProcess::wantStdOut);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto summary = parseJson (run.output);
        EXPECT_EQ (summary["tailEndedBy"].toString(), endedBy);
        EXPECT_DOUBLE_EQ ((double) summary["tailFadeSeconds"], 0.05);
        const auto rendered = readAudio (file ("auto.wav"));
        ASSERT_TRUE (rendered.has_value());
        const auto& audio = rendered->samples;
        const auto length = audio.getNumSamples();
        const auto fadeStart = length - (int) std::llround (0.05 * kRate);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (audio.getSample (channel, length - 1), 0.0f);
        const auto beforeTheFade = peakOf (audio, fadeStart - tenMs, fadeStart);
        EXPECT_GT (beforeTheFade, 0.1f) << "the drone should still be loud where the tail stops";
        EXPECT_LT (peakOf (audio, length - tenMs, length), beforeTheFade * 0.15f);
        EXPECT_LT (peakOf (audio, length - tenMs / 10, length), juce::Decibels::decibelsToGain (-60.0f));

        auto fixedArgs = juce::StringArray{ "--quiet", "--preset", "Endless Drone", "--tail",
                                            juce::String ((double) (length - sine.getNumSamples()) / kRate, 9) };
        const auto fixed = renderWithTool (sine, fixedArgs, "fixed.wav");
        ASSERT_TRUE (fixed.has_value());
        ASSERT_EQ (fixed->samples.getNumSamples(), length);
        juce::AudioBuffer<float> unfaded (2, fadeStart), fixedUnfaded (2, fadeStart);
        for (int channel = 0; channel < 2; ++channel)
        {
            unfaded.copyFrom (channel, 0, audio, channel, 0, fadeStart);
            fixedUnfaded.copyFrom (channel, 0, fixed->samples, channel, 0, fadeStart);
        }
        expectIdentical (unfaded, fixedUnfaded);
    }
}

// --keep-tape makes the --save-state file keep the tape as the render leaves
// it, so the next render from that state plays on from it; the state is
// written after the render, its place still taken before it.
TEST_F (RenderToolTest, KeepTapeSavesTheStateWithTheTapeTheRenderLeaves)
{
    juce::AudioBuffer<float> sine (2, (int) kRate);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / kRate));
    const auto recorded = renderWithTool (
        sine,
        { "--quiet", "--set", "mix=1", "--set", "feedback=1", "--set", "loopTime=500", "--keep-tape", "--save-state", path ("s.state") },
        "recorded.wav");
    ASSERT_TRUE (recorded.has_value());

    juce::MemoryBlock blob;
    ASSERT_TRUE (file ("s.state").loadFileAsData (blob));
    const auto state = vt::readStateDocument (blob.getData(), blob.getSize());
    ASSERT_TRUE (state.has_value());
    EXPECT_TRUE (state->keepTape);
    const auto* tape = state->tape.get();
    ASSERT_NE (tape, nullptr);
    EXPECT_EQ (tape->getIntAttribute ("samples"), (int) (0.5 * kRate));

    juce::AudioBuffer<float> silence (2, (int) kRate);
    silence.clear();
    const auto playedOn = renderWithTool (silence, { "--quiet", "--state", path ("s.state"), "--set", "freeze=1" }, "played-on.wav");
    ASSERT_TRUE (playedOn.has_value());
    // After the 50 ms in which a new instance's output glides onto its settings.
    const auto settled = (int) (0.05 * kRate);
    EXPECT_GT (peakOf (playedOn->samples, settled, (int) kRate), 0.05f) << "the kept tape should play on in the silence";
}

// ---------------------------------------------------------------------------
// Sound files as the readers take them: INPUT and --load-tape through one
// reader (vt::openSoundFile), and a dry run that checks the tape's file too.
// ---------------------------------------------------------------------------

namespace
{
// An Ogg Vorbis file of `frames` frames of the burst, by the framework's writer.
void writeOgg (const juce::File& file, int channels, int frames)
{
    file.deleteFile();
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        ogg.createWriterFor (new juce::FileOutputStream (file), kRate, (unsigned int) channels, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    const auto audio = makeBurst (channels, frames / kRate + 0.001);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
}

// What follows the file's name in the tool's one line about it: the INPUT's
// "vantor-render: PATH: WHY" and the tape's "vantor-render: --load-tape NAME WHY".
juce::String reasonAfter (const juce::String& line, const juce::String& name)
{
    return line.fromFirstOccurrenceOf (name, false, false).trimCharactersAtStart (":").trim();
}
} // namespace

// A dry run checks the tape's file as it checks INPUT, where it used to pass a
// missing file, a pipe or an eleven-minute file and leave the render to fail.
TEST_F (RenderToolTest, DryRunChecksTheTapeFile)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.2));
    writeWav (file ("tape.wav"), makeBurst (2, 0.5));
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    ASSERT_TRUE (vt::test::writeSparseWav (file ("eleven-minutes.wav"), 1, 8000, 8, 11 * 60 * 8000));
    ASSERT_TRUE (file ("zeros.wav").replaceWithData (juce::MemoryBlock (1 << 16, true).getData(), 1 << 16));

    struct Case
    {
        const char* tape;
        const char* why; // empty when the dry run passes
    };
    for (const auto& c :
         { Case{ "missing.wav", "does not exist" }, Case{ "pipe.wav", "is a pipe, device or socket, not a regular file" },
           Case{ "folder.wav", "is a folder, not a file" },
           Case{ "eleven-minutes.wav", "is longer than 10 minutes; cut out the part for the tape first" },
           Case{ "zeros.wav", "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" }, Case{ "tape.wav", "" } })
    {
        SCOPED_TRACE (c.tape);
        const auto run = runShell ("timeout 20 \"" + juce::String (VANTOR_RENDER_PATH) + "\" --dry-run --load-tape \"" + path (c.tape) +
                                   "\" \"" + path ("in.wav") + "\" \"" + path ("out.wav") + "\" >/dev/null");
        if (*c.why == 0)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            continue;
        }
        EXPECT_EQ (run.exitCode, 1) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        ASSERT_EQ (lines.size(), 1) << run.output;
        EXPECT_EQ (lines[0], "vantor-render: --load-tape " + juce::String (c.tape) + " " + c.why);
    }
    EXPECT_FALSE (file ("out.wav").exists());
}

// INPUT and the tape's file are the same reader's: each shape is refused by
// both, in the same words after the file's name.
TEST_F (RenderToolTest, InputsAndTapeFilesAreRefusedAlike)
{
    writeWav (file ("in.wav"), makeBurst (2, 0.2));
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    ASSERT_TRUE (file ("zeros.wav").replaceWithData (juce::MemoryBlock (1 << 16, true).getData(), 1 << 16));
    ASSERT_TRUE (vt::test::writeSparseWav (file ("twelve-bits.wav"), 1, 48000, 12, 96000));
    ASSERT_TRUE (vt::test::writeSparseWav (file ("twenty-bits.wav"), 2, 48000, 20, 6 * 4800));
    ASSERT_TRUE (vt::test::writeSparseWav (file ("double.wav"), 1, 48000, 64, 8 * 4800, 3));
    ASSERT_TRUE (writeWithAGigabyteOfCues (file ("in.wav"), file ("cues.wav")));

    struct Case
    {
        const char* name;
        const char* why;
    };
    for (const auto& c : { Case{ "missing.wav", "does not exist" }, Case{ "pipe.wav", "is a pipe, device or socket, not a regular file" },
                           Case{ "folder.wav", "is a folder, not a file" },
                           Case{ "zeros.wav", "is not a sound file Vantor reads (WAV, AIFF, FLAC or Ogg Vorbis)" },
                           Case{ "twelve-bits.wav", "has 12-bit samples, which Vantor does not read" },
                           Case{ "twenty-bits.wav", "has 20-bit samples, which Vantor does not read" },
                           Case{ "double.wav", "has 64-bit float samples, which Vantor does not read" },
                           Case{ "cues.wav", "has a \"cue \" chunk claiming 1073741824 bytes, more than the file holds" } })
    {
        SCOPED_TRACE (c.name);
        const auto asInput = runTool ({ "--dry-run", path (c.name), path ("out.wav") });
        const auto asTape = runTool ({ "--dry-run", "--load-tape", path (c.name), path ("in.wav"), path ("out.wav") });
        EXPECT_EQ (asInput.exitCode, 1) << asInput.output;
        EXPECT_EQ (asTape.exitCode, 1) << asTape.output;
        const auto inputLines = juce::StringArray::fromLines (asInput.output.trim());
        const auto tapeLines = juce::StringArray::fromLines (asTape.output.trim());
        ASSERT_EQ (inputLines.size(), 1) << asInput.output;
        ASSERT_EQ (tapeLines.size(), 1) << asTape.output;
        EXPECT_TRUE (reasonAfter (inputLines[0], path (c.name)).startsWith (c.why)) << inputLines[0];
        EXPECT_EQ (reasonAfter (inputLines[0], path (c.name)), reasonAfter (tapeLines[0], "--load-tape " + juce::String (c.name)));
    }
}

// Complete Ogg Vorbis files came out short (144000 frames as 134438), with a
// warning that blamed the file: its reader reads ahead, which the search by
// short reads took for the file's end. Its frames are now counted by decoding,
// and every one is rendered.
TEST_F (RenderToolTest, OggVorbisInputRendersEveryFrame)
{
    for (const auto frames : { 144000, 321930 })
    {
        SCOPED_TRACE (frames);
        writeOgg (file ("in.ogg"), 2, frames);
        const auto run = runTool ({ "--quiet", "--overwrite", path ("in.ogg"), path ("out.wav") });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.trim(), "") << "no warning";
        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value());
        EXPECT_EQ (rendered->samples.getNumSamples(), frames);
    }
}

// A WAV file whose data chunk marks its length unknown (0xFFFFFFFF bytes)
// renders all it holds without a warning, and goes onto the tape, where the
// tape's loader refused it as longer than ten minutes.
TEST_F (RenderToolTest, FilesOfUnknownLengthRenderAndGoOnTheTape)
{
    writeWav (file ("streamed.wav"), makeBurst (2, 0.5));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("streamed.wav").loadFileAsData (bytes));
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto data = (int) (std::search (start, start + bytes.getSize(), "data", "data" + 4) - start);
    ASSERT_LT (data, (int) bytes.getSize());
    const auto unknown = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xFFFFFFFF);
    bytes.copyFrom (&unknown, data + 4, 4);
    ASSERT_TRUE (file ("streamed.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runTool ({ "--quiet", path ("streamed.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output.trim(), "") << "no warning";
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->samples.getNumSamples(), (int) (0.5 * kRate));

    const auto taped = runTool ({ "--quiet", "--load-tape", path ("streamed.wav"), path ("streamed.wav"), path ("taped.wav") });
    EXPECT_EQ (taped.exitCode, 0) << taped.output;
}
