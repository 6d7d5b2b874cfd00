#include "Session.h"

#include "TailLength.h"
#include "TapeTransfer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{
namespace
{
// How long the message thread waits for the audio thread to capture the tape
// before it captures it itself: a running host serves it within a block, and
// a stopped one never does.
constexpr int kTapeCaptureWaitMs = 20;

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

// Each value as it is when finite, else the last finite one it had.
template <size_t count> void keepFinite (const std::array<float, count>& values, std::array<float, count>& lastFinite) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite (values[i]))
            lastFinite[i] = values[i];
}
} // namespace

Session::Session (const juce::CriticalSection& blockLockToUse, std::uint32_t startingSeed) : blockLock (blockLockToUse)
{
    setSeed (startingSeed);
    for (const auto& info : kParameterTable)
        finiteParameters[indexOf (info.param)] = info.defaultValue;
}

void Session::prepare (double newSampleRate, bool offline, const BlockInput& firstGuess)
{
    // Offline, page faults cost no dropouts, and a short render then never
    // touches most of the tape.
    const auto tapeMemory = offline ? TapeMemory::mappedOnFirstUse : TapeMemory::mappedUpFront;
    // The block size sizes nothing (the engine works in stretches of its own),
    // so at the same rate the engine goes on as it was. A tape mapped on first
    // use is prepared again for a real-time host, whose audio thread must not
    // wait for the kernel.
    const auto keepsTheEngine =
        preparedRate == newSampleRate && (preparedTapeMemory == tapeMemory || tapeMemory == TapeMemory::mappedOnFirstUse);
    if (!keepsTheEngine)
        prepareEngineKeepingTheTape (newSampleRate, tapeMemory);
    transport.forget();

    // The host's transport is known only during a block; the loop's length
    // here is a first guess that the first block corrects.
    takeControls (firstGuess);
    tapeLoopLength = blockControls.loopSamples;
    // No block runs during prepare, so a state's tape goes straight on.
    if (tapeFromState != nullptr)
    {
        readTapeElement (*tapeFromState, sampleRate, incomingTape);
        openingTape.prepare (incomingTape.capacity());
        openingTape.copyFrom (incomingTape);
        engine.exchangeTape (incomingTape);
        tapeFromState.reset();
    }
}

void Session::prepareEngineKeepingTheTape (double newSampleRate, TapeMemory tapeMemory)
{
    // The tape as it plays, taken before the engine is prepared anew and put
    // back on afterwards, resampled when the rate changes, as are the session's
    // opening tape and a tape waiting for the next block.
    const auto oldRate = preparedRate;
    TapeImage playing;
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
    const auto moveOntoTheNewRing = [&] (TapeImage& image)
    {
        TapeImage onNewRing;
        onNewRing.prepare (ringSize);
        if (oldRate && image.length > 0)
            resampleTapeImage (image, *oldRate, sampleRate, onNewRing);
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

void Session::restart (const BlockInput& input) noexcept
{
    engine.setSeed (seed.load());
    takeControls (input);
    tapeLoopLength.store (blockControls.loopSamples, std::memory_order_relaxed);
    restartWithOpeningTape();
}

void Session::restartWithOpeningTape() noexcept
{
    engine.restart (blockControls);
    // A restart returns to the session as it was opened, not to a blank tape.
    if (openingTape.length > 0)
        engine.copyTape (openingTape);
}

double Session::syncedLoopMs (int divisionIndex, double bpm)
{
    const auto beats = kBeatsPerLoopDivision[(size_t) std::clamp (divisionIndex, 0, (int) kBeatsPerLoopDivision.size() - 1)];
    return 60000.0 * beats / std::max (bpm, kMinBpm);
}

double Session::tailSeconds (const ParameterStore& parameters) const noexcept
{
    const auto value = [&parameters] (Param param) { return parameters.plainValue (indexOf (param)); };
    return vt::tailSeconds ({ sampleRate, (double) tapeLoopLength.load (std::memory_order_relaxed), value (Param::feedback),
                              value (Param::tone), value (Param::revSize), value (Param::revDecay) });
}

void Session::TransportWatch::forget() noexcept
{
    playing = false;
    expectedPosition.reset();
}

bool Session::TransportWatch::startsOrJumps (const Transport& now, int numSamples) noexcept
{
    if (!now.positionKnown)
    {
        if (playing && expectedPosition)
            expectedPosition = *expectedPosition + numSamples;
        return false;
    }

    const auto& time = now.timeInSamples;
    const auto jumped = time && expectedPosition && *time != *expectedPosition;
    const auto starts = now.playing && (!playing || jumped);
    playing = now.playing;
    expectedPosition = time ? std::optional<std::int64_t> (*time + (now.playing ? numSamples : 0)) : std::nullopt;
    return starts;
}

void Session::process (float* left, float* right, int numSamples, const BlockInput& input) noexcept
{
    // An empty block leaves everything, pending requests included, as it was.
    if (numSamples < 1)
        return;

    nonFiniteInputSamples = silenceNonFinite (left, numSamples) + (right != nullptr ? silenceNonFinite (right, numSamples) : 0);

    // Everything MIDI asks for acts at the block's start: acting at an
    // event's own sample would split the block, and the wear's per-block draws with it.
    if (input.midi.sustainDown)
        sustainDown = *input.midi.sustainDown;
    takeControls (input);
    tapeLoopLength.store (blockControls.loopSamples, std::memory_order_relaxed);
    if (const auto newSeed = seed.load(); newSeed != engine.getSeed())
        engine.setSeed (newSeed);
    const auto transportRestarts = transport.startsOrJumps (input.transport, numSamples);
    if (transportRestarts && finiteSwitches[(size_t) SessionSwitch::restartOnPlay] > 0.5f)
        restartWithOpeningTape();
    serveRequests (input);
    // After a restart, so a tape put on in the same block stays on.
    serveTapeHandOvers();
    engine.process (left, right, numSamples, blockControls);
    publishDisplay (numSamples);
}

void Session::serveRequests (const BlockInput& input) noexcept
{
    const auto risesNow = [this] (SessionSwitch which, bool& wasOn)
    {
        const auto isOn = finiteSwitches[(size_t) which] > 0.5f;
        const auto rises = isOn && !wasOn;
        wasOn = isOn;
        return rises;
    };
    // Each source is read every block, so a press from one never waits behind
    // another's. A request is looked at before it is taken, as taking it is a
    // locked instruction.
    const auto takeRequest = [] (std::atomic<bool>& request)
    { return request.load (std::memory_order_relaxed) && request.exchange (false); };
    const auto healFromButton = takeRequest (healRequested);
    const auto healFromSwitch = risesNow (SessionSwitch::heal, healWasOn);
    if (healFromButton || healFromSwitch || input.midi.heal)
        engine.heal();
    const auto clearFromButton = takeRequest (clearRequested);
    const auto clearFromSwitch = risesNow (SessionSwitch::clearLoop, clearWasOn);
    if (clearFromButton || clearFromSwitch || input.midi.clear)
        engine.clear();
    if (healFromSwitch)
        healPressesServed.fetch_add (1, std::memory_order_relaxed);
    if (clearFromSwitch)
        clearPressesServed.fetch_add (1, std::memory_order_relaxed);
}

void Session::takeControls (const BlockInput& input) noexcept
{
    keepFinite (input.parameters, finiteParameters);
    keepFinite (input.switches, finiteSwitches);
    auto& values = blockControls.values;
    for (const auto& info : kParameterTable)
        values.set (info.param, finiteParameters[indexOf (info.param)]);

    // The sustain pedal holds the loop while it is down, whatever the switch says.
    if (sustainDown)
        values.set (Param::freeze, 1.0f);

    // A tempo that is not a finite number counts as none.
    const auto& bpm = input.transport.bpm;
    const auto hostBpm = bpm && std::isfinite (*bpm) ? *bpm : kDefaultBpm;
    const auto loopMs =
        values.isOn (Param::loopSync) ? syncedLoopMs ((int) values[Param::loopDiv], hostBpm) : (double) values[Param::loopTime];
    blockLoopMs = loopMs;
    blockControls.loopSamples = (float) (loopMs * 0.001 * sampleRate);
}

void Session::publishDisplay (int numSamples) noexcept
{
    // Each value stands on its own and the view reads no two as a pair, so the
    // stores need no ordering; a sequentially consistent store costs a locked
    // instruction each, which for 260 values a block would be a noticeable share
    // of small blocks.
    constexpr auto order = std::memory_order_relaxed;
    const auto shown = engine.display();
    displayLevel.store (shown.level, order);
    samplesSinceWearPublished += numSamples;
    if (samplesSinceWearPublished >= kWearPublishingSamples)
    {
        samplesSinceWearPublished = 0;
        const auto& wear = engine.getTapeWear();
        for (int bin = 0; bin < kDisplayBins; ++bin)
            displayWear[(size_t) bin].store (wear.getSmoothed (bin * TapeWear::kWearSegments / kDisplayBins), order);
    }
    displayPlayhead.store (shown.playhead, order);
    // This thread alone counts, so a plain store does (an atomic increment is
    // a locked instruction, a noticeable share of small blocks).
    blocksRun.store (blocksRun.load (order) + 1, order);
    displayAge.store (shown.age, order);
    displayFrozen.store (shown.frozen, order);
}

void Session::serveTapeHandOvers() noexcept
{
    // The steps are read first, so a block without a hand-over stores nothing.
    takeIncomingTape();
    if (auto step = captureStep.load(); step == posted && captureStep.compare_exchange_strong (step, busy))
    {
        engine.captureTape (capturedTape);
        captureStep.store (done);
    }
}

void Session::takeIncomingTape() noexcept
{
    if (auto step = incomingTapeStep.load(); step == posted && incomingTapeStep.compare_exchange_strong (step, busy))
    {
        // Swapped, not copied: the opening tape the message thread gets back is its to free or reuse.
        if (engine.exchangeTape (incomingTape))
            std::swap (openingTape, incomingOpeningTape);
        incomingTapeStep.store (idle);
    }
}

void Session::claimIncomingTape() noexcept
{
    // A tape the audio thread has not taken yet is withdrawn; one it is
    // swapping in right now is waited for, which takes a moment.
    for (auto step = incomingTapeStep.load(); step != idle; step = incomingTapeStep.load())
        if (step != posted || !incomingTapeStep.compare_exchange_strong (step, idle))
            juce::Thread::yield();
}

const TapeImage& Session::captureTape()
{
    // Written here first, so the audio thread's copy never waits for the
    // kernel to map a page.
    eraseTapeImage (capturedTape);
    captureStep.store (posted);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kTapeCaptureWaitMs;
    for (auto step = captureStep.load(); step != done; step = captureStep.load())
    {
        if (step == posted && juce::Time::getMillisecondCounter() >= deadline && captureStep.compare_exchange_strong (step, busy))
        {
            // No block came: the host is not processing. It holds this lock
            // around every block, so none can start while the tape is read.
            // A tape posted for the next block (a state restored, a file
            // loaded) goes on first, as that block would have put it on.
            const juce::ScopedLock noBlock (blockLock);
            takeIncomingTape();
            engine.captureTape (capturedTape);
            break;
        }
        juce::Thread::sleep (1);
    }
    captureStep.store (idle);
    return capturedTape;
}

juce::String Session::loadTapeFromFile (const juce::File& file)
{
    const auto target = tapeTarget();
    TapeImage image;
    if (const auto error = readTapeFile (file, target, image); error.isNotEmpty())
        return error;
    return putTapeOn (image, target);
}

TapeActions::TapeTarget Session::tapeTarget() const noexcept
{
    return { sampleRate, tapeLoopLength.load(), incomingTape.capacity() };
}

juce::String Session::readTapeFile (const juce::File& file, const TapeTarget& target, TapeImage& image) const
{
    image.prepare (target.ringSize);
    if (const auto error = readAudioOntoTape (file, target.sampleRate, target.loopLength, image); error.isNotEmpty())
        return file.getFileName() + " " + error;
    return {};
}

juce::String Session::putTapeOn (TapeImage& image, const TapeTarget& target)
{
    if (target.sampleRate != sampleRate || image.capacity() != incomingTape.capacity())
        return "The sample rate changed while the file was read; load it again";
    claimIncomingTape();
    // Swapped in: the image takes the old buffers, so nothing is copied here.
    std::swap (incomingTape, image);
    postIncomingTape();
    return {};
}

juce::String Session::saveTapeToFile (const juce::File& file)
{
    if (const auto error = writeTapeAsWav (captureTape(), sampleRate, file); error.isNotEmpty())
        return file.getFileName() + ": " + error;
    return {};
}

void Session::postIncomingTape()
{
    // The copy is written here, so its pages are mapped before the audio thread takes it.
    incomingOpeningTape.prepare (incomingTape.capacity());
    incomingOpeningTape.copyFrom (incomingTape);
    incomingTapeStep.store (posted);
}

void Session::restoreTapeFromState (std::unique_ptr<juce::XmlElement> tape)
{
    if (!keepTape || tape == nullptr)
        return;
    // Claimed before it is looked at: the audio thread may be swapping in a
    // tape posted by the last state until then.
    claimIncomingTape();
    if (incomingTape.capacity() == 0)
    {
        tapeFromState = std::move (tape);
        return;
    }
    readTapeElement (*tape, sampleRate, incomingTape);
    postIncomingTape();
}

StateDocument Session::captureState (const ParameterStore& parameters)
{
    StateDocument state;
    for (std::size_t control = 0; control < kNumControls; ++control)
        state.values[control] = parameters.plainValue (control);
    state.seed = getSeed();
    state.keepTape = keepTape;
    // A state's tape still waiting for prepare is the tape.
    if (keepTape)
        state.tape =
            tapeFromState != nullptr ? std::make_unique<juce::XmlElement> (*tapeFromState) : createTapeElement (captureTape(), sampleRate);
    state.otherRootAttributes = otherStateAttributes;
    return state;
}

void Session::restoreState (StateDocument state, ParameterStore& parameters)
{
    for (std::size_t control = 0; control < kNumControls; ++control)
        if (const auto& value = state.values[control])
            parameters.setPlainValue (control, *value, false);
    // A state without a seed (saved before instances had seeds of their own)
    // keeps the current one, as a control without a value keeps its value: the
    // one the instance was made with, or the one a track was given since.
    if (state.seed)
        setSeed (*state.seed);
    keepTape = state.keepTape;
    restoreTapeFromState (std::move (state.tape));
    otherStateAttributes = std::move (state.otherRootAttributes);
}
} // namespace vt
