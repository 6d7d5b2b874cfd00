#pragma once

#include "Parameters.h"
#include "PresetManager.h"
#include "SpaceReverb.h"
#include "Stretch.h"
#include "TapeColour.h"
#include "TapeLoop.h"
#include "TapeWear.h"
#include "Xorshift32.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <optional>

namespace vt
{
// Number of wear values the audio thread publishes for the editor's wear view.
inline constexpr int kDisplayBins = 256;

// The host-visible parameters of the parameter table, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace vt

class VantorProcessor : public juce::AudioProcessor
{
    // Held from the start of the destructor until the parameter tree and
    // everything after it are gone; declared first so it is released last.
    std::optional<juce::MessageManagerLock> teardownLock;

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

    // Written by the audio thread after each block, read by the wear view.
    std::array<std::atomic<float>, vt::kDisplayBins> displayWear;
    std::atomic<float> displayPlayhead{ 0.0f };
    std::atomic<float> displayAge{ 0.0f };
    std::atomic<float> displayLevel{ 0.0f };
    std::atomic<bool> displayFrozen{ false };

    // What the per-sample chain reads instead of the parameter tree, taken once per block.
    struct BlockParams
    {
        float loopSamples = 22050.0f; // requested, before the loop clamps it
        vt::ParameterSnapshot values;
    };

    // Loop length in milliseconds for a division index (0..5 = 1/4 .. 8 bars) at a
    // tempo; tempos below 20 bpm count as 20.
    static double syncedLoopMs (int divisionIndex, double bpm);

private:
    double readHostBpm() const;
    void serveRequests() noexcept;
    void takeParameterSnapshot() noexcept;
    void updateStages (int numSamples) noexcept;
    void processSamples (float* left, float* right, int numSamples) noexcept;
    void processStretch (float* left, float* right, int count) noexcept;
    void processSampleBySample (float* left, float* right, int count) noexcept;
    void publishDisplay() noexcept;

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
    BlockParams blockParams;
    vt::Xorshift32 random;
    vt::TapeLoop tapeLoop;
    vt::TapeColour tapeColour;
    vt::TapeWear tapeWear;
    vt::SpaceReverb spaceReverb;
    juce::SmoothedValue<float> mixSmoother, revMixSmoother, gainSmoother;
    float peakLevel = 0.0f;
    std::array<FiniteParameter, vt::kNumParameters> parameterReaders;
    vt::PresetManager presetManager{ apvts };

    // What passes between the stages during a stretch, one value per sample.
    struct StretchSignals
    {
        using Samples = std::array<float, vt::kMaxStretch>;
        Samples dryL, dryR, offsetL, offsetR, hissL, hissR, playedL, playedR, tapeFractions, wearGains, wetL, wetR, spaceIn, spaceL, spaceR,
            outL, outR;
    };
    StretchSignals stretch;

public:
    // Raised by the editor's buttons, consumed by the audio thread at its next block.
    std::atomic<bool> healRequested{ false };
    std::atomic<bool> clearRequested{ false };

    // Read-only views of the signal stages, for tests and tools.
    const vt::TapeLoop& getTapeLoop() const noexcept { return tapeLoop; }
    const vt::TapeWear& getTapeWear() const noexcept { return tapeWear; }
    const vt::SpaceReverb& getSpaceReverb() const noexcept { return spaceReverb; }
    const BlockParams& getBlockParams() const noexcept { return blockParams; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
