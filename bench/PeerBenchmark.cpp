// Vantor's LV2 beside peer LV2 plug-ins (Debian's Calf), hosted in one process
// through JUCE's LV2 hosting the way a DAW hosts them. Each plug-in runs the
// same minute of stereo noise at 48 kHz; the table gives what a stereo frame
// costs and how Vantor's speed compares. It reports figures and checks nothing.

#include "Parameters.h"
#include "ProcessInBlocks.h"
#include "TempoPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kSeconds = 60;
constexpr int kNumFrames = (int) kSampleRate * kSeconds;
// The fastest of a few passes is the one least disturbed by whatever else the machine runs.
constexpr int kPasses = 5;
constexpr int kBlockSizes[] = { 512, 128, 64 };

const char* const kVantorUri = "https://vantor.audio/plugins/vantor";

struct Peer
{
    const char* name;
    const char* uri;
};

// Each at its defaults.
constexpr Peer kPeers[] = {
    { "Calf Tape Simulator", "http://calf.sourceforge.net/plugins/TapeSimulator" },
    { "Calf Reverb", "http://calf.sourceforge.net/plugins/Reverb" },
    { "Calf Vintage Delay", "http://calf.sourceforge.net/plugins/VintageDelay" },
};

using Settings = std::initializer_list<std::pair<vt::Param, float>>;

// Wear, hiss, wow and flutter all the way up, every pass recorded back in full and
// the loop synced to the host's tempo; the reverb as it comes.
const Settings kEverythingActive{ { vt::Param::disRate, 1.0f }, { vt::Param::disDepth, 1.0f }, { vt::Param::hiss, 1.0f },
                                  { vt::Param::wow, 1.0f },     { vt::Param::flutter, 1.0f },  { vt::Param::feedback, 1.0f },
                                  { vt::Param::loopSync, 1.0f } };

// Nothing recorded back and no hiss: once the input stops, loop and reverb die away towards zero.
const Settings kDyingAway{ { vt::Param::feedback, 0.0f }, { vt::Param::hiss, 0.0f } };

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::String& uri, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uri);
    if (types.isEmpty())
        throw std::runtime_error ("no LV2 plug-in " + uri.toStdString());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], kSampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error (uri.toStdString() + ": " + error.toStdString());

    instance->prepareToPlay (kSampleRate, blockSize);
    return instance;
}

// JUCE's LV2 host maps each parameter's plain range linearly onto 0..1.
void apply (juce::AudioPluginInstance& instance, const Settings& settings)
{
    for (const auto& [param, plain] : settings)
    {
        const auto& info = vt::infoOf (param);
        const auto& parameters = instance.getParameters();
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (auto* p) { return p->getName (64) == info.name; });
        if (found == parameters.end())
            throw std::runtime_error (std::string ("the hosted Vantor has no parameter ") + info.name);
        (*found)->setValueNotifyingHost ((plain - info.start) / (info.end - info.start));
    }
}

double secondsToProcess (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    const auto start = std::chrono::steady_clock::now();
    vt::hosts::processInBlocks (instance, buffer, blockSize);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct Timing
{
    double signal = std::numeric_limits<double>::max();
    double silence = std::numeric_limits<double>::max();
};

using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

// The fastest of each plug-in's passes over the input and, if asked, of the
// passes of as much silence that each follow one of them. The passes go round
// the plug-ins in turn, so that a burst of load elsewhere on the machine slows
// no one plug-in alone.
std::vector<Timing> fastestPasses (const Instances& instances, const juce::AudioBuffer<float>& input, int blockSize, bool silenceAfter)
{
    juce::AudioBuffer<float> work (input.getNumChannels(), input.getNumSamples());
    std::vector<Timing> fastest (instances.size());
    for (int pass = 0; pass < kPasses; ++pass)
        for (std::size_t i = 0; i < instances.size(); ++i)
        {
            work.makeCopyOf (input, true);
            fastest[i].signal = std::min (fastest[i].signal, secondsToProcess (*instances[i], work, blockSize));
            if (silenceAfter)
            {
                work.clear();
                fastest[i].silence = std::min (fastest[i].silence, secondsToProcess (*instances[i], work, blockSize));
            }
        }
    return fastest;
}

double nanosecondsPerFrame (double seconds)
{
    return seconds * 1.0e9 / kNumFrames;
}

juce::AudioBuffer<float> stereoNoise()
{
    juce::AudioBuffer<float> noise (2, kNumFrames);
    juce::Random random (1);
    for (int c = 0; c < noise.getNumChannels(); ++c)
        for (int n = 0; n < noise.getNumSamples(); ++n)
            noise.setSample (c, n, 0.5f * (random.nextFloat() - 0.5f));
    return noise;
}

// A peer's row also gives Vantor's speed against it.
void printRow (int blockSize, const char* name, double seconds, std::optional<double> vantorSeconds = std::nullopt)
{
    std::printf ("%5d  %-28s %9.1f %11.1f", blockSize, name, nanosecondsPerFrame (seconds), kSeconds / seconds);
    if (vantorSeconds)
        std::printf (" %15.2f", seconds / *vantorSeconds);
    std::printf ("\n");
}

void run()
{
    juce::LV2PluginFormat format;
    // The build's bundle joins the LV2 folders the host has already loaded.
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (VANTOR_LV2_BUNDLE).getParentDirectory().getFullPathName()), false,
                                  false);

    // Every plug-in sees the same transport, as in a session.
    vt::test::TempoPlayHead tempo (120.0);
    const auto noise = stereoNoise();

    std::printf ("JUCE's LV2 host, %d s of stereo noise at %.0f Hz, fastest of %d passes\n\n", kSeconds, kSampleRate, kPasses);
    std::printf ("block  %-28s %9s %11s %15s\n", "plug-in", "ns/frame", "realtime x", "Vantor's speed");

    const auto vantorWith = [&] (const Settings& settings, int blockSize)
    {
        auto vantor = instantiate (format, kVantorUri, blockSize);
        vantor->setPlayHead (&tempo);
        apply (*vantor, settings);
        return vantor;
    };

    for (const auto blockSize : kBlockSizes)
    {
        Instances instances;
        instances.push_back (vantorWith (kEverythingActive, blockSize));
        for (const auto& peer : kPeers)
        {
            instances.push_back (instantiate (format, peer.uri, blockSize));
            instances.back()->setPlayHead (&tempo);
        }
        const auto timings = fastestPasses (instances, noise, blockSize, false);

        const auto vantorSeconds = timings[0].signal;
        printRow (blockSize, "Vantor (everything active)", vantorSeconds);
        for (std::size_t i = 0; i < std::size (kPeers); ++i)
            printRow (blockSize, kPeers[i].name, timings[i + 1].signal, vantorSeconds);
    }
    std::printf ("Vantor's speed is the peer's time over Vantor's: above 1, Vantor is the faster.\n\n");

    constexpr int silenceBlockSize = 512;
    std::printf ("Vantor, %d s of noise and then %d s of silence, block %d\n\n", kSeconds, kSeconds, silenceBlockSize);
    std::printf ("%-34s %9s %9s %15s\n", "setting", "signal", "silence", "silence/signal");
    const std::pair<const char*, Settings> silenceSettings[] = {
        { "everything active", kEverythingActive },
        { "no feedback or hiss (dies away)", kDyingAway },
    };
    Instances vantors;
    for (const auto& [name, settings] : silenceSettings)
        vantors.push_back (vantorWith (settings, silenceBlockSize));
    const auto timings = fastestPasses (vantors, noise, silenceBlockSize, true);
    for (std::size_t i = 0; i < timings.size(); ++i)
        std::printf ("%-34s %9.1f %9.1f %15.2f\n", silenceSettings[i].first, nanosecondsPerFrame (timings[i].signal),
                     nanosecondsPerFrame (timings[i].silence), timings[i].silence / timings[i].signal);
    std::printf ("(ns per stereo frame)\n");
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        run();
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "vantor_peer_bench: %s\n", error.what());
        return 1;
    }
}
