#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vt
{
// Number of wear values the audio thread publishes for the editor's wear view.
inline constexpr int kDisplayBins = 256;

// The eighteen host-visible parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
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
    std::atomic<float> displayPlayhead { 0.0f };
    std::atomic<float> displayAge { 0.0f };
    std::atomic<float> displayLevel { 0.0f };
    std::atomic<bool> displayFrozen { false };

private:
    double sampleRate = 44100.0;

public:
    // Raised by the editor's buttons, consumed by the audio thread at its next block.
    std::atomic<bool> healRequested { false };
    std::atomic<bool> clearRequested { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
