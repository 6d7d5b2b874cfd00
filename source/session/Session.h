#pragma once

#include "EditorViews.h"
#include "Engine.h"
#include "Parameters.h"
#include "ParameterStore.h"
#include "StateDocument.h"
#include "TapeActions.h"
#include "TapeImage.h"
#include "TapeRequests.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace vt
{
// The product, whatever hosts it: each block it turns the parameters' values,
// the host's transport and the presses from any source into the engine's
// controls, runs the engine and publishes what the wear view shows; between
// blocks it hands tapes over to and from the audio thread. A host's shell
// (the JUCE processor, the renderer) only translates its host's terms into
// these and holds no rules of its own.
class Session : public PublishedDisplay, public TapeRequests, public InstanceSeed, public TapeActions
{
public:
    // The host's transport as one block sees it; nothing known where the host says nothing.
    struct Transport
    {
        bool positionKnown = false; // a block without a position plays on as the last one did
        bool playing = false;
        std::optional<std::int64_t> timeInSamples;
        std::optional<double> bpm;
    };

    // What a block's MIDI asks for: presses, and the pedal if it moved.
    struct MidiActions
    {
        // MIDI that plays the tape: these notes press Heal and Clear Loop, and
        // the sustain pedal holds Freeze while it is down.
        static constexpr int kHealNote = 36;
        static constexpr int kClearNote = 37;
        static constexpr int kSustainController = 64;
        static constexpr int kSustainDownValue = 64;

        bool heal = false, clear = false;
        std::optional<bool> sustainDown;

        // A note starting (a note-on of a velocity above 0), on any channel.
        void noteOn (int note) noexcept
        {
            heal = heal || note == kHealNote;
            clear = clear || note == kClearNote;
        }
        // A controller's new value, on any channel; the last one of a block counts.
        void controller (int number, int value) noexcept
        {
            if (number == kSustainController)
                sustainDown = value >= kSustainDownValue;
        }
    };

    // One block's inputs besides the audio: every parameter's and session
    // switch's plain value as the host holds it (non-finite values are
    // scrubbed here), the transport and the MIDI.
    struct BlockInput
    {
        std::array<float, kNumParameters> parameters{};
        std::array<float, kSessionSwitchTable.size()> switches{};
        Transport transport;
        MidiActions midi;
    };

    // Without a tempo from the host, synced loops run at this one.
    static constexpr double kDefaultBpm = 120.0;

    // The wear map is published at most once per this many samples: every
    // block of 256 samples or more, and often enough for a view drawn 30
    // times a second at any rate, while small blocks skip most of its cost.
    static constexpr int kWearPublishingSamples = 256;

    // blockLock: held by the host around every block, so the message thread
    // can read the tape itself when no block comes to do it. startingSeed: the
    // shell's choice for a new instance, freshSeed() where instances play side
    // by side (their hiss and wear then average out instead of adding up),
    // Xorshift32::kSeed where a render must repeat exactly; a state's seed
    // replaces it.
    Session (const juce::CriticalSection& blockLock, std::uint32_t startingSeed);

    // Off the audio thread, no block running. At the rate the engine was last
    // prepared for, everything goes on as it was (a host activating the
    // plug-in again for an export or a new block size); at another, the tape
    // is resampled onto the new loop. offline: a render, where the tape's
    // pages are mapped as they are first used.
    void prepare (double sampleRate, bool offline, const BlockInput& firstGuess);

    // One block of at least one sample, in place; right may be null for mono.
    void process (float* left, float* right, int numSamples, const BlockInput& input) noexcept;

    // Back to the state a first prepare leaves, except that mix, space mix and
    // output gain start at the parameters' values instead of fading in, and
    // that the tape is the one the session was opened or loaded with. On the
    // audio thread, or before processing starts; allocates nothing.
    void restart (const BlockInput& input) noexcept;

    // Loop length in milliseconds for a division index (0..5 = 1/4 .. 8 bars) at a
    // tempo; tempos below 20 bpm count as 20.
    static double syncedLoopMs (int divisionIndex, double bpm);

    // The generator's seed, saved in the state: instances with different seeds
    // draw different hiss and wear. Set on the message thread; the audio thread
    // takes a new seed at its next block. 0 counts as the default seed.
    void setSeed (std::uint32_t newSeed) noexcept { seed.store (Xorshift32::usableSeed (newSeed)); }
    std::uint32_t getSeed() const noexcept { return seed.load(); }

    // The loop's length in milliseconds as the last block asked for it (the
    // tempo rule applied, the tape's own limit not yet).
    double loopMilliseconds() const noexcept { return blockLoopMs; }

    // How long the output still carries the input after it falls silent
    // (vt::tailSeconds), at the store's values and the last block's loop
    // length; infinite where the loop does not fade. Cheap, on any thread.
    double tailSeconds (const ParameterStore& parameters) const noexcept;

    // Read-only views of the engine and of the last block's controls, for tests and tools.
    const Engine& getEngine() const noexcept { return engine; }
    const BlockControls& getBlockControls() const noexcept { return blockControls; }

    // How many samples of the last block's input were not finite numbers and so
    // went in as silence; read on the thread that runs the blocks.
    int getNonFiniteInputSamples() const noexcept { return nonFiniteInputSamples; }

    // The tape as material, on the message thread; each returns what went
    // wrong, or nothing. A loaded file reaches the audio thread at its next
    // block, which swaps it in without a lock or an allocation.
    juce::String loadTapeFromFile (const juce::File& file);
    juce::String saveTapeToFile (const juce::File& file) override;
    TapeTarget tapeTarget() const noexcept override;
    juce::String readTapeFile (const juce::File& file, const TapeTarget& target, TapeImage& image) const override;
    juce::String putTapeOn (TapeImage& image, const TapeTarget& target) override;

    // The tape as it plays now, on the message thread: taken by the audio
    // thread at its next block, or here when no block comes soon.
    const TapeImage& captureTape();

    // Whether the state carries the tape. Off by default; saved in the state
    // and left alone by presets, which are parameter values only.
    bool keepsTapeWithSession() const noexcept override { return keepTape.load(); }
    void setKeepsTapeWithSession (bool keep) noexcept override { keepTape.store (keep); }

    // The session as a state, on the message thread: the controls' values
    // from the store, the seed, the keep-tape option and, with it, the tape.
    StateDocument captureState (const ParameterStore& parameters);
    // A state back into the store and the session: each control the state
    // has a value for, the seed if it has one (else the current one stays),
    // the option (off where it is missing) and a kept tape.
    void restoreState (StateDocument state, ParameterStore& parameters);

private:
    // Tells when the host's transport starts playing or jumps (plays on from
    // somewhere else than where the last block led). A block without a
    // position, as JUCE's LV2 wrapper gives whenever the host sends none,
    // counts as the transport going on as it was.
    class TransportWatch
    {
    public:
        void forget() noexcept;
        bool startsOrJumps (const Transport& transport, int numSamples) noexcept;

    private:
        bool playing = false;
        std::optional<std::int64_t> expectedPosition; // where the next block starts if nothing jumps
    };

    void takeControls (const BlockInput& input) noexcept;
    void serveRequests (const BlockInput& input) noexcept;
    void publishDisplay (int numSamples) noexcept;
    void serveTapeHandOvers() noexcept;
    // A posted tape onto the engine, on the thread that runs the blocks or under the block lock.
    void takeIncomingTape() noexcept;
    void claimIncomingTape() noexcept;
    void postIncomingTape();
    void restartWithOpeningTape() noexcept;
    void prepareEngineKeepingTheTape (double newSampleRate, TapeMemory tapeMemory);
    void restoreTapeFromState (std::unique_ptr<juce::XmlElement> tape);

    const juce::CriticalSection& blockLock;
    double sampleRate = 44100.0;
    // What the engine was last prepared for: preparing again for the same
    // keeps the tape, its wear and its place.
    std::optional<double> preparedRate;
    TapeMemory preparedTapeMemory = TapeMemory::mappedUpFront;
    BlockControls blockControls;
    double blockLoopMs = 0.0;
    Engine engine;
    int nonFiniteInputSamples = 0;
    int samplesSinceWearPublished = kWearPublishingSamples; // the first block publishes
    // The last finite value of each parameter and switch: a value that is not
    // a finite number (from a damaged session or a host's automation) keeps
    // it, so nothing non-finite reaches the signal path.
    std::array<float, kNumParameters> finiteParameters{};
    std::array<float, kSessionSwitchTable.size()> finiteSwitches{};
    // Heal and Clear Loop act on a switch's edge from off to on, as seen at block starts.
    bool healWasOn = false, clearWasOn = false;
    bool sustainDown = false;
    TransportWatch transport;

    // A tape image passes between the threads in these steps: the message
    // thread posts it, the audio thread marks it busy, serves it and sets it
    // idle (an incoming tape) or done (a capture).
    enum HandOver
    {
        idle,
        posted,
        busy,
        done
    };
    TapeImage incomingTape, capturedTape; // sized for the ring by prepare
    // The tape the session was opened or last loaded with, which a restart
    // puts back on: the audio thread's once handed over. An incoming tape
    // brings its copy along, which the audio thread swaps in as it takes the tape.
    TapeImage openingTape, incomingOpeningTape;
    std::atomic<int> incomingTapeStep{ idle }, captureStep{ idle };
    std::atomic<float> tapeLoopLength{ 0.0f }; // the last block's loop length, for a loaded file
    std::atomic<bool> keepTape{ false };
    // A state's tape that came before prepare, put on the tape there.
    std::unique_ptr<juce::XmlElement> tapeFromState;
    // The last restored state's root attributes that are not ours, saved back with the session's.
    std::vector<std::pair<juce::String, juce::String>> otherStateAttributes;
};

// A block's control values as a store holds them.
template <typename Store> void readControls (const Store& store, Session::BlockInput& input) noexcept
{
    for (std::size_t i = 0; i < kNumParameters; ++i)
        input.parameters[i] = store.plainValue (i);
    for (std::size_t i = 0; i < input.switches.size(); ++i)
        input.switches[i] = store.plainValue (kNumParameters + i);
}
} // namespace vt
