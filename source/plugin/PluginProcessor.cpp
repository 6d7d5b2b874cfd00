#include "PluginProcessor.h"
#include "WideVectors.h"

#include "PluginEditor.h"
#include "StateBlob.h"
#include "VectorMath.h"

namespace
{
// The output fades over 50 ms when mix, space mix or output level move, so
// automation never clicks.
constexpr double kSmoothingSeconds = 0.05;
// The output level that counts as silence.
constexpr float kSilenceDb = -100.0f;
// Without a tempo from the host, synced loops run at this one.
constexpr double kDefaultBpm = 120.0;
// Slower tempos would ask for loops far beyond the tape's length.
constexpr double kMinBpm = 20.0;
// The level meter's peak falls by about 2 dB per 1000 samples.
constexpr float kMeterDecayPerSample = 0.9995f;

// The output stage for one channel, before the output gain drives it into the
// tanh soft limiter: "mix" crossfades from the dry input to the loop's blend
// with its space, and "revMix" from the loop's wet signal to the reverb.
inline float blendBeforeLimiting (float dry, float wet, float space, float mixAmount, float spaceAmount) noexcept
{
    return dry + mixAmount * ((wet + spaceAmount * (space - wet)) - dry);
}
} // namespace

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

namespace vt
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : kParameterTable)
    {
        const juce::ParameterID id{ info.id, 1 };
        switch (info.kind)
        {
            case ParameterKind::continuous:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, info.name, juce::NormalisableRange<float> (info.start, info.end, info.interval, info.skew), info.defaultValue));
                break;
            case ParameterKind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
                break;
            case ParameterKind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, info.name, juce::StringArray (info.choices, info.numChoices),
                                                                          (int) info.defaultValue));
                break;
        }
    }
    return layout;
}
} // namespace vt

VantorProcessor::VantorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", vt::createLayout())
{
    for (const auto& info : vt::kParameterTable)
        parameterReaders[vt::indexOf (info.param)].bind (apvts, info.id);
    for (auto& bin : displayWear)
        bin.store (0.0f);
}

// The parameter tree runs a timer on the message thread. On Linux, JUCE's VST3
// and LV2 wrappers dispatch messages on a thread of their own while the host
// destroys the plug-in on its thread, so a timer callback may still be running
// as the tree is freed. As JUCE requires of a timer destroyed off the message
// thread, the message manager stays locked until the tree is gone. Only in a
// wrapper is a loop sure to answer the lock; the render tool's workers, for
// one, destroy processors while nothing dispatches (and so no callback runs).
VantorProcessor::~VantorProcessor()
{
    const auto inPlugInWrapper = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2;
    if (const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        inPlugInWrapper && messageManager != nullptr && !messageManager->isThisTheMessageThread())
        teardownLock.emplace();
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
    sampleRate = newSampleRate;
    tapeLoop.prepare (sampleRate);
    tapeWear.prepare();
    tapeColour.prepare (sampleRate);
    spaceReverb.prepare (sampleRate);
    random.reset();

    // Snaps each smoother to its last target: only the very first block after
    // construction fades in from silence.
    for (auto* smoother : { &mixSmoother, &revMixSmoother, &gainSmoother })
        smoother->reset (sampleRate, kSmoothingSeconds);
}

void VantorProcessor::releaseResources() {}

double VantorProcessor::syncedLoopMs (int divisionIndex, double bpm)
{
    const auto beats = vt::kBeatsPerLoopDivision[(size_t) juce::jlimit (0, (int) vt::kBeatsPerLoopDivision.size() - 1, divisionIndex)];
    return 60000.0 * beats / std::max (bpm, kMinBpm);
}

double VantorProcessor::readHostBpm() const
{
    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            // A tempo that is not a finite number counts as none.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite (*bpm))
                return *bpm;
    return kDefaultBpm;
}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    // An empty block leaves everything, pending requests included, as it was.
    if (numSamples < 1 || numChannels < 1)
        return;

    serveRequests();
    takeParameterSnapshot();
    updateStages (numSamples);
    processSamples (buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, numSamples);
    publishDisplay();
}

void VantorProcessor::serveRequests() noexcept
{
    if (healRequested.exchange (false))
        tapeWear.heal();
    if (clearRequested.exchange (false))
        tapeLoop.clear();
}

void VantorProcessor::takeParameterSnapshot() noexcept
{
    auto& values = blockParams.values;
    for (const auto& info : vt::kParameterTable)
        values.set (info.param, parameterReaders[vt::indexOf (info.param)].read());

    displayFrozen.store (values.isOn (vt::Param::freeze));

    const auto loopMs = values.isOn (vt::Param::loopSync) ? syncedLoopMs ((int) values[vt::Param::loopDiv], readHostBpm())
                                                          : (double) values[vt::Param::loopTime];
    blockParams.loopSamples = (float) (loopMs * 0.001 * sampleRate);
}

void VantorProcessor::updateStages (int numSamples) noexcept
{
    const auto& values = blockParams.values;

    // The wear events draw from the shared generator before any sample does.
    tapeWear.update (values, numSamples, random);
    spaceReverb.update (values);

    mixSmoother.setTargetValue (values[vt::Param::mix]);
    revMixSmoother.setTargetValue (values[vt::Param::revMix]);
    gainSmoother.setTargetValue (juce::Decibels::decibelsToGain (values[vt::Param::outGain], kSilenceDb));

    tapeLoop.update (blockParams.loopSamples, values);
    tapeColour.update (values, tapeWear.getAge());
}

void VantorProcessor::processSamples (float* left, float* right, int numSamples) noexcept
{
    // Stretch by stretch: each goes through the stages one after the other when
    // no feedback path is shorter than the stretch, and one sample at a time
    // through the whole chain when one is (the shortest loops).
    for (int start = 0; start < numSamples; start += vt::kMaxStretch)
    {
        const auto count = std::min (vt::kMaxStretch, numSamples - start);
        auto* stretchRight = right != nullptr ? right + start : nullptr;
        if (tapeLoop.canReadStretch (count, tapeColour.largestOffset()) && spaceReverb.canProcessStretch (count))
            processStretch (left + start, stretchRight, count);
        else
            processSampleBySample (left + start, stretchRight, count);
    }
}

VT_WIDE_VECTORS void VantorProcessor::processStretch (float* left, float* right, int count) noexcept
{
    auto& s = stretch;
    for (int i = 0; i < count; ++i)
    {
        s.dryL[(size_t) i] = left[i];
        // A mono buffer still runs the right path, on the left input.
        s.dryR[(size_t) i] = right != nullptr ? right[i] : left[i];
    }

    tapeColour.modulateStretch (random, count, s.offsetL.data(), s.offsetR.data(), s.hissL.data(), s.hissR.data());
    tapeLoop.readStretch (s.offsetL.data(), s.offsetR.data(), count, s.playedL.data(), s.playedR.data(), s.tapeFractions.data());
    tapeWear.gainStretch (s.tapeFractions.data(), count, s.wearGains.data());
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        s.playedL[i] *= s.wearGains[i];
        s.playedR[i] *= s.wearGains[i];
    }
    tapeColour.colourStretch (s.playedL.data(), s.playedR.data(), s.hissL.data(), s.hissR.data(), count, s.wetL.data(), s.wetR.data());
    tapeLoop.writeStretch (s.wetL.data(), s.wetR.data(), s.dryL.data(), s.dryR.data(), count);

    for (size_t i = 0; i < (size_t) count; ++i)
        s.spaceIn[i] = 0.5f * (s.wetL[i] + s.wetR[i]);
    spaceReverb.processStretch (s.spaceIn.data(), count, s.spaceL.data(), s.spaceR.data());

    const auto blend = [&s] (size_t i, float mixAmount, float spaceAmount, float gain)
    {
        s.outL[i] = gain * blendBeforeLimiting (s.dryL[i], s.wetL[i], s.spaceL[i], mixAmount, spaceAmount);
        s.outR[i] = gain * blendBeforeLimiting (s.dryR[i], s.wetR[i], s.spaceR[i], mixAmount, spaceAmount);
    };
    if (revMixSmoother.isSmoothing() || mixSmoother.isSmoothing() || gainSmoother.isSmoothing())
        for (size_t i = 0; i < (size_t) count; ++i)
        {
            const auto spaceAmount = revMixSmoother.getNextValue();
            const auto mixAmount = mixSmoother.getNextValue();
            blend (i, mixAmount, spaceAmount, gainSmoother.getNextValue());
        }
    else // settled: every step would give the targets
        for (size_t i = 0; i < (size_t) count; ++i)
            blend (i, mixSmoother.getTargetValue(), revMixSmoother.getTargetValue(), gainSmoother.getTargetValue());
    vt::tanhInPlace (s.outL.data(), count);
    if (right != nullptr)
        vt::tanhInPlace (s.outR.data(), count);

    std::copy_n (s.outL.data(), count, left);
    if (right != nullptr)
        std::copy_n (s.outR.data(), count, right);
    auto peak = peakLevel; // kept local, so the loop need not store it between samples
    for (size_t i = 0; i < (size_t) count; ++i)
        peak = std::max (peak * kMeterDecayPerSample, std::abs (s.outL[i]));
    peakLevel = peak;
}

void VantorProcessor::processSampleBySample (float* left, float* right, int count) noexcept
{
    // Sample by sample through the whole chain: with a loop this short, what is
    // recorded now may be played back, and recorded again, within the stretch.
    for (int i = 0; i < count; ++i)
    {
        const vt::Stereo dry{ left[i], right != nullptr ? right[i] : left[i] };

        const auto offsets = tapeColour.modulate (random);
        const auto played = tapeLoop.read (offsets) * tapeWear.gain (tapeLoop.getTapeFraction());
        const auto wet = tapeColour.colour (random, played);
        tapeLoop.write (wet, dry);
        const auto space = spaceReverb.process (0.5f * (wet.left + wet.right));

        const auto spaceAmount = revMixSmoother.getNextValue();
        const auto mixAmount = mixSmoother.getNextValue();
        const auto gain = gainSmoother.getNextValue();

        const auto outL = vt::tanhRounded (gain * blendBeforeLimiting (dry.left, wet.left, space.left, mixAmount, spaceAmount));
        left[i] = outL;
        if (right != nullptr)
            right[i] = vt::tanhRounded (gain * blendBeforeLimiting (dry.right, wet.right, space.right, mixAmount, spaceAmount));

        peakLevel = std::max (peakLevel * kMeterDecayPerSample, std::abs (outL));
    }
}

void VantorProcessor::publishDisplay() noexcept
{
    // Each value stands on its own and the view reads no two as a pair, so the
    // stores need no ordering; a sequentially consistent store costs a locked
    // instruction each, which for 260 values a block would be a noticeable share
    // of small blocks.
    constexpr auto order = std::memory_order_relaxed;
    displayLevel.store (peakLevel, order);
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
        displayWear[(size_t) bin].store (tapeWear.getSmoothed (bin * vt::TapeWear::kWearSegments / vt::kDisplayBins), order);
    displayPlayhead.store (tapeLoop.getTapeFraction(), order);
    displayAge.store (tapeWear.getAge(), order);
}

double VantorProcessor::getTailLengthSeconds() const
{
    return 12.0;
}
bool VantorProcessor::acceptsMidi() const
{
    return false;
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
    return new VantorEditor (*this);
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
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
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
