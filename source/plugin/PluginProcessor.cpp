#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "PluginEditor.h"
#include "SafeXml.h"
#include "StateBlob.h"
#include "TapeTransfer.h"

namespace
{
// A copy of the tree in which an attribute written twice in the XML it came
// from appears once, with its first value, which is the one the tree reads;
// written back out, it would otherwise carry the last.
juce::ValueTree withoutRepeatedProperties (const juce::ValueTree& tree)
{
    juce::ValueTree copy (tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); !copy.hasProperty (name))
            copy.setProperty (name, tree.getProperty (name), nullptr);
    for (const auto& child : tree)
        copy.appendChild (withoutRepeatedProperties (child), nullptr);
    return copy;
}
} // namespace

VantorProcessor::VantorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      vt::Session (getCallbackLock()), apvts (*this, nullptr, "PARAMS", vt::createLayout())
{
    for (const auto& info : vt::kParameterTable)
        parameterValues[vt::indexOf (info.param)] = apvts.getRawParameterValue (info.id);
    for (const auto& info : vt::kSessionSwitchTable)
        switchValues[(size_t) info.which] = apvts.getRawParameterValue (info.id);
    messageThreadHold.release();
}

VantorProcessor::~VantorProcessor()
{
    messageThreadHold.take();
}

// The parameter tree runs a timer on the message thread. On Linux, JUCE's VST3
// and LV2 wrappers dispatch messages on a thread of their own while the host
// builds and destroys the plug-in on its thread. The tree starts its timer
// before it fills its table of parameters, and a timer newly started can fire
// at once (the timer thread counts the time it has slept against it), so its
// callback may read the table as it is filled, or still run as the tree is
// freed. As JUCE requires of a timer made or destroyed off the message thread,
// the message manager stays locked meanwhile. Only in a wrapper is a loop sure
// to answer the lock; the render tool's workers, for one, make and destroy
// processors while nothing dispatches (and so no callback runs).
void VantorProcessor::MessageThreadHold::take()
{
    const auto inPlugInWrapper = wrapper == wrapperType_VST3 || wrapper == wrapperType_LV2;
    if (const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        inPlugInWrapper && messageManager != nullptr && !messageManager->isThisTheMessageThread())
        lock.emplace();
}

const juce::String VantorProcessor::getName() const
{
    return "Vantor";
}

void VantorProcessor::prepareToPlay (double newSampleRate, int)
{
    // The play head is the host's only during a block.
    prepare (newSampleRate, isNonRealtime(), blockInput (false));
}

void VantorProcessor::restart() noexcept
{
    vt::Session::restart (blockInput (true));
}

void VantorProcessor::releaseResources() {}

vt::Session::BlockInput VantorProcessor::blockInput (bool withPlayHead) const noexcept
{
    vt::Session::BlockInput input;
    for (size_t i = 0; i < parameterValues.size(); ++i)
        input.parameters[i] = parameterValues[i]->load();
    for (size_t i = 0; i < switchValues.size(); ++i)
        input.switches[i] = switchValues[i]->load();

    auto* const hostPlayHead = withPlayHead ? getPlayHead() : nullptr;
    if (const auto position = hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>())
    {
        auto& hostTransport = input.transport;
        hostTransport.positionKnown = true;
        hostTransport.playing = position->getIsPlaying();
        if (const auto time = position->getTimeInSamples())
            hostTransport.timeInSamples = *time;
        if (const auto bpm = position->getBpm())
            hostTransport.bpm = *bpm;
    }
    return input;
}

vt::Session::MidiActions VantorProcessor::readMidi (const juce::MidiBuffer& midi) noexcept
{
    vt::Session::MidiActions actions;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
        {
            actions.heal = actions.heal || message.getNoteNumber() == kHealNote;
            actions.clear = actions.clear || message.getNoteNumber() == kClearNote;
        }
        else if (message.isControllerOfType (kSustainController))
            actions.sustainDown = message.getControllerValue() >= kSustainDownValue;
    }
    return actions;
}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumChannels() < 1)
        return;
    auto input = blockInput (true);
    input.midi = readMidi (midi);
    process (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr, buffer.getNumSamples(), input);
}

double VantorProcessor::getTailLengthSeconds() const
{
    return 12.0;
}
bool VantorProcessor::acceptsMidi() const
{
    return true;
}
bool VantorProcessor::producesMidi() const
{
    return false;
}
bool VantorProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* VantorProcessor::createEditor()
{
    return new VantorEditor ({ *this, apvts, presetManager, *this, *this, *this });
}
bool VantorProcessor::hasEditor() const
{
    return true;
}

int VantorProcessor::getNumPrograms()
{
    return 1;
}
int VantorProcessor::getCurrentProgram()
{
    return 0;
}
void VantorProcessor::setCurrentProgram (int) {}
const juce::String VantorProcessor::getProgramName (int)
{
    return {};
}
void VantorProcessor::changeProgramName (int, const juce::String&) {}

void VantorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the current parameter values into the tree under its lock.
    if (const auto xml = apvts.copyState().createXml())
    {
        writeToState (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void VantorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Foreign, damaged or absurdly nested blobs yield no XML and are ignored.
    const auto xml = vt::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto loaded = withoutRepeatedProperties (juce::ValueTree::fromXml (*xml));
    const auto currentValue = [] (const juce::RangedAudioParameter& parameter) { return parameter.convertFrom0to1 (parameter.getValue()); };

    // Only "PARAM" elements carry values, the first for each id, kept in the
    // document's order so a saved state loads and saves back byte for byte (the
    // tree itself would take the first element of any type with that id). A
    // value that is not a finite number, which would otherwise reach the audio
    // thread as it stands, keeps the parameter's current value.
    juce::ValueTree tree (loaded.getType());
    tree.copyPropertiesFrom (loaded, nullptr);
    // The seed and the option are the session's, not the parameter tree's.
    tree.removeProperty (vt::kKeepTapeAttribute, nullptr);
    tree.removeProperty (kSeedAttribute, nullptr);
    // Attributes of the root that are not ours are kept, so a state saves
    // back as it came, but only as many as leave room for the session's two:
    // a state this writes must never be one its own reader refuses.
    constexpr auto kSessionRootAttributes = 2;
    while (tree.getNumProperties() > (int) vt::kMaxXmlAttributesPerElement - kSessionRootAttributes)
        tree.removeProperty (tree.getPropertyName (tree.getNumProperties() - 1), nullptr);
    for (const auto& element : loaded)
    {
        const auto* parameter = element.hasType ("PARAM") ? apvts.getParameter (element.getProperty ("id").toString()) : nullptr;
        if (parameter == nullptr || tree.getChildWithProperty ("id", parameter->paramID).isValid())
            continue;

        auto kept = element.createCopy();
        if (kept.hasProperty ("value") && !std::isfinite ((float) kept.getProperty ("value")))
            kept.setProperty ("value", currentValue (*parameter), nullptr);
        tree.appendChild (kept, nullptr);
    }

    // A parameter without an element keeps its current value, where the tree
    // would give it a fresh element without a value and so its default.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && !tree.getChildWithProperty ("id", ranged->paramID).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", currentValue (*ranged) } }), nullptr);

    apvts.replaceState (tree);
    readFromState (*xml);
    // The state holds no preset name: the preset is the one the values match.
    presetManager.findCurrentFromParameters();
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
