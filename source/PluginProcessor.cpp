/*
 * Defines the eighteen parameters, then runs the effect: each block reads them once through
 * FiniteParameter into BlockParams, hands them to the tape loop, colour, wear and reverb stages,
 * and runs a per-sample chain of head modulation, loop read, wear gain, colouring, loop write and
 * reverb before the dry/wet mix. Heal and clear requests from the editor are consumed at the start
 * of the next non-empty block. After each block, the display atomics are refreshed for the wear
 * view. Saved state is XML, and loading it keeps only the first known PARAM element per id.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "StateBlob.h"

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
    // Children are cleaned recursively, so repeated attributes are dropped at every depth, not
    // just on the root.
    for (const auto& child : tree)
        copy.appendChild (withoutRepeatedProperties (child), nullptr);
    return copy;
}
} // namespace

namespace vt
{
juce::StringArray loopDivisionNames()
{
    // The order must match the beatsPerDivision table in syncedLoopMs: index 2, "1 bar", is 4
    // beats there, and createLayout uses it as the default.
    return { "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" };
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Every float uses parameter version hint 1; a skew below 1 gives more of the control's travel
    // to the low end of the range.
    auto addFloat = [&layout] (const char* id, const char* name, float start, float end, float interval, float skew, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{ id, 1 }, name, juce::NormalisableRange<float> (start, end, interval, skew), defaultValue));
    };
    auto addSwitch = [&layout] (const char* id, const char* name) {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ id, 1 }, name, false));
    };

    addFloat ("mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    // Manual loop time tops out at 16000 ms, which equals a synced 8 bars at 120 bpm (32 beats ×
    // 500 ms); synced lengths are not held to this range.
    addFloat ("loopTime", "Loop Time", 50.0f, 16000.0f, 1.0f, 0.35f, 2000.0f);
    addSwitch ("loopSync", "Loop Sync");
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ "loopDiv", 1 }, "Division", loopDivisionNames(), 2));
    // Feedback can exceed unity; TapeLoop's recording saturation bounds what is stored on each
    // pass.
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
    // Decibels, turned into a linear gain in processBlock; the -100 dB floor given there is never
    // reached because the range stops at -24.
    addFloat ("outGain", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f);

    return layout;
}
} // namespace vt

// The parameters list is aggregate-initialised in the member order of ParameterValues, so both
// lists must stay in step; it can use apvts because apvts is declared earlier in the class.
VantorProcessor::VantorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", vt::createLayout()), parameters{ { apvts, "mix" },      { apvts, "loopTime" }, { apvts, "loopSync" },
                                                                        { apvts, "loopDiv" },  { apvts, "feedback" }, { apvts, "freeze" },
                                                                        { apvts, "drive" },    { apvts, "wow" },      { apvts, "flutter" },
                                                                        { apvts, "hiss" },     { apvts, "tone" },     { apvts, "disDepth" },
                                                                        { apvts, "disRate" },  { apvts, "revMix" },   { apvts, "revSize" },
                                                                        { apvts, "revDecay" }, { apvts, "revDamp" },  { apvts, "outGain" } }
{
    // The array's atomics have no initializer, so each is set to zero before the editor can read
    // it.
    for (auto& bin : displayWear)
        bin.store (0.0f);
}

VantorProcessor::~VantorProcessor() = default;

// lastFinite starts from the value at construction, so read() has a fallback even if the first raw
// value it sees is not finite.
VantorProcessor::FiniteParameter::FiniteParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
    : raw (tree.getRawParameterValue (id)), lastFinite (raw->load())
{
}

const juce::String VantorProcessor::getName() const
{
    return "Vantor";
}

// The maximum block size is ignored because every stage works sample by sample.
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
        smoother->reset (sampleRate, 0.05);
}

void VantorProcessor::releaseResources() {}

// The table counts quarter-note beats, with four to a bar; an out-of-range index is clamped to the
// nearest end. For example, index 2 at 120 bpm gives 60000 × 4 / 120 = 2000 ms.
double VantorProcessor::syncedLoopMs (int divisionIndex, double bpm)
{
    static constexpr int beatsPerDivision[] = { 1, 2, 4, 8, 16, 32 };
    const auto beats = beatsPerDivision[juce::jlimit (0, 5, divisionIndex)];
    return 60000.0 * beats / std::max (bpm, 20.0);
}

// Falls back to 120 bpm when there is no playhead, no position or no tempo.
double VantorProcessor::readHostBpm() const
{
    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            // A tempo that is not a finite number counts as none.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite (*bpm))
                return *bpm;
    return 120.0;
}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    // An empty block leaves everything, pending requests included, as it was.
    if (numSamples < 1 || numChannels < 1)
        return;

    // exchange(false) consumes each request, so one press acts once. Healing comes before the wear
    // update, so this block's wear starts from a clean map.
    if (healRequested.exchange (false))
        tapeWear.heal();
    if (clearRequested.exchange (false))
        tapeLoop.clear();

    const auto bpm = readHostBpm();
    const auto freeze = parameters.freeze.read() > 0.5f;
    displayFrozen.store (freeze);

    const auto loopSync = parameters.loopSync.read() > 0.5f;
    // The choice parameter's raw value is its index as a float; the cast truncates it.
    const auto loopDivision = (int) parameters.loopDiv.read();
    const auto loopTimeMs = (double) parameters.loopTime.read();
    const auto loopMs = loopSync ? syncedLoopMs (loopDivision, bpm) : loopTimeMs;

    // The length stays unclamped here; for example, 2000 ms at 48 kHz requests 96000 samples.
    blockParams.loopSamples = (float) (loopMs * 0.001 * sampleRate);
    blockParams.feedback = parameters.feedback.read();
    blockParams.freeze = freeze;
    blockParams.drive = parameters.drive.read();
    blockParams.wow = parameters.wow.read();
    blockParams.flutter = parameters.flutter.read();
    blockParams.hiss = parameters.hiss.read();
    blockParams.tone = parameters.tone.read();
    blockParams.disDepth = parameters.disDepth.read();
    blockParams.disRate = parameters.disRate.read();

    // The wear events draw from the shared generator before any sample does.
    tapeWear.update (blockParams.disRate, blockParams.disDepth, numSamples, random);
    spaceReverb.update (parameters.revSize.read(), parameters.revDecay.read(), parameters.revDamp.read());

    mixSmoother.setTargetValue (parameters.mix.read());
    revMixSmoother.setTargetValue (parameters.revMix.read());
    gainSmoother.setTargetValue (juce::Decibels::decibelsToGain (parameters.outGain.read(), -100.0f));

    tapeLoop.update (blockParams.loopSamples, blockParams.feedback, blockParams.freeze);
    // The wear update has already run, so the tone darkening uses this block's age.
    tapeColour.update ({ blockParams.wow, blockParams.flutter, blockParams.tone, blockParams.drive, blockParams.hiss, tapeWear.getAge() });

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto dryL = left[i];
        // A mono buffer still runs the right path on the left input.
        const auto dryR = right != nullptr ? right[i] : dryL;

        float modL, modR, readL, readR;
        // The call order fixes the order of draws from the shared generator (drift, then hiss), so
        // changing it changes the noise and wear sequence.
        tapeColour.modulate (random, modL, modR);
        tapeLoop.read (modL, modR, readL, readR);

        // The wear gain is looked up at the tape position before write() advances it.
        const auto wearGain = tapeWear.gain (tapeLoop.getTapeFraction());
        float wetL, wetR;
        tapeColour.colour (random, readL * wearGain, readR * wearGain, wetL, wetR);

        // The loop stores the dry input plus the coloured wet signal scaled by feedback, so each
        // pass is coloured again.
        tapeLoop.write (wetL, wetR, dryL, dryR);

        float revL, revR;
        // The reverb hears only the mono sum of the wet tape signal, never the dry input.
        spaceReverb.process (0.5f * (wetL + wetR), revL, revR);

        const auto rm = revMixSmoother.getNextValue();
        const auto m = mixSmoother.getNextValue();
        const auto g = gainSmoother.getNextValue();

        // Crossfades wet into reverb by rm, then dry into that blend by m, then applies the gain.
        // With m = 0.5 and rm = 0.35, the result is 0.5 dry + 0.5 × (0.65 wet + 0.35 reverb). Each
        // smoother advances once per sample and is shared by both channels.
        const auto outL = tanhRounded (g * (dryL + m * ((wetL + rm * (revL - wetL)) - dryL)));
        left[i] = outL;
        if (right != nullptr)
            right[i] = tanhRounded (g * (dryR + m * ((wetR + rm * (revR - wetR)) - dryR)));

        // A peak follower on the left output only; each sample scales it by 0.9995, so it halves
        // in about 1386 samples without new peaks.
        peakLevel = std::max (peakLevel * 0.9995f, std::abs (outL));
    }

    // Runs once per block, after the sample loop.
    publishDisplay();
}

void VantorProcessor::publishDisplay() noexcept
{
    // Each value is stored separately, so one paint can mix values from two different blocks.
    displayLevel.store (peakLevel);
    // Each bin takes the single segment at the same fraction along the tape, rounded down, with no
    // averaging between segments.
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
        displayWear[(size_t) bin].store (tapeWear.getSmoothed (bin * TapeWear::kWearSegments / vt::kDisplayBins));
    displayPlayhead.store (tapeLoop.getTapeFraction());
    displayAge.store (tapeWear.getAge());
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
    // The host takes ownership of the new editor.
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

// If the tree yields no XML, destData is left untouched.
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

    // Repeated attributes are removed first, so the first value of each is the one checked and
    // kept.
    const auto loaded = withoutRepeatedProperties (juce::ValueTree::fromXml (*xml));
    // Parameter values are stored in their real range, so the normalised value is converted back
    // before use.
    const auto currentValue = [] (const juce::RangedAudioParameter& parameter) { return parameter.convertFrom0to1 (parameter.getValue()); };

    // Only "PARAM" elements carry values, the first for each id, kept in the
    // document's order so a saved state loads and saves back byte for byte (the
    // tree itself would take the first element of any type with that id). A
    // value that is not a finite number, which would otherwise reach the audio
    // thread as it stands, keeps the parameter's current value.
    juce::ValueTree tree (loaded.getType());
    // Properties of the root element are carried over unchanged.
    tree.copyPropertiesFrom (loaded, nullptr);
    for (const auto& element : loaded)
    {
        // Elements of other types, unknown ids and later duplicates of an id already kept are all
        // skipped.
        const auto* parameter = element.hasType ("PARAM") ? apvts.getParameter (element.getProperty ("id").toString()) : nullptr;
        if (parameter == nullptr || tree.getChildWithProperty ("id", parameter->paramID).isValid())
            continue;

        auto kept = element.createCopy();
        // An element without a "value" attribute is appended unchanged.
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

    // Because every ranged parameter now has exactly one element, the replaced state covers the
    // whole layout.
    apvts.replaceState (tree);
}

bool VantorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The input and output must match and be mono or stereo; for example, a mono input with a
    // stereo output is rejected.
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
