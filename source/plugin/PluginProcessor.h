#pragma once

#include "Parameters.h"
#include "ParameterTreeStore.h"
#include "PresetManager.h"
#include "Session.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// The JUCE shell around the session, for the app, the VST3 and the LV2: each
// block it hands the session the parameter tree's values, the host's play
// head and the block's MIDI; the state's bytes are the session's document.
// The session's display, seed and tape actions are the editor's narrow views
// of it, handed over in the editor's context (createEditor).
class VantorProcessor : public juce::AudioProcessor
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

    // The presets the editor's preset bar offers, whose factory presets are
    // the host's programs; message thread only.
    vt::PresetManager& getPresetManager() noexcept { return presetManager; }
    const vt::PresetManager& getPresetManager() const noexcept { return presetManager; }

    juce::AudioProcessorValueTreeState apvts;

    // The product this shell hosts.
    vt::Session& session() noexcept { return hostedSession; }
    const vt::Session& session() const noexcept { return hostedSession; }

    // The session's restart with the parameters' values and the host's tempo
    // as they stand; on the audio thread, or before processing starts.
    void restart() noexcept;

private:
    // The block's inputs in the session's terms: the tree's values, the host's
    // play head (only during a block) and, from processBlock, the block's MIDI.
    vt::Session::BlockInput blockInput (bool withPlayHead) const noexcept;
    static vt::Session::MidiActions readMidi (const juce::MidiBuffer& midi) noexcept;

    ParameterTreeStore parameterStore{ apvts };
    // Each new instance draws its own seed, so two on neighbouring tracks do
    // not hiss and wear alike; a restored state brings its own.
    vt::Session hostedSession{ getCallbackLock(), vt::Session::freshSeed() };
    vt::PresetManager presetManager{ parameterStore };
    int lastFactoryProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
