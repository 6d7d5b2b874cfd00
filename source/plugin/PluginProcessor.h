#pragma once

#include "EditorViews.h"
#include "Engine.h"
#include "Parameters.h"
#include "PresetManager.h"
#include "TapeActions.h"
#include "TapeImage.h"
#include "TapeRequests.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

// The plug-in's shell around the engine: each block it reads the parameters
// into a snapshot and the host's tempo into a loop length, serves the
// editor's requests, runs the engine and publishes what the wear view shows.
// The display values, the seed and the tape actions are the editor's narrow
// views of it, handed over in the editor's context (createEditor).
class VantorProcessor : public juce::AudioProcessor,
                        public vt::PublishedDisplay,
                        public vt::TapeRequests,
                        public vt::InstanceSeed,
                        public vt::TapeActions
{
    // The message manager's lock, taken where a plug-in wrapper's own thread
    // dispatches messages and this one is not it; see take().
    class MessageThreadHold
    {
    public:
        explicit MessageThreadHold (juce::AudioProcessor::WrapperType wrapperOfThisInstance) : wrapper (wrapperOfThisInstance) { take(); }
        void take();
        void release() { lock.reset(); }

    private:
        juce::AudioProcessor::WrapperType wrapper;
        std::optional<juce::MessageManagerLock> lock;
    };

    // Held while the parameter tree and everything after it are built, and
    // from the start of the destructor until they are gone; declared first so
    // it is taken before the tree exists and released after it is freed.
    MessageThreadHold messageThreadHold{ wrapperType };

public:
    VantorProcessor();
    ~VantorProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The presets the editor's preset bar offers; message thread only. Presets
    // are not the host's programs: the processor keeps its one program.
    vt::PresetManager& getPresetManager() noexcept { return presetManager; }
    const vt::PresetManager& getPresetManager() const noexcept { return presetManager; }

    juce::AudioProcessorValueTreeState apvts;

    // Loop length in milliseconds for a division index (0..5 = 1/4 .. 8 bars) at a
    // tempo; tempos below 20 bpm count as 20.
    static double syncedLoopMs (int divisionIndex, double bpm);

    // The generator's seed, saved in the state: instances with different seeds
    // draw different hiss and wear. Set on the message thread; the audio thread
    // takes a new seed at its next block. 0 counts as the default seed.
    void setSeed (std::uint32_t newSeed) noexcept { seed.store (vt::Xorshift32::usableSeed (newSeed)); }
    std::uint32_t getSeed() const noexcept { return seed.load(); }

    // Back to the state prepareToPlay leaves, except that mix, space mix and
    // output gain start at the parameters' values instead of fading in. On the
    // audio thread, or before processing starts; allocates nothing.
    void restart() noexcept;

    // MIDI that plays the tape: these notes press Heal and Clear Loop, and the
    // sustain pedal holds Freeze while it is down.
    static constexpr int kHealNote = 36;
    static constexpr int kClearNote = 37;
    static constexpr int kSustainController = 64;
    static constexpr int kSustainDownValue = 64;

    // Read-only views of the engine and of the last block's controls, for tests and tools.
    const vt::Engine& getEngine() const noexcept { return engine; }
    const vt::BlockControls& getBlockControls() const noexcept { return blockControls; }

    // The tape as material, on the message thread; each returns what went
    // wrong, or nothing. A loaded file reaches the audio thread at its next
    // block, which swaps it in without a lock or an allocation.
    juce::String loadTapeFromFile (const juce::File& file);
    juce::String saveTapeToFile (const juce::File& file) override;

    // Loading in steps, so that decoding can run on another thread (see
    // vt::TapeActions); a read tape is refused when the rate changed meanwhile.
    TapeTarget tapeTarget() const noexcept override;
    juce::String readTapeFile (const juce::File& file, const TapeTarget& target, vt::TapeImage& image) const override;
    juce::String putTapeOn (vt::TapeImage& image, const TapeTarget& target) override;

    // The tape as it plays now, on the message thread: taken by the audio
    // thread at its next block, or here when no block comes soon.
    const vt::TapeImage& captureTape();

    // Whether the state carries the tape. Off by default; saved in the state
    // and left alone by presets, which are parameter values only.
    bool keepsTapeWithSession() const noexcept override { return keepTape.load(); }
    void setKeepsTapeWithSession (bool keep) noexcept override { keepTape.store (keep); }

    // How many samples of the last block's input were not finite numbers and so
    // went in as silence; read on the thread that calls processBlock.
    int getNonFiniteInputSamples() const noexcept { return nonFiniteInputSamples; }

private:
    // What a block's MIDI asks for: presses, and the pedal as it stands at the block's end.
    struct MidiActions
    {
        bool heal = false, clear = false;
    };

    // Tells when the host's transport starts playing or jumps (plays on from
    // somewhere else than where the last block led). A block without a
    // position, as JUCE's LV2 wrapper gives whenever the host sends none,
    // counts as the transport going on as it was.
    class TransportWatch
    {
    public:
        void forget() noexcept;
        bool startsOrJumps (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples) noexcept;

    private:
        bool playing = false;
        juce::Optional<juce::int64> expectedPosition; // where the next block starts if nothing jumps
    };

    juce::Optional<juce::AudioPlayHead::PositionInfo> hostPosition() const;
    MidiActions readMidi (const juce::MidiBuffer& midi) noexcept;
    void serveRequests (MidiActions fromMidi) noexcept;
    void takeParameterSnapshot (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
    void publishDisplay() noexcept;
    void serveTapeHandOvers() noexcept;
    void claimIncomingTape() noexcept;
    void restoreTapeFromState (const juce::XmlElement& state);
    void prepareEngineKeepingTheTape (double newSampleRate, vt::TapeMemory tapeMemory);
    void postIncomingTape();
    void restartWithOpeningTape() noexcept;

    // A parameter's raw value as the audio thread reads it once per block. A value
    // that is not a finite number (from a damaged session or a host's automation)
    // keeps the last finite one, so nothing non-finite reaches the signal path.
    class FiniteParameter
    {
    public:
        void bind (juce::AudioProcessorValueTreeState& tree, const juce::String& id);
        float read() noexcept
        {
            if (const auto value = raw->load(); std::isfinite (value))
                lastFinite = value;
            return lastFinite;
        }

    private:
        std::atomic<float>* raw = nullptr;
        float lastFinite = 0.0f;
    };

    double sampleRate = 44100.0;
    // What the engine was last prepared for: preparing again for the same
    // keeps the tape, its wear and its place, as a host re-activates a
    // plug-in for an export or a new block size.
    std::optional<double> preparedRate;
    vt::TapeMemory preparedTapeMemory = vt::TapeMemory::mappedUpFront;
    vt::BlockControls blockControls;
    vt::Engine engine;
    int nonFiniteInputSamples = 0;
    std::array<FiniteParameter, vt::kNumParameters> parameterReaders;
    std::array<FiniteParameter, vt::kSessionSwitchTable.size()> sessionSwitchReaders;
    // Heal and Clear Loop act on a switch's edge from off to on, as seen at block starts.
    bool healWasOn = false, clearWasOn = false;
    bool sustainDown = false;
    TransportWatch transport;
    vt::PresetManager presetManager{ apvts };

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
    vt::TapeImage incomingTape, capturedTape; // sized for the ring by prepareToPlay
    // The tape the session was opened or last loaded with, which a restart
    // puts back on: the audio thread's once handed over. An incoming tape
    // brings its copy along, which the audio thread swaps in as it takes the tape.
    vt::TapeImage openingTape, incomingOpeningTape;
    std::atomic<int> incomingTapeStep{ idle }, captureStep{ idle };
    std::atomic<float> tapeLoopLength{ 0.0f }; // the last block's loop length, for a loaded file
    std::atomic<bool> keepTape{ false };
    // A state's tape that came before prepareToPlay, put on the tape there.
    std::unique_ptr<juce::XmlElement> tapeFromState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
