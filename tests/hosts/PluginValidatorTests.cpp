// A validator: the built VST3, through JUCE's plug-in hosting, put
// through what a strict plug-in checker does at its most thorough, and more.
// Whatever is random draws from one seed per test, printed with any failure;
// VANTOR_VALIDATOR_SEED=N repeats a run.

#include "HostedFormatTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace vt::hosts
{
namespace
{
// A fresh seed for every run, unless VANTOR_VALIDATOR_SEED asks for one.
juce::int64 chooseSeed()
{
    if (const auto* fixed = std::getenv ("VANTOR_VALIDATOR_SEED"))
        return juce::String (fixed).getLargeIntValue();
    return juce::Random::getSystemRandom().nextInt64();
}

class PluginValidatorTest : public HostedFormatTest
{
protected:
    // A fresh instance, prepared as a host does before it starts audio.
    std::unique_ptr<juce::AudioPluginInstance> makePreparedInstance (double sampleRate, int blockSize)
    {
        auto instance = makeInstance (sampleRate, blockSize);
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    const juce::int64 seed = chooseSeed();
    juce::Random random{ seed };
    // Printed by any failure in the test body.
    const testing::ScopedTrace seedTrace{ __FILE__, __LINE__, "seed " + std::to_string (seed) };
};

// Full-scale noise, the same on no two channels.
void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (instance))
        values.push_back (parameter->getValue());
    return values;
}

// Processes one block of silence: values a host sets reach the plug-in with the next block.
void processSilence (juce::AudioPluginInstance& instance, int blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    instance.processBlock (block, midi);
}

// Open and close the editor again and again: alone, while another thread
// processes audio, and while a third moves every parameter as well.
TEST_P (PluginValidatorTest, EditorOpensAndClosesRepeatedlyWhileAudioAndParametersMove)
{
    constexpr int rounds = 6;
    auto instance = makePreparedInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);

    struct Company
    {
        const char* name;
        bool audio, automation;
    };
    for (const auto& company :
         { Company{ "alone", false, false }, Company{ "with audio", true, false }, Company{ "with audio and automation", true, true } })
    {
        SCOPED_TRACE (company.name);
        std::optional<AudioThread> audio;
        std::optional<RepeatingThread> automation;
        if (company.audio)
            audio.emplace (*instance);
        if (company.automation)
            automation.emplace ([&instance, generator = juce::Random (seed)]() mutable { moveEveryParameter (*instance, generator); },
                                std::chrono::milliseconds (2));

        for (int round = 0; round < rounds; ++round)
        {
            const auto editorBounds = showEditorFor (*instance, 150);
            EXPECT_GT (editorBounds.getWidth(), 100) << "round " << round;
            EXPECT_GT (editorBounds.getHeight(), 100) << "round " << round;
        }

        if (automation)
            EXPECT_GT (automation->stop(), rounds);
        if (audio)
        {
            EXPECT_GT (audio->stop(), rounds);
            EXPECT_LE (audio->loudest(), 1.0f);
        }
    }
}

// A host saves state at any time and restores one (an undo, a preset) at any
// time, whatever its audio thread is doing.
TEST_P (PluginValidatorTest, StateSavesAndRestoresWhileAudioRuns)
{
    auto instance = makePreparedInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);

    {
        AudioThread audio (*instance);
        auto previous = stateOf (*instance);
        for (int round = 0; round < 200; ++round)
        {
            for (auto* parameter : ownParameters (*instance))
                parameter->setValueNotifyingHost (random.nextFloat());
            auto saved = stateOf (*instance);
            instance->setStateInformation (previous.getData(), (int) previous.getSize());
            previous = std::move (saved);
            juce::Thread::sleep (1);
        }
        EXPECT_GT (audio.stop(), 10);
        EXPECT_LE (audio.loudest(), 1.0f);
    }

    // Restoring still works afterwards: it takes on the state of another
    // instance; a block first takes the last parameter changes to the plug-in.
    processSilence (*instance, 256);
    auto other = makePreparedInstance (48000.0, 256);
    ASSERT_NE (other, nullptr);
    for (auto* parameter : ownParameters (*other))
        parameter->setValueNotifyingHost (random.nextFloat());
    processSilence (*other, 256);
    const auto otherState = stateOf (*other);
    instance->setStateInformation (otherState.getData(), (int) otherState.getSize());
    processSilence (*instance, 256);
    EXPECT_EQ (stateOf (*instance), otherState);
}

// Hosts add and remove instances at any moment. Each instance's parameter tree
// runs a timer on the wrapper's message thread, fastest while values change,
// so instances are removed at every point of its period; under
// ThreadSanitizer, as CI runs these tests, a callback reaching a removed
// instance ends the test.
TEST_P (PluginValidatorTest, InstancesRemovedWhileTheirTimersRun)
{
    constexpr int instances = 200;
    constexpr int longestLifeMs = 25; // past the timer's shortest period of 20 ms
    for (int made = 0; made < instances; ++made)
    {
        SCOPED_TRACE ("instance " + std::to_string (made));
        auto instance = makePreparedInstance (8000.0, 64);
        ASSERT_NE (instance, nullptr);
        for (auto* parameter : ownParameters (*instance))
            parameter->setValueNotifyingHost (random.nextFloat());
        processSilence (*instance, 64);
        juce::Thread::sleep (made % longestLifeMs);
    }
}

// Each of 500 random states restores into a fresh instance, which saves it as
// the same bytes; and a state restored into a fresh instance shows the host the
// same values as in the fresh instance it came from. (The instance where the
// values were set may show them off their steps: hosts keep what they sent.)
TEST_P (PluginValidatorTest, RandomStatesRestoreIntoFreshInstancesExactly)
{
    constexpr int states = 500;
    constexpr double sampleRate = 8000.0; // the smallest loop memory to prepare, a thousand times
    constexpr int blockSize = 64;
    auto source = makePreparedInstance (sampleRate, blockSize);
    ASSERT_NE (source, nullptr);

    const auto restoredFrom = [&] (const juce::MemoryBlock& state)
    {
        auto fresh = makePreparedInstance (sampleRate, blockSize);
        if (fresh != nullptr)
        {
            fresh->setStateInformation (state.getData(), (int) state.getSize());
            processSilence (*fresh, blockSize);
        }
        return fresh;
    };

    for (int state = 0; state < states && !HasFailure(); ++state)
    {
        SCOPED_TRACE ("state " + std::to_string (state));
        for (auto* parameter : ownParameters (*source))
            parameter->setValueNotifyingHost (random.nextFloat());
        processSilence (*source, blockSize);
        const auto saved = stateOf (*source);

        const auto first = restoredFrom (saved);
        ASSERT_NE (first, nullptr);
        const auto resaved = stateOf (*first);
        EXPECT_EQ (resaved, saved);

        const auto second = restoredFrom (resaved);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (valuesOf (*second), valuesOf (*first));
        EXPECT_EQ (stateOf (*second), saved);
    }
}

// Prepared at every common rate from 8 to 384 kHz, each time at another rate
// and largest block than the time before, with blocks of 1 to that largest
// size changing from block to block.
TEST_P (PluginValidatorTest, ProcessesAtEveryRateWithBlocksChangingInSize)
{
    struct Preparation
    {
        double sampleRate;
        int largestBlock;
    };
    const Preparation preparations[]{ { 44100.0, 512 }, { 8000.0, 8192 },   { 384000.0, 4096 }, { 11025.0, 64 },  { 192000.0, 8192 },
                                      { 22050.0, 1 },   { 176400.0, 2048 }, { 48000.0, 8192 },  { 96000.0, 333 }, { 88200.0, 1024 } };

    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    for (const auto& [sampleRate, largestBlock] : preparations)
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz, blocks of at most " + juce::String (largestBlock));
        instance->releaseResources();
        instance->prepareToPlay (sampleRate, largestBlock);

        // A quarter second, or long enough for several of the largest blocks; the first is one.
        const auto length = juce::jmax ((int) (sampleRate / 4), 4 * largestBlock);
        auto audio = sine (2, sampleRate, length / sampleRate, 0.5f);
        juce::MidiBuffer midi;
        for (int start = 0, blockLength = largestBlock; start < length; start += blockLength)
        {
            blockLength = juce::jmin (length - start, start == 0 ? largestBlock : 1 + random.nextInt (largestBlock));
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockLength);
            instance->processBlock (block, midi);
        }

        EXPECT_LE (peakOrInfinity (audio), 1.0f);
        EXPECT_GT (audio.getRMSLevel (0, length / 2, length / 2), 0.05f) << "audio passes";
    }
}

// Every parameter the host sees, bypass included, jumps to a random value
// before every block, with blocks changing in size, on full-scale noise.
TEST_P (PluginValidatorTest, EveryParameterMovesAtRandomEveryBlock)
{
    constexpr double sampleRate = 48000.0;
    constexpr int largestBlock = 2048;
    auto instance = makePreparedInstance (sampleRate, largestBlock);
    ASSERT_NE (instance, nullptr);

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    for (int blockIndex = 0; position < (juce::int64) (30 * sampleRate); ++blockIndex)
    {
        moveEveryParameter (*instance, random);
        block.setSize (2, 1 + random.nextInt (largestBlock), false, false, true);
        fillWithNoise (block, random);
        instance->processBlock (block, midi);
        position += block.getNumSamples();
        ASSERT_LE (peakOrInfinity (block), 1.0f) << "block " << blockIndex << " at sample " << position;
    }
}

// Bypass switched on and off while another thread processes; switched on, the
// input passes unchanged, switched off, the effect plays again.
TEST_P (PluginValidatorTest, BypassSwitchesWhileAudioRuns)
{
    constexpr int blockSize = 256;
    auto instance = makePreparedInstance (48000.0, blockSize);
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    {
        AudioThread audio (*instance, blockSize);
        for (int round = 0; round < 40; ++round)
        {
            bypass->setValueNotifyingHost (round % 2 == 0 ? 1.0f : 0.0f);
            juce::Thread::sleep (10);
        }
        EXPECT_GT (audio.stop(), 20);
        EXPECT_LE (audio.loudest(), 1.0f);
    }

    const auto input = sine (2, 48000.0, blockSize / 48000.0, 0.5f);
    const auto processTwice = [&]
    {
        // The first block after the switch may still fade between the two.
        auto block = input;
        juce::MidiBuffer midi;
        instance->processBlock (block, midi);
        block = input;
        instance->processBlock (block, midi);
        return block;
    };
    const auto differsFromInput = [&input] (const juce::AudioBuffer<float>& output)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                if (output.getSample (channel, i) != input.getSample (channel, i))
                    return true;
        return false;
    };

    bypass->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (differsFromInput (processTwice())) << "bypassed, the input passes unchanged";
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (differsFromInput (processTwice())) << "the effect plays again";
}

// Silence, full-scale noise, DC, NaN and infinities in turn, with the
// parameters at their defaults, all at their lowest and all at their highest:
// the output never goes beyond full scale, and is finite whenever the input is.
TEST_P (PluginValidatorTest, HostileInputsLeaveTheOutputBoundedAndFinite)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

    struct Segment
    {
        const char* name;
        std::function<float (juce::Random&, int)> sample;
        bool finite;
    };
    const Segment segments[]{
        { "silence", [] (juce::Random&, int) { return 0.0f; }, true },
        { "noise", [] (juce::Random& r, int) { return r.nextFloat() * 2.0f - 1.0f; }, true },
        { "DC +1", [] (juce::Random&, int) { return 1.0f; }, true },
        { "NaN", [=] (juce::Random&, int) { return notANumber; }, false },
        { "noise after NaN", [] (juce::Random& r, int) { return r.nextFloat() * 2.0f - 1.0f; }, true },
        { "+infinity", [=] (juce::Random&, int) { return infinity; }, false },
        { "DC -1 after infinity", [] (juce::Random&, int) { return -1.0f; }, true },
        { "-infinity", [=] (juce::Random&, int) { return -infinity; }, false },
        { "silence after infinity", [] (juce::Random&, int) { return 0.0f; }, true },
        { "noise with NaN and infinities in it",
          [=] (juce::Random& r, int i) {
              return i % 97 == 0 ? notANumber : i % 89 == 0 ? infinity : i % 83 == 0 ? -infinity : r.nextFloat() * 2.0f - 1.0f;
          },
          false },
        { "noise at the end", [] (juce::Random& r, int) { return r.nextFloat() * 2.0f - 1.0f; }, true },
    };

    struct Setting
    {
        const char* name;
        std::optional<float> everyParameter; // normalised; none for the defaults
    };
    for (const auto& setting : { Setting{ "defaults", std::nullopt }, Setting{ "lowest", 0.0f }, Setting{ "highest", 1.0f } })
    {
        SCOPED_TRACE (setting.name);
        auto instance = makeInstance (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        if (setting.everyParameter)
            for (auto* parameter : ownParameters (*instance))
                parameter->setValueNotifyingHost (*setting.everyParameter);
        instance->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (const auto& segment : segments)
        {
            SCOPED_TRACE (segment.name);
            for (int blockIndex = 0; blockIndex < (int) sampleRate / 2 / blockSize; ++blockIndex)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (channel, i, segment.sample (random, blockIndex * blockSize + i));
                instance->processBlock (block, midi);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto sample = block.getSample (channel, i);
                        if (segment.finite)
                            ASSERT_TRUE (std::isfinite (sample)) << "block " << blockIndex << ", sample " << i;
                        if (std::isfinite (sample))
                            ASSERT_LE (std::abs (sample), 1.0f) << "block " << blockIndex << ", sample " << i;
                    }
            }
        }
    }
}

// Ten minutes of audio with the loop frozen at the highest feedback and full
// drive, after noise has filled it: the loop stays bounded and finite.
TEST_P (PluginValidatorTest, TenMinutesFrozenAtFullFeedbackAndDriveStayBounded)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double fillSeconds = 4.0, totalSeconds = 600.0;

    auto instance = makeInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    setPlain (*instance, "Mix", 1.0f);
    setPlain (*instance, "Feedback", 1.05f);
    setPlain (*instance, "Drive", 1.0f);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    const auto blocks = (int) (totalSeconds * sampleRate / blockSize);
    for (int blockIndex = 0; blockIndex < blocks; ++blockIndex)
    {
        if (blockIndex == (int) (fillSeconds * sampleRate / blockSize))
            setPlain (*instance, "Freeze (hold loop)", 1.0f);
        fillWithNoise (block, random);
        instance->processBlock (block, midi);
        loudest = juce::jmax (loudest, peakOrInfinity (block));
        ASSERT_LE (loudest, 1.0f) << "at " << blockIndex * blockSize / sampleRate << " s";
    }
    EXPECT_GT (block.getRMSLevel (0, 0, blockSize), 0.01f) << "the frozen loop still plays at the end";
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginValidatorTest, testing::ValuesIn (hostedFormats()), formatName);
} // namespace
} // namespace vt::hosts
