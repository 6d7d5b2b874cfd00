#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "ProcessorEditor.h"

VantorProcessor::VantorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", vt::createLayout())
{
    // A host showing the program follows the preset bar; the manager changes
    // its current preset on the message thread only.
    presetManager.onCurrentChanged = [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); };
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
    hostedSession.prepare (newSampleRate, isNonRealtime(), blockInput (false));
}

void VantorProcessor::restart() noexcept
{
    hostedSession.restart (blockInput (true));
}

void VantorProcessor::releaseResources() {}

vt::Session::BlockInput VantorProcessor::blockInput (bool withPlayHead) const noexcept
{
    vt::Session::BlockInput input;
    vt::readControls (parameterStore, input);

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
            actions.noteOn (message.getNoteNumber());
        else if (message.isController())
            actions.controller (message.getControllerNumber(), message.getControllerValue());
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
    hostedSession.process (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr,
                           buffer.getNumSamples(), input);
}

// JUCE's VST3 wrapper turns an infinite tail into the format's infinite one;
// the session keeps finite tails within what it counts in samples. JUCE 7.0.5
// has no way to tell a host that the tail changed (no change flag for it, and
// VST3 none either), so a host reads the figure anew only when it next asks.
double VantorProcessor::getTailLengthSeconds() const
{
    return hostedSession.tailSeconds (parameterStore);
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
    return new ProcessorEditor (*this, { parameterStore, presetManager, hostedSession, hostedSession, hostedSession });
}
bool VantorProcessor::hasEditor() const
{
    return true;
}

// The host's programs are the factory presets, in the preset bar's order. The
// user's presets are not among them: JUCE's VST3 wrapper fixes the list when
// the plug-in is made, so a preset saved later would be missing, and one
// removed would shift the programs a host's automation recorded.
int VantorProcessor::getNumPrograms()
{
    return (int) vt::factoryPresets().size();
}

int VantorProcessor::getCurrentProgram()
{
    // The preset bar's factory preset; while it shows a user preset or none,
    // the factory preset last current, as a host's program stays until another is chosen.
    if (const auto index = presetManager.currentIndex(); index && *index < vt::factoryPresets().size())
        lastFactoryProgram = (int) *index;
    return lastFactoryProgram;
}

void VantorProcessor::setCurrentProgram (int index)
{
    // Through the preset manager, as the preset bar loads it: the bar shows it,
    // and "keep mix and output level" holds as there.
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        presetManager.load ((size_t) index);
}

const juce::String VantorProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? vt::factoryPresets()[(size_t) index].name : juce::String();
}

void VantorProcessor::changeProgramName (int, const juce::String&) {}

void VantorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = vt::writeStateDocument (hostedSession.captureState (parameterStore));
}

void VantorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Foreign, damaged or absurdly nested blobs are no state and are ignored.
    auto state = vt::readStateDocument (data, (size_t) std::max (sizeInBytes, 0));
    if (!state)
        return;
    hostedSession.restoreState (std::move (*state), parameterStore);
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
