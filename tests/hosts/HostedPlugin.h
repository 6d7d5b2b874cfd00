#pragma once

// Loads the built Vantor VST3 through JUCE's plug-in hosting, the way a DAW
// does: scan the bundle's folder, keep the description, instantiate it. (The
// LV2, a shell of our own, has its own host check in tests/lv2/ and is run
// in Ardour, jalv, ffmpeg, lv2file and GStreamer.)

#include "ProcessInBlocks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vt::hosts
{
enum class Kind
{
    continuous,
    toggle,
    choice
};

// The eighteen parameters as a host should see them, in the plug-in's order.
struct ParameterSpec
{
    const char* name;
    Kind kind;
    float start, end, defaultValue;
};

const std::vector<ParameterSpec>& expectedParameters();

// How one plug-in format is found and what it is expected to report.
struct HostedFormat
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::File searchFolder;
    juce::String category;
};

const std::vector<HostedFormat>& hostedFormats();

// Names a format in test output.
void PrintTo (const HostedFormat& format, std::ostream* stream);

// Scans the format's search folder as a plug-in manager does and returns the Vantor
// plug-ins it found.
juce::Array<juce::PluginDescription> scan (juce::AudioPluginFormat& format, const juce::File& folder);

std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                                        double sampleRate, int blockSize);

// The seed the plug-in keeps in its state, found in a host's state of it:
// JUCE's wrapper carries the plug-in's own XML in JUCE's base64 text.
std::optional<juce::String> seedInHostState (const juce::MemoryBlock& hostState);

// The name of the parameter through which JUCE's VST3 wrapper lets a host choose the program.
extern const char* const kProgramParameterName;

// The processor's own parameters (the wrapper's bypass and program parameter left out), in host order.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance);

// The host's parameter with this name, or nullptr.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name);

// Normalised value a host sends for a plain value of the parameter.
float normalisedFor (const ParameterSpec& spec, juce::AudioProcessorParameter& parameter, float plain);

// Plain value a host shows for a normalised value of the parameter.
float plainValueAt (const ParameterSpec& spec, const juce::AudioProcessorParameter& parameter, float normalised);

// Sets the parameter to a plain value.
void setPlain (juce::AudioPluginInstance& instance, const ParameterSpec& spec, float plain);

// The parameter's plain value as the host reads it now.
float currentPlain (juce::AudioPluginInstance& instance, const ParameterSpec& spec);

const ParameterSpec& specNamed (const juce::String& name);

// A sine of the same phase on every channel.
juce::AudioBuffer<float> sine (int channels, double sampleRate, double seconds, float amplitude, double hertz = 440.0);

// Largest magnitude in the buffer; infinity when any sample is not finite.
float peakOrInfinity (const juce::AudioBuffer<float>& buffer);

// Opens the instance's editor in a window, as a host does, runs the message loop
// for a while and closes and deletes the editor again. Returns the editor's size
// while it was open; empty when the instance gave no editor.
juce::Rectangle<int> showEditorFor (juce::AudioPluginInstance& instance, int milliseconds);

// One of a host's other threads: runs a step again and again, pausing between
// steps, until stopped or destroyed.
class RepeatingThread
{
public:
    RepeatingThread (std::function<void()> stepToRepeat, std::chrono::milliseconds pauseBetweenSteps);
    ~RepeatingThread();

    // Waits for the step under way and returns how many steps ran.
    int stop();

private:
    std::function<void()> step;
    std::chrono::milliseconds pause;
    std::atomic<bool> running{ true };
    std::atomic<int> steps{ 0 };
    std::thread thread;
};

// A host's audio thread: processes a block of a sine again and again and keeps
// the loudest output sample (infinity for one that is not finite).
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instance, int blockSize = 256);

    // Returns how many blocks it processed.
    int stop() { return repeating.stop(); }
    float loudest() const noexcept { return loudestSample.load(); }

private:
    std::atomic<float> loudestSample{ 0.0f };
    RepeatingThread repeating;
};

// A host's automation: moves every parameter the host sees, its bypass too, to
// a random value, from the generator given.
void moveEveryParameter (juce::AudioPluginInstance& instance, juce::Random& random);
} // namespace vt::hosts
