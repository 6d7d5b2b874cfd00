#pragma once

#include "SpaceReverb.h"
#include "TapeColour.h"
#include "TapeLoop.h"
#include "TapeWear.h"
#include "Xorshift32.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace vt
{
// Number of wear values the audio thread publishes for the editor's wear view.
inline constexpr int kDisplayBins = 256;

// The eighteen host-visible parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The items of the loop division choice, 1/4 to 8 bars, as the parameter and the
// editor's combo box list them.
juce::StringArray loopDivisionNames();
} // namespace vt

class VantorProcessor : public juce::AudioProcessor
{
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

    juce::AudioProcessorValueTreeState apvts;

    // Written by the audio thread after each block, read by the wear view.
    std::array<std::atomic<float>, vt::kDisplayBins> displayWear;
    std::atomic<float> displayPlayhead{ 0.0f };
    std::atomic<float> displayAge{ 0.0f };
    std::atomic<float> displayLevel{ 0.0f };
    std::atomic<bool> displayFrozen{ false };

    // The per-block snapshot of the loop and tape parameters that every
    // per-sample stage reads instead of the parameter tree.
    struct BlockParams
    {
        float loopSamples = 22050.0f; // requested, before clamping
        float feedback = 0.9f;
        bool freeze = false;
        float drive = 0.2f, wow = 0.2f, flutter = 0.15f, hiss = 0.1f;
        float tone = 8000.0f;
        float disDepth = 0.0f, disRate = 0.0f;
    };

    // Loop length in milliseconds for a division index (0..5 = 1/4 .. 8 bars) at a
    // tempo; tempos below 20 bpm count as 20.
    static double syncedLoopMs (int divisionIndex, double bpm);

private:
    double readHostBpm() const;
    void publishDisplay() noexcept;

    double sampleRate = 44100.0;
    BlockParams blockParams;
    Xorshift32 random;
    TapeLoop tapeLoop;
    TapeColour tapeColour;
    TapeWear tapeWear;
    SpaceReverb spaceReverb;
    juce::SmoothedValue<float> mixSmoother, revMixSmoother, gainSmoother;
    float peakLevel = 0.0f;

    // A parameter's raw value as the audio thread reads it once per block. A value
    // that is not a finite number (from a damaged session or a host's automation)
    // keeps the last finite one, so nothing non-finite reaches the signal path.
    class FiniteParameter
    {
    public:
        FiniteParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id);
        float read() noexcept
        {
            if (const auto value = raw->load(); std::isfinite (value))
                lastFinite = value;
            return lastFinite;
        }

    private:
        std::atomic<float>* raw;
        float lastFinite;
    };

    struct ParameterValues
    {
        FiniteParameter mix, loopTime, loopSync, loopDiv, feedback, freeze, drive, wow, flutter, hiss, tone, disDepth, disRate, revMix,
            revSize, revDecay, revDamp, outGain;
    };
    ParameterValues parameters;

public:
    // Raised by the editor's buttons, consumed by the audio thread at its next block.
    std::atomic<bool> healRequested{ false };
    std::atomic<bool> clearRequested{ false };

    // Read-only views of the signal stages, for tests and tools.
    const TapeLoop& getTapeLoop() const noexcept { return tapeLoop; }
    const TapeWear& getTapeWear() const noexcept { return tapeWear; }
    const SpaceReverb& getSpaceReverb() const noexcept { return spaceReverb; }
    const BlockParams& getBlockParams() const noexcept { return blockParams; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
