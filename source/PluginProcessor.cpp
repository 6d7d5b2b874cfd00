#include "PluginProcessor.h"

namespace vt
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, float start, float end, float interval, float skew, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 },
                                                                 name,
                                                                 juce::NormalisableRange<float> (start, end, interval, skew),
                                                                 defaultValue));
    };
    auto addSwitch = [&layout] (const char* id, const char* name)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
    };

    addFloat ("mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addFloat ("loopTime", "Loop Time", 50.0f, 16000.0f, 1.0f, 0.35f, 2000.0f);
    addSwitch ("loopSync", "Loop Sync");
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "loopDiv", 1 },
                                                              "Division",
                                                              juce::StringArray { "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" },
                                                              2));
    addFloat ("feedback", "Feedback", 0.0f, 1.05f, 0.001f, 1.0f, 0.9f);
    addSwitch ("freeze", "Freeze (hold loop)");
    addFloat ("drive", "Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.2f);
    addFloat ("wow", "Wow", 0.0f, 1.0f, 0.001f, 1.0f, 0.2f);
    addFloat ("flutter", "Flutter", 0.0f, 1.0f, 0.001f, 1.0f, 0.15f);
    addFloat ("hiss", "Hiss", 0.0f, 1.0f, 0.001f, 1.0f, 0.1f);
    addFloat ("tone", "Tone", 500.0f, 18000.0f, 1.0f, 0.4f, 8000.0f);
    addFloat ("disDepth", "Disintegrate", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat ("disRate", "Decay Rate", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat ("revMix", "Space Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f);
    addFloat ("revSize", "Size", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f);
    addFloat ("revDecay", "Decay", 0.0f, 1.0f, 0.001f, 1.0f, 0.75f);
    addFloat ("revDamp", "Damp", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addFloat ("outGain", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f);

    return layout;
}
} // namespace vt

VantorProcessor::VantorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", vt::createLayout())
{
    for (auto& bin : displayWear)
        bin.store (0.0f);
}

VantorProcessor::~VantorProcessor() = default;

const juce::String VantorProcessor::getName() const { return "Vantor"; }

void VantorProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void VantorProcessor::releaseResources() {}

void VantorProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
}

double VantorProcessor::getTailLengthSeconds() const { return 12.0; }
bool VantorProcessor::acceptsMidi() const { return false; }
bool VantorProcessor::producesMidi() const { return false; }
bool VantorProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VantorProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool VantorProcessor::hasEditor() const { return true; }

int VantorProcessor::getNumPrograms() { return 1; }
int VantorProcessor::getCurrentProgram() { return 0; }
void VantorProcessor::setCurrentProgram (int) {}
const juce::String VantorProcessor::getProgramName (int) { return {}; }
void VantorProcessor::changeProgramName (int, const juce::String&) {}

void VantorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the current parameter values into the tree under its lock.
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Foreign or damaged blobs yield no XML and are ignored.
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A parameter without a "PARAM" element keeps its current value. The tree
    // would otherwise give it a fresh element without a value, which resets it
    // to its default, and would match elements of any type by their id.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto hasElement = std::any_of (tree.begin(), tree.end(), [ranged] (const juce::ValueTree& child)
                                             { return child.hasType ("PARAM") && child.getProperty ("id").toString() == ranged->paramID; });
        if (! hasElement)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", ranged->convertFrom0to1 (ranged->getValue()) } }),
                              nullptr);
    }

    apvts.replaceState (tree);
}

bool VantorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    if (output == juce::AudioChannelSet::mono())
        return true;

    return output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorProcessor();
}
