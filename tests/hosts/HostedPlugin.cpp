/*
 * Helpers for tests that host the built plug-in through JUCE: a table of expected parameters, the
 * formats to load, scanning and instantiating, conversion between plain and normalised values,
 * test signals, an editor window run on the message loop, and threads that play a host's other
 * threads. A test scans a folder, keeps the one description found, and creates instances from it.
 * After that it reaches parameters by name. parameterNamed searches ownParameters, and specNamed
 * searches expectedParameters. setPlain and currentPlain join the two through normalisedFor and
 * plainValueAt. AudioThread does its processing through a RepeatingThread that it holds.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <stdexcept>

namespace vt::hosts
{
// Matched by name in ownParameters so that the wrapper's program parameter is left out.
const char* const kProgramParameterName = "Program";

// Row order must follow the host's parameter order. Tests compare shown names with this table in
// order, and they map a preset file's p-th child to row p. For toggle and choice rows, start and
// end set the linear normalised mapping in normalisedFor.
const std::vector<ParameterSpec>& expectedParameters()
{
    // Each row is name, kind, start, end and default. The static is built once, on the first call,
    // and lives for the rest of the process.
    static const std::vector<ParameterSpec> parameters{
        { "Mix", Kind::continuous, 0.0f, 1.0f, 0.5f },
        { "Loop Time", Kind::continuous, 50.0f, 16000.0f, 2000.0f },
        { "Loop Sync", Kind::toggle, 0.0f, 1.0f, 0.0f },
        { "Division", Kind::choice, 0.0f, 5.0f, 2.0f },
        { "Feedback", Kind::continuous, 0.0f, 1.05f, 0.9f },
        { "Freeze (hold loop)", Kind::toggle, 0.0f, 1.0f, 0.0f },
        { "Drive", Kind::continuous, 0.0f, 1.0f, 0.2f },
        { "Wow", Kind::continuous, 0.0f, 1.0f, 0.2f },
        { "Flutter", Kind::continuous, 0.0f, 1.0f, 0.15f },
        { "Hiss", Kind::continuous, 0.0f, 1.0f, 0.1f },
        { "Tone", Kind::continuous, 500.0f, 18000.0f, 8000.0f },
        { "Disintegrate", Kind::continuous, 0.0f, 1.0f, 0.0f },
        { "Decay Rate", Kind::continuous, 0.0f, 1.0f, 0.0f },
        { "Space Mix", Kind::continuous, 0.0f, 1.0f, 0.35f },
        { "Size", Kind::continuous, 0.0f, 1.0f, 0.7f },
        { "Decay", Kind::continuous, 0.0f, 1.0f, 0.75f },
        { "Damp", Kind::continuous, 0.0f, 1.0f, 0.5f },
        { "Output", Kind::continuous, -24.0f, 12.0f, 0.0f },
        { "Heal", Kind::toggle, 0.0f, 1.0f, 0.0f },
        { "Clear Loop", Kind::toggle, 0.0f, 1.0f, 0.0f },
        { "Restart on play", Kind::toggle, 0.0f, 1.0f, 0.0f },
    };
    return parameters;
}

namespace
{
// The package test points the scan at the system folders the installed package
// fills; otherwise it is the built bundle's parent.
juce::File searchFolder (const char* variable, const juce::File& builtBundleFolder)
{
    // Without the variable set, getenv gives null and the scan uses the built bundle's folder.
    const auto* folder = std::getenv (variable);
    return folder != nullptr ? juce::File (folder) : builtBundleFolder;
}
} // namespace

// One VST3 entry. Its search folder is four levels above the built binary unless
// VANTOR_VST3_FOLDER is set. Its category string is what ScanDescribesOneStereoEffect compares
// with the scan.
const std::vector<HostedFormat>& hostedFormats()
{
    static const std::vector<HostedFormat> formats{
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          searchFolder (
              "VANTOR_VST3_FOLDER",
              juce::File (VANTOR_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory()),
          "Fx|Delay|Reverb" },
    };
    return formats;
}

// GoogleTest calls this to print a parameter value, so messages show the format's name.
void PrintTo (const HostedFormat& format, std::ostream* stream)
{
    *stream << format.name;
}

juce::Array<juce::PluginDescription> scan (juce::AudioPluginFormat& format, const juce::File& folder)
{
    juce::KnownPluginList list;
    // The scan searches sub-folders (the true) and writes no crash-marker file (the empty File).
    juce::PluginDirectoryScanner scanner (list, format, juce::FileSearchPath (folder.getFullPathName()), true, juce::File());

    juce::String pluginName;
    // Each call scans one more file. The loop ends once no file is left.
    while (scanner.scanNextFile (true, pluginName))
    {
    }

    // The failure is non-fatal, so the scan still returns what it found and the test reports both.
    EXPECT_TRUE (scanner.getFailedFiles().isEmpty()) << scanner.getFailedFiles().joinIntoString (", ");

    // The folder may hold other makers' plug-ins.
    juce::Array<juce::PluginDescription> ours;
    for (const auto& type : list.getTypes())
        if (type.manufacturerName == "Vantor Audio")
            ours.add (type);
    return ours;
}

// The null check is non-fatal, so a failed load returns nullptr with the format's error printed.
// Callers then assert on the pointer.
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                                        double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Scans the host's state for each token shaped like JUCE's base64: digits, a dot, then base64
// characters. It decodes each token and returns the digits of the first seed attribute found
// inside. Tokens that do not decode are skipped. When no block holds a seed, the result is
// nullopt.
std::optional<juce::String> seedInHostState (const juce::MemoryBlock& hostState)
{
    const std::string text (static_cast<const char*> (hostState.getData()), hostState.getSize());
    const std::regex encoded ("[0-9]+\\.[./0-9A-Za-z+]+"); // JUCE's own base64: a size, a dot, the characters
    const std::regex seed ("seed=\"([0-9]+)\"");
    for (auto block = std::sregex_iterator (text.begin(), text.end(), encoded); block != std::sregex_iterator(); ++block)
    {
        juce::MemoryBlock decoded;
        if (!decoded.fromBase64Encoding (block->str()))
            continue;
        const std::string inner (static_cast<const char*> (decoded.getData()), decoded.getSize());
        // Group 1 is the seed's digits alone, without the quotes.
        if (std::smatch found; std::regex_search (inner, found, seed))
            return juce::String (found[1].str());
    }
    return std::nullopt;
}

// Keeps the parameters in the host's order and drops three kinds: the bypass, each "MIDI CC "
// parameter, and the one named by kProgramParameterName.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    // JUCE's VST3 wrapper adds a parameter per MIDI controller and channel,
    // through which a VST3 host delivers controllers such as the sustain pedal,
    // and one that chooses the program.
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && !parameter->getName (64).startsWith ("MIDI CC ") &&
            parameter->getName (64) != kProgramParameterName)
            result.add (parameter);
    return result;
}

// Toggle and choice map linearly over start..end. For example, Division plain 2 gives (2 − 0) / (5
// − 0) = 0.4, and a toggle's 1 gives 1.
float normalisedFor (const ParameterSpec& spec, juce::AudioProcessorParameter& parameter, float plain)
{
    if (spec.kind != Kind::continuous)
        return (plain - spec.start) / (spec.end - spec.start);

    // The plug-in itself turns the text into its skewed normalised value.
    return parameter.getValueForText (juce::String (plain));
}

// Inverse of normalisedFor. For continuous values it parses the plug-in's displayed text, so the
// result is only as precise as that text.
float plainValueAt (const ParameterSpec& spec, const juce::AudioProcessorParameter& parameter, float normalised)
{
    if (spec.kind != Kind::continuous)
        return spec.start + normalised * (spec.end - spec.start);

    return parameter.getText (normalised, 64).getFloatValue();
}

// Rebuilds ownParameters on each call and returns the first name match, so the bypass and wrapper
// parameters are never found.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : ownParameters (instance))
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

// An unknown name throws, so a misspelt name in a test fails with the name in the message.
const ParameterSpec& specNamed (const juce::String& name)
{
    for (const auto& spec : expectedParameters())
        if (name == spec.name)
            return spec;
    throw std::invalid_argument ("no parameter named " + name.toStdString());
}

// ASSERT_NE in a void function returns early: a missing parameter is a fatal failure for the test,
// and nothing is set.
void setPlain (juce::AudioPluginInstance& instance, const ParameterSpec& spec, float plain)
{
    auto* parameter = parameterNamed (instance, spec.name);
    ASSERT_NE (parameter, nullptr) << spec.name;
    parameter->setValueNotifyingHost (normalisedFor (spec, *parameter, plain));
}

// A missing parameter gives NaN, so any EXPECT_NEAR on the result fails as well.
float currentPlain (juce::AudioPluginInstance& instance, const ParameterSpec& spec)
{
    auto* parameter = parameterNamed (instance, spec.name);
    EXPECT_NE (parameter, nullptr) << spec.name;
    return parameter == nullptr ? std::numeric_limits<float>::quiet_NaN() : plainValueAt (spec, *parameter, parameter->getValue());
}

// The length is rounded to whole samples, for example 48000 × 0.5 = 24000. The phase starts at 0
// on sample 0 of every channel.
juce::AudioBuffer<float> sine (int channels, double sampleRate, double seconds, float amplitude, double hertz)
{
    juce::AudioBuffer<float> buffer (channels, (int) std::lround (sampleRate * seconds));
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hertz * i / sampleRate));
    return buffer;
}

// Returns at the first non-finite sample. An empty buffer gives 0.
float peakOrInfinity (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = buffer.getSample (channel, i);
            if (!std::isfinite (sample))
                return std::numeric_limits<float>::infinity();
            peak = juce::jmax (peak, std::abs (sample));
        }
    return peak;
}

// Without an editor, this returns an empty rectangle and never shows the window.
juce::Rectangle<int> showEditorFor (juce::AudioPluginInstance& instance, int milliseconds)
{
    juce::DocumentWindow window ("Vantor host test", juce::Colours::black, juce::DocumentWindow::closeButton);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return {};
    // The window does not take ownership, so the unique_ptr stays the editor's only owner. The
    // true resizes the window to the editor.
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    // The size is read while the editor still exists.
    const auto bounds = editor->getLocalBounds();
    // The window lets go of the editor before the editor is deleted, so it never holds a pointer
    // to a deleted component.
    window.clearContentComponent();
    editor.reset();
    // Lets the host and the plug-in finish what closing the editor started.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return bounds;
}

// thread is the last member declared, so it starts only after step, pause, running and steps are
// built. running is read before each step, so a stop takes effect after the current step and its
// pause.
RepeatingThread::RepeatingThread (std::function<void()> stepToRepeat, std::chrono::milliseconds pauseBetweenSteps)
    : step (std::move (stepToRepeat)), pause (pauseBetweenSteps), thread (
                                                                      [this]
                                                                      {
                                                                          while (running)
                                                                          {
                                                                              step();
                                                                              ++steps;
                                                                              std::this_thread::sleep_for (pause);
                                                                          }
                                                                      })
{
}

RepeatingThread::~RepeatingThread()
{
    // Joins the thread before the members it uses are destroyed.
    stop();
}

// A second call finds the thread no longer joinable and just returns the count again.
int RepeatingThread::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
    return steps.load();
}

// The lambda holds its own sine of blockSize samples (blockSize / 48000 seconds, for example 256)
// and an empty MidiBuffer. mutable lets processBlock take them non-const. loudestSample is
// declared before repeating, so it exists before the thread starts.
AudioThread::AudioThread (juce::AudioPluginInstance& instance, int blockSize)
    : repeating (
          [&instance, this, input = sine (2, 48000.0, blockSize / 48000.0, 0.5f), midi = juce::MidiBuffer()]() mutable
          {
              // Each step processes a fresh copy, so the input never builds up the plug-in's own
              // output.
              auto block = input;
              instance.processBlock (block, midi);
              // Load, jmax and store are separate steps. Only this lambda writes the value.
              loudestSample = juce::jmax (loudestSample.load(), peakOrInfinity (block));
          },
          std::chrono::milliseconds (5))
{
}

// Moves every parameter the host lists, including the bypass and the wrapper's MIDI controller and
// program parameters.
void moveEveryParameter (juce::AudioPluginInstance& instance, juce::Random& random)
{
    for (auto* parameter : instance.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}
} // namespace vt::hosts
