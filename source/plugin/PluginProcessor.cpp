#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "PluginEditor.h"
#include "StateBlob.h"
#include "TapeTransfer.h"

#include <limits>

namespace
{
// How long the message thread waits for the audio thread to capture the tape
// before it captures it itself: a running host serves it within a block, and
// a stopped one never does.
constexpr int kTapeCaptureWaitMs = 20;

// Without a tempo from the host, synced loops run at this one.
constexpr double kDefaultBpm = 120.0;
// Slower tempos would ask for loops far beyond the tape's length.
constexpr double kMinBpm = 20.0;

// Replaces every sample that is not a finite number by silence, and counts them.
// One such sample would otherwise stay in the loop and the reverb for good.
int silenceNonFinite (float* samples, int count) noexcept
{
    int replaced = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto finite = std::abs (samples[i]) <= std::numeric_limits<float>::max(); // false for NaN too
        replaced += finite ? 0 : 1;
        samples[i] = finite ? samples[i] : 0.0f;
    }
    return replaced;
}

// The state's root carries the instance's seed under this name.
const juce::Identifier kSeedAttribute{ "seed" };

// A seed written as a decimal number that fits in 32 bits; anything else is none.
std::optional<std::uint32_t> seedFromText (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 10 || !text.containsOnly ("0123456789"))
        return std::nullopt;
    const auto value = text.getLargeIntValue();
    if (value > (juce::int64) std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return (std::uint32_t) value;
}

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
      apvts (*this, nullptr, "PARAMS", vt::createLayout())
{
    for (const auto& info : vt::kParameterTable)
        parameterReaders[vt::indexOf (info.param)].bind (apvts, info.id);
    for (const auto& info : vt::kSessionSwitchTable)
        sessionSwitchReaders[(size_t) info.which].bind (apvts, info.id);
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

void VantorProcessor::FiniteParameter::bind (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    raw = tree.getRawParameterValue (id);
    lastFinite = raw->load();
}

const juce::String VantorProcessor::getName() const
{
    return "Vantor";
}

void VantorProcessor::prepareToPlay (double newSampleRate, int)
{
    // Offline, page faults cost no dropouts, and a short render then never
    // touches most of the tape.
    const auto tapeMemory = isNonRealtime() ? vt::TapeMemory::mappedOnFirstUse : vt::TapeMemory::mappedUpFront;
    // The block size sizes nothing (the engine works in stretches of its own),
    // so at the same rate the engine goes on as it was. A tape mapped on first
    // use is prepared again for a real-time host, whose audio thread must not
    // wait for the kernel.
    const auto keepsTheEngine =
        preparedRate == newSampleRate && (preparedTapeMemory == tapeMemory || tapeMemory == vt::TapeMemory::mappedOnFirstUse);
    if (!keepsTheEngine)
        prepareEngineKeepingTheTape (newSampleRate, tapeMemory);
    transport.forget();

    // The play head is the host's only during a block; the loop's length here
    // is a first guess that the first block corrects.
    takeParameterSnapshot ({});
    tapeLoopLength = blockControls.loopSamples;
    // No block runs during prepareToPlay, so a state's tape goes straight on.
    if (tapeFromState != nullptr)
    {
        vt::readTapeElement (*tapeFromState, sampleRate, incomingTape);
        openingTape.prepare (incomingTape.capacity());
        openingTape.copyFrom (incomingTape);
        engine.exchangeTape (incomingTape);
        tapeFromState.reset();
    }
}

void VantorProcessor::prepareEngineKeepingTheTape (double newSampleRate, vt::TapeMemory tapeMemory)
{
    // The tape as it plays, taken before the engine is prepared anew and put
    // back on afterwards, resampled when the rate changes, as are the session's
    // opening tape and a tape waiting for the next block.
    const auto oldRate = preparedRate;
    vt::TapeImage playing;
    if (oldRate)
    {
        playing.prepare (engine.getTapeLoop().getSize());
        engine.captureTape (playing);
    }

    sampleRate = newSampleRate;
    engine.setSeed (seed.load());
    engine.prepare (sampleRate, tapeMemory);
    preparedRate = sampleRate;
    preparedTapeMemory = tapeMemory;

    const auto ringSize = engine.getTapeLoop().getSize();
    const auto moveOntoTheNewRing = [&] (vt::TapeImage& image)
    {
        vt::TapeImage onNewRing;
        onNewRing.prepare (ringSize);
        if (oldRate && image.length > 0)
            vt::resampleTapeImage (image, *oldRate, sampleRate, onNewRing);
        image = std::move (onNewRing);
    };
    capturedTape.prepare (ringSize);
    if (incomingTapeStep.load() == posted)
    {
        moveOntoTheNewRing (incomingTape);
        moveOntoTheNewRing (incomingOpeningTape);
    }
    else
        incomingTape.prepare (ringSize);
    if (openingTape.capacity() > 0)
        moveOntoTheNewRing (openingTape);
    if (oldRate)
    {
        moveOntoTheNewRing (playing);
        engine.exchangeTape (playing);
    }
}

void VantorProcessor::restart() noexcept
{
    engine.setSeed (seed.load());
    takeParameterSnapshot (hostPosition());
    tapeLoopLength.store (blockControls.loopSamples, std::memory_order_relaxed);
    restartWithOpeningTape();
}

void VantorProcessor::restartWithOpeningTape() noexcept
{
    engine.restart (blockControls);
    // A restart returns to the session as it was opened, not to a blank tape.
    if (openingTape.length > 0)
        engine.copyTape (openingTape);
}

void VantorProcessor::releaseResources() {}

double VantorProcessor::syncedLoopMs (int divisionIndex, double bpm)
{
    const auto beats = vt::kBeatsPerLoopDivision[(size_t) juce::jlimit (0, (int) vt::kBeatsPerLoopDivision.size() - 1, divisionIndex)];
    return 60000.0 * beats / std::max (bpm, kMinBpm);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> VantorProcessor::hostPosition() const
{
    if (auto* hostPlayHead = getPlayHead())
        return hostPlayHead->getPosition();
    return {};
}

void VantorProcessor::TransportWatch::forget() noexcept
{
    playing = false;
    expectedPosition = {};
}

bool VantorProcessor::TransportWatch::startsOrJumps (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                                     int numSamples) noexcept
{
    if (!position)
    {
        if (playing && expectedPosition)
            expectedPosition = *expectedPosition + numSamples;
        return false;
    }

    const auto nowPlaying = position->getIsPlaying();
    const auto time = position->getTimeInSamples();
    const auto jumped = time && expectedPosition && *time != *expectedPosition;
    const auto starts = nowPlaying && (!playing || jumped);
    playing = nowPlaying;
    expectedPosition = time ? juce::Optional<juce::int64> (*time + (nowPlaying ? numSamples : 0)) : juce::Optional<juce::int64>();
    return starts;
}

VantorProcessor::MidiActions VantorProcessor::readMidi (const juce::MidiBuffer& midi) noexcept
{
    // Everything acts at the block's start: acting at an event's own sample
    // would split the block, and the wear's per-block draws with it.
    MidiActions actions;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
        {
            actions.heal = actions.heal || message.getNoteNumber() == kHealNote;
            actions.clear = actions.clear || message.getNoteNumber() == kClearNote;
        }
        else if (message.isControllerOfType (kSustainController))
            sustainDown = message.getControllerValue() >= kSustainDownValue;
    }
    return actions;
}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    // An empty block leaves everything, pending requests included, as it was.
    if (numSamples < 1 || numChannels < 1)
        return;

    auto* const left = buffer.getWritePointer (0);
    auto* const right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    nonFiniteInputSamples = silenceNonFinite (left, numSamples) + (right != nullptr ? silenceNonFinite (right, numSamples) : 0);

    const auto fromMidi = readMidi (midi);
    const auto position = hostPosition();
    takeParameterSnapshot (position);
    tapeLoopLength.store (blockControls.loopSamples, std::memory_order_relaxed);
    if (const auto newSeed = seed.load(); newSeed != engine.getSeed())
        engine.setSeed (newSeed);
    const auto transportRestarts = transport.startsOrJumps (position, numSamples);
    if (transportRestarts && sessionSwitchReaders[(size_t) vt::SessionSwitch::restartOnPlay].read() > 0.5f)
        restartWithOpeningTape();
    serveRequests (fromMidi);
    // After a restart, so a tape put on in the same block stays on.
    serveTapeHandOvers();
    engine.process (left, right, numSamples, blockControls);
    publishDisplay();
}

void VantorProcessor::serveRequests (MidiActions fromMidi) noexcept
{
    const auto risesNow = [this] (vt::SessionSwitch which, bool& wasOn)
    {
        const auto isOn = sessionSwitchReaders[(size_t) which].read() > 0.5f;
        const auto rises = isOn && !wasOn;
        wasOn = isOn;
        return rises;
    };
    // Each source is read every block, so a press from one never waits behind another's.
    const auto healFromButton = healRequested.exchange (false);
    const auto healFromSwitch = risesNow (vt::SessionSwitch::heal, healWasOn);
    if (healFromButton || healFromSwitch || fromMidi.heal)
        engine.heal();
    const auto clearFromButton = clearRequested.exchange (false);
    const auto clearFromSwitch = risesNow (vt::SessionSwitch::clearLoop, clearWasOn);
    if (clearFromButton || clearFromSwitch || fromMidi.clear)
        engine.clear();
    if (healFromSwitch)
        healPressesServed.fetch_add (1, std::memory_order_relaxed);
    if (clearFromSwitch)
        clearPressesServed.fetch_add (1, std::memory_order_relaxed);
}

void VantorProcessor::serveTapeHandOvers() noexcept
{
    // The steps are read first, so a block without a hand-over stores nothing.
    if (auto step = incomingTapeStep.load(); step == posted && incomingTapeStep.compare_exchange_strong (step, busy))
    {
        // Swapped, not copied: the opening tape the message thread gets back is its to free or reuse.
        if (engine.exchangeTape (incomingTape))
            std::swap (openingTape, incomingOpeningTape);
        incomingTapeStep.store (idle);
    }
    if (auto step = captureStep.load(); step == posted && captureStep.compare_exchange_strong (step, busy))
    {
        engine.captureTape (capturedTape);
        captureStep.store (done);
    }
}

void VantorProcessor::claimIncomingTape() noexcept
{
    // A tape the audio thread has not taken yet is withdrawn; one it is
    // swapping in right now is waited for, which takes a moment.
    for (auto step = incomingTapeStep.load(); step != idle; step = incomingTapeStep.load())
        if (step != posted || !incomingTapeStep.compare_exchange_strong (step, idle))
            juce::Thread::yield();
}

const vt::TapeImage& VantorProcessor::captureTape()
{
    // Written here first, so the audio thread's copy never waits for the
    // kernel to map a page.
    vt::eraseTapeImage (capturedTape);
    captureStep.store (posted);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kTapeCaptureWaitMs;
    for (auto step = captureStep.load(); step != done; step = captureStep.load())
    {
        if (step == posted && juce::Time::getMillisecondCounter() >= deadline && captureStep.compare_exchange_strong (step, busy))
        {
            // No block came: the host is not processing. Its wrapper holds this
            // lock around every block, so none can start while the tape is read.
            const juce::ScopedLock noBlock (getCallbackLock());
            engine.captureTape (capturedTape);
            break;
        }
        juce::Thread::sleep (1);
    }
    captureStep.store (idle);
    return capturedTape;
}

juce::String VantorProcessor::loadTapeFromFile (const juce::File& file)
{
    const auto target = tapeTarget();
    vt::TapeImage image;
    if (const auto error = readTapeFile (file, target, image); error.isNotEmpty())
        return error;
    return putTapeOn (image, target);
}

VantorProcessor::TapeTarget VantorProcessor::tapeTarget() const noexcept
{
    return { sampleRate, tapeLoopLength.load(), incomingTape.capacity() };
}

juce::String VantorProcessor::readTapeFile (const juce::File& file, const TapeTarget& target, vt::TapeImage& image) const
{
    image.prepare (target.ringSize);
    if (const auto error = vt::readAudioOntoTape (file, target.sampleRate, target.loopLength, image); error.isNotEmpty())
        return file.getFileName() + " " + error;
    return {};
}

juce::String VantorProcessor::putTapeOn (vt::TapeImage& image, const TapeTarget& target)
{
    if (target.sampleRate != sampleRate || image.capacity() != incomingTape.capacity())
        return "The sample rate changed while the file was read; load it again";
    claimIncomingTape();
    // Swapped in: the image takes the old buffers, so nothing is copied here.
    std::swap (incomingTape, image);
    postIncomingTape();
    return {};
}

juce::String VantorProcessor::saveTapeToFile (const juce::File& file)
{
    if (const auto error = vt::writeTapeAsWav (captureTape(), sampleRate, file); error.isNotEmpty())
        return file.getFileName() + ": " + error;
    return {};
}

void VantorProcessor::restoreTapeFromState (const juce::XmlElement& state)
{
    const auto* element = state.getChildByName (vt::kTapeElement);
    if (!keepTape || element == nullptr)
        return;
    if (incomingTape.capacity() == 0)
    {
        tapeFromState = std::make_unique<juce::XmlElement> (*element);
        return;
    }
    claimIncomingTape();
    vt::readTapeElement (*element, sampleRate, incomingTape);
    postIncomingTape();
}

void VantorProcessor::postIncomingTape()
{
    // The copy is written here, so its pages are mapped before the audio thread takes it.
    incomingOpeningTape.prepare (incomingTape.capacity());
    incomingOpeningTape.copyFrom (incomingTape);
    incomingTapeStep.store (posted);
}

void VantorProcessor::takeParameterSnapshot (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    auto& values = blockControls.values;
    for (const auto& info : vt::kParameterTable)
        values.set (info.param, parameterReaders[vt::indexOf (info.param)].read());

    // The sustain pedal holds the loop while it is down, whatever the switch says.
    if (sustainDown)
        values.set (vt::Param::freeze, 1.0f);

    // A tempo that is not a finite number counts as none.
    const auto bpm = position ? position->getBpm() : juce::Optional<double>();
    const auto hostBpm = bpm && std::isfinite (*bpm) ? *bpm : kDefaultBpm;
    const auto loopMs =
        values.isOn (vt::Param::loopSync) ? syncedLoopMs ((int) values[vt::Param::loopDiv], hostBpm) : (double) values[vt::Param::loopTime];
    blockControls.loopSamples = (float) (loopMs * 0.001 * sampleRate);
}

void VantorProcessor::publishDisplay() noexcept
{
    // Each value stands on its own and the view reads no two as a pair, so the
    // stores need no ordering; a sequentially consistent store costs a locked
    // instruction each, which for 260 values a block would be a noticeable share
    // of small blocks.
    constexpr auto order = std::memory_order_relaxed;
    const auto shown = engine.display();
    displayLevel.store (shown.level, order);
    const auto& wear = engine.getTapeWear();
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
        displayWear[(size_t) bin].store (wear.getSmoothed (bin * vt::TapeWear::kWearSegments / vt::kDisplayBins), order);
    displayPlayhead.store (shown.playhead, order);
    blocksRun.fetch_add (1, order);
    displayAge.store (shown.age, order);
    displayFrozen.store (shown.frozen, order);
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
    auto state = apvts.copyState();
    state.setProperty (kSeedAttribute, juce::String (getSeed()), nullptr);
    if (const auto xml = state.createXml())
    {
        if (keepTape)
        {
            xml->setAttribute (vt::kKeepTapeAttribute, 1);
            // A state's tape still waiting for prepareToPlay is the tape.
            xml->addChildElement (tapeFromState != nullptr ? new juce::XmlElement (*tapeFromState)
                                                           : vt::createTapeElement (captureTape(), sampleRate).release());
        }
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
    // A state without a seed (saved before instances had seeds of their own,
    // or a preset's) keeps the current one, as a parameter without an element
    // keeps its value; a new instance's is the one every instance had before.
    if (const auto savedSeed = seedFromText (loaded.getProperty (kSeedAttribute).toString()))
        setSeed (*savedSeed);

    juce::ValueTree tree (loaded.getType());
    tree.copyPropertiesFrom (loaded, nullptr);
    // The option is the processor's, not the parameter tree's.
    tree.removeProperty (vt::kKeepTapeAttribute, nullptr);
    tree.removeProperty (kSeedAttribute, nullptr);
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
    keepTape = xml->getBoolAttribute (vt::kKeepTapeAttribute);
    restoreTapeFromState (*xml);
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
