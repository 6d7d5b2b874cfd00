// The built VST3, loaded and driven through JUCE's plug-in hosting.

#include "HostedFormatTest.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace vt::hosts
{
namespace
{
// Used for the two sines of the input in OutputEqualsTheRenderTool.
constexpr double kPi = 3.14159265358979323846;

// RMS of one channel over length samples from start. At 48 kHz, for example, start 12000 and
// length 12000 cover 250 to 500 ms.
float rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getRMSLevel (channel, start, length);
}

TEST_P (HostedFormatTest, ScanDescribesOneStereoEffect)
{
    // Checks the description found by the fixture's scan, against the format's own name and
    // category from hostedFormats.
    EXPECT_EQ (description.name, "Vantor");
    EXPECT_EQ (description.manufacturerName, "Vantor Audio");
    EXPECT_EQ (description.pluginFormatName, GetParam().name);
    EXPECT_EQ (description.category, GetParam().category);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

// Cold: the first load in this process. Warm: from a cached plug-in list, as a
// host keeps it between runs, with the library already loaded and another
// instance alive.
TEST_P (HostedFormatTest, InstantiatesColdAndWarm)
{
    // The cold instance comes from the description the fixture's scan returned.
    auto cold = makeInstance();
    ASSERT_NE (cold, nullptr);
    EXPECT_EQ (cold->getName(), "Vantor");

    // The description goes through the plug-in list's XML and back, as a host stores it between
    // runs. Exactly one entry must come back.
    juce::KnownPluginList cache;
    cache.addType (description);
    const auto cacheXml = cache.createXml();
    juce::KnownPluginList restored;
    restored.recreateFromXml (*cacheXml);
    ASSERT_EQ (restored.getNumTypes(), 1);

    // The warm instance uses 44100 Hz and 256 samples, not the defaults, while the cold one is
    // still alive.
    auto warm = instantiate (*format, restored.getTypes().getFirst(), 44100.0, 256);
    ASSERT_NE (warm, nullptr);
    EXPECT_EQ (warm->getName(), "Vantor");

    // The first instance is deleted, and a new one is made while warm still lives. The library
    // must stay usable and still show every expected parameter.
    cold.reset();
    auto again = makeInstance();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (ownParameters (*again).size(), (int) expectedParameters().size());
}

TEST_P (HostedFormatTest, ShowsItsParametersAndOneBypass)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    const auto& specs = expectedParameters();
    // Fatal, because the later checks walk the specs and rely on the counts matching.
    ASSERT_EQ (ownParameters (*instance).size(), (int) specs.size());
    ASSERT_NE (instance->getBypassParameter(), nullptr) << "the plug-in wrapper adds one bypass";
    // And JUCE's emulation of MIDI controllers: 130 on each of 16 channels,
    // and the program parameter.
    const auto midiControllers = 16 * 130;
    const auto programParameters = 1;
    // With the 21 rows of the table this is 21 + 1 bypass + 16 × 130 = 2080 controllers + 1
    // program = 2103 parameters.
    EXPECT_EQ (instance->getParameters().size(), (int) specs.size() + 1 + midiControllers + programParameters);

    juce::StringArray shown, expected;
    for (auto* parameter : ownParameters (*instance))
        shown.add (parameter->getName (64));
    for (const auto& spec : specs)
        expected.add (spec.name);
    // Whole arrays are compared, so the order counts as well as the names.
    EXPECT_EQ (shown, expected);

    for (const auto& spec : specs)
    {
        SCOPED_TRACE (spec.name);
        const auto* parameter = parameterNamed (*instance, spec.name);
        ASSERT_NE (parameter, nullptr);
        // The tolerance scales with each range: 1e-4 of Loop Time's span of 15950 is about 1.6,
        // and of Mix's span of 1 it is 0.0001.
        const auto tolerance = 1e-4f * (spec.end - spec.start);
        // Both the declared default and the current value, read back as plain values, must equal
        // the table's default.
        EXPECT_NEAR (plainValueAt (spec, *parameter, parameter->getDefaultValue()), spec.defaultValue, tolerance);
        EXPECT_NEAR (currentPlain (*instance, spec), spec.defaultValue, tolerance);
    }
}

TEST_P (HostedFormatTest, ValueTextsAreTheParametersOwn)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    // Texts of the only choice row in the table, Division, in item order.
    const juce::StringArray divisions{ "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" };
    for (const auto& spec : expectedParameters())
    {
        SCOPED_TRACE (spec.name);
        const auto* parameterPointer = parameterNamed (*instance, spec.name);
        ASSERT_NE (parameterPointer, nullptr);
        const auto& parameter = *parameterPointer;

        if (spec.kind == Kind::choice)
        {
            for (int item = 0; item < divisions.size(); ++item)
                EXPECT_EQ (parameter.getText ((float) item / (float) (divisions.size() - 1), 64), divisions[item]);
            // The default plain value of 2 is normalised 0.4, the third text.
            EXPECT_EQ (parameter.getText (parameter.getDefaultValue(), 64), "1 bar");
        }
        else if (spec.kind == Kind::toggle)
        {
            EXPECT_EQ (parameter.getText (0.0f, 64), "Off");
            EXPECT_EQ (parameter.getText (1.0f, 64), "On");
        }
        else
        {
            const auto text = parameter.getText (parameter.getDefaultValue(), 64);
            // The default's text must parse back to the default within 1e-3 of the span.
            EXPECT_NEAR (text.getFloatValue(), spec.defaultValue, 1e-3f * (spec.end - spec.start)) << text;
            // Only digits, the minus sign and the point are allowed, so any unit, space or suffix
            // fails.
            EXPECT_TRUE (text.containsOnly ("-0123456789.")) << "no unit label: " << text;
        }
    }
}

// The tail is the tape's: finite while the loop fades, infinite (the format's
// own infinite tail) once the feedback holds it.
TEST_P (HostedFormatTest, ReportsTheTapesTailAndAMidiInputOnly)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    // Each value set through the host is followed by a processBlock before the tail is read, so
    // the processor has taken it in.
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    setPlain (*instance, "Loop Time", 500.0f);
    setPlain (*instance, "Feedback", 0.5f);
    instance->processBlock (block, midi);
    // With a 500 ms loop and feedback 0.5, the tail is read after the block that carried those
    // values.
    const auto fading = instance->getTailLengthSeconds();
    // Some passes of half a second, and the reverb's ring.
    EXPECT_GT (fading, 5.0);
    EXPECT_LT (fading, 60.0);
    setPlain (*instance, "Feedback", 1.0f);
    instance->processBlock (block, midi);
    // Feedback 1 holds the loop, which the format reports as an infinite tail.
    EXPECT_EQ (instance->getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
}

// A host lists the factory presets as the programs, in the preset bar's order
// (the renderer's list), and choosing one sets every value of its file.
TEST_P (HostedFormatTest, ListsTheFactoryPresetsAsPrograms)
{
    juce::ChildProcess list;
    // The render tool lists the presets one per line, with fields separated by tabs.
    ASSERT_TRUE (list.start (juce::StringArray{ VANTOR_RENDER_PATH, "--list-presets" }));
    const auto listed = juce::StringArray::fromLines (list.readAllProcessOutput().trim());
    ASSERT_EQ (list.getExitCode(), 0u);
    juce::StringArray names;
    std::map<juce::String, juce::File> files;
    for (const auto& line : listed)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == 2) // a user preset has a third field
        {
            names.add (fields[0]);
            // The path is the presets folder, then the second field as a sub-folder, then the name
            // plus .vantorpreset.
            files[fields[0]] = juce::File (VANTOR_PRESETS_FOLDER).getChildFile (fields[1]).getChildFile (fields[0] + ".vantorpreset");
        }
    }
    // Each preset file under the folder, searched recursively, must have one factory line, and no
    // line may lack a file.
    ASSERT_EQ (names.size(), juce::File (VANTOR_PRESETS_FOLDER).findChildFiles (juce::File::findFiles, true, "*.vantorpreset").size());

    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    juce::StringArray programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs.add (instance->getProgramName (i));
    auto expected = names;
    // The programs must be the factory names in the tool's order.
    ASSERT_EQ (programs, expected);

    // From the last to the first, so each differs from the one before.
    const auto& specs = expectedParameters();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    instance->prepareToPlay (48000.0, 512);
    // The last program is chosen first, and the loop ends with program 0.
    for (int i = instance->getNumPrograms() - 1; i >= 0; --i)
    {
        const auto name = instance->getProgramName (i);
        SCOPED_TRACE (name);
        const auto preset = juce::parseXML (files[name]);
        ASSERT_NE (preset, nullptr);
        // A preset file lists the parameters in the plug-in's order, as the specs do.
        ASSERT_EQ (preset->getNumChildElements(), (int) specs.size() - 3);
        // True once every value in the file matches the host's current value within 1e-4 of that
        // parameter's span.
        const auto holdsThePreset = [&]
        {
            for (int p = 0; p < preset->getNumChildElements(); ++p)
                if (const auto& spec = specs[(size_t) p];
                    std::abs (currentPlain (*instance, spec) - (float) preset->getChildElement (p)->getDoubleAttribute ("value")) >
                    1e-4f * (spec.end - spec.start))
                    return false;
            return true;
        };

        instance->setCurrentProgram (i);
        block.clear();
        // A block after the choice lets the processor take the program in before the message loop
        // runs.
        instance->processBlock (block, midi);
        // A VST3 host hands the choice to the plug-in's controller from its
        // message loop, and hears the values back there.
        for (int turn = 0; turn < 100 && !holdsThePreset(); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (instance->getCurrentProgram(), i);
        for (int p = 0; p < preset->getNumChildElements(); ++p)
        {
            const auto& spec = specs[(size_t) p];
            EXPECT_NEAR (currentPlain (*instance, spec), (float) preset->getChildElement (p)->getDoubleAttribute ("value"),
                         1e-4f * (spec.end - spec.start))
                << spec.name;
        }
    }

    // A session saved after a program's values were changed opens with the
    // changed values, not the program's: restoring a state chooses no program.
    instance->setCurrentProgram (instance->getNumPrograms() - 1);
    // Starts from the last program, so the session state comes after a program choice.
    instance->processBlock (block, midi);
    // The host hands the choice over at its next message-loop turn.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    const auto& drive = specNamed ("Drive");
    // Drive is moved off the program's value. The block and the message-loop turn carry it through
    // to the plug-in before saving.
    setPlain (*instance, "Drive", 0.123f);
    instance->processBlock (block, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    // A fresh instance restores the saved state. Drive must read 0.123 within 1e-3, not the last
    // program's value.
    auto reopened = makeInstance();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());
    reopened->prepareToPlay (48000.0, 512);
    reopened->processBlock (block, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_NEAR (currentPlain (*reopened, drive), 0.123f, 1e-3f);
}

// Mono to mono and stereo to stereo only; a VST3 host can switch to mono and play.
TEST_P (HostedFormatTest, OffersMonoAndStereoButNoMixedLayouts)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    // One layout per case: a single input bus, a single output bus, and whether the plug-in must
    // accept it.
    struct LayoutCase
    {
        Set input, output;
        bool supported;
    };
    const LayoutCase cases[]{
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
    };

    for (const auto& layoutCase : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (layoutCase.input);
        layout.outputBuses.add (layoutCase.output);
        // The layout is only asked about here, not applied.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), layoutCase.supported)
            << layoutCase.input.getDescription() << " to " << layoutCase.output.getDescription();
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // Applied for real this time, so the next prepare and blocks run in mono.
    ASSERT_TRUE (instance->setBusesLayout (mono));
    instance->prepareToPlay (48000.0, 256);
    // Half a second is 24000 samples. The RMS below covers its second half, 250 to 500 ms.
    auto buffer = sine (1, 48000.0, 0.5, 0.5f);
    processInBlocks (*instance, buffer, 256);
    EXPECT_LE (peakOrInfinity (buffer), 1.0f);
    EXPECT_GT (rms (buffer, 0, 12000, 12000), 0.05f) << "audio passes in mono";
}

TEST_P (HostedFormatTest, ProcessesAtEveryRateAndBlockSize)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    // Three rates times six block sizes make 18 runs on one instance.
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto blockSize : { 32, 64, 128, 256, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (blockSize) + " samples");
            // A release before each prepare follows a host changing rate or block size.
            instance->releaseResources();
            instance->prepareToPlay (sampleRate, blockSize);

            auto buffer = sine (2, sampleRate, 0.25, 0.5f);
            processInBlocks (*instance, buffer, blockSize);

            // A host may hand over fewer samples than it prepared for.
            auto shortBlock = sine (2, sampleRate, (blockSize / 2 + 1) / sampleRate, 0.5f);
            // blockSize / 2 + 1 samples is always under blockSize: for example 17 for 32, and 513
            // for 1024.
            ASSERT_LT (shortBlock.getNumSamples(), blockSize);
            processInBlocks (*instance, shortBlock, blockSize);

            EXPECT_LE (peakOrInfinity (buffer), 1.0f);
            EXPECT_LE (peakOrInfinity (shortBlock), 1.0f);
            // Only the second half of the quarter second is measured, so the plug-in has settled.
            const auto settled = buffer.getNumSamples() / 2;
            EXPECT_GT (rms (buffer, 0, settled, buffer.getNumSamples() - settled), 0.05f) << "audio passes";
        }
}

TEST_P (HostedFormatTest, RandomParameterMovesEveryBlockKeepOutputBounded)
{
    auto instance = makeInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    // A fixed seed gives the same values and noise on every run.
    juce::Random random (20261213);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // ownParameters, so the bypass and the wrapper's MIDI and program parameters are not moved
    // here.
    const auto parameters = ownParameters (*instance);

    float worst = 0.0f;
    // 48000 × 8 / 256 = 1500 blocks, eight seconds at 48 kHz.
    for (int b = 0; b < 48000 * 8 / 256; ++b)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());

        // Fresh full-scale white noise from -1 to 1 in each block.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        instance->processBlock (block, midi);
        worst = juce::jmax (worst, peakOrInfinity (block));
    }
    // One non-finite sample makes worst infinite, which fails this check.
    EXPECT_LE (worst, 1.0f);
}

// Fully dry, the output is the input through the output gain and the tanh limiter.
TEST_P (HostedFormatTest, DryMixGivesBackTheSoftLimitedInput)
{
    auto instance = makeInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    // Both values are set before prepareToPlay, so the processor starts with them.
    setPlain (*instance, "Mix", 0.0f);
    setPlain (*instance, "Output", 6.0f);
    instance->prepareToPlay (48000.0, 512);

    const auto input = sine (2, 48000.0, 0.5, 0.8f);
    auto output = input;
    processInBlocks (*instance, output, 512);

    // +6 dB is a gain of about 1.995. The input peak of 0.8 becomes tanh(1.596), about 0.92.
    const auto gain = juce::Decibels::decibelsToGain (6.0f);
    float largestError = 0.0f;
    // The comparison starts at sample 4800, 100 ms at 48 kHz.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 4800; i < input.getNumSamples(); ++i) // past the 50 ms gain ramp
            largestError =
                juce::jmax (largestError, std::abs (output.getSample (channel, i) - std::tanh (gain * input.getSample (channel, i))));
    EXPECT_LT (largestError, 1e-4f);
}

// Fully wet on a fresh loop: silence until the first pass comes round, then the input again.
TEST_P (HostedFormatTest, WetMixPlaysTheLoopOneLoopLengthLater)
{
    auto instance = makeInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    // Mix 1 and feedback 0, with reverb, hiss, wow, flutter and drive all off, so the output holds
    // only the first pass of the loop.
    for (const auto& [name, plain] : { std::pair{ "Mix", 1.0f },
                                       { "Loop Time", 500.0f },
                                       { "Feedback", 0.0f },
                                       { "Space Mix", 0.0f },
                                       { "Hiss", 0.0f },
                                       { "Wow", 0.0f },
                                       { "Flutter", 0.0f },
                                       { "Drive", 0.0f } })
        setPlain (*instance, name, plain);
    instance->prepareToPlay (48000.0, 512);

    auto output = sine (2, 48000.0, 1.0, 0.5f);
    // One second is 48000 samples. The first window is 100 to 475 ms, before the pass arrives. The
    // second is 550 ms to 1 s, after it.
    processInBlocks (*instance, output, 512);

    // The first 50 ms ramp the mix up from dry; after that only the loop plays.
    EXPECT_LT (rms (output, 0, 4800, 18000), 1e-3f) << "nothing recorded has come round before 500 ms";
    EXPECT_GT (rms (output, 0, 26400, 21600), 0.2f) << "the first pass plays from 500 ms on";
}

TEST_P (HostedFormatTest, StateRoundTripRestoresValuesAndBytes)
{
    const auto& specs = expectedParameters();
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 512);

    // Values on each parameter's grid, away from the defaults.
    juce::Random random (47697);
    std::vector<float> plains;
    for (const auto& spec : specs)
    {
        const auto span = spec.end - spec.start;
        // Toggles, choices and continuous ranges wider than 2 step by 1. Narrower ranges step by
        // 0.001.
        const auto step = spec.kind != Kind::continuous ? 1.0f : span > 2.0f ? 1.0f : 0.001f;
        // nextInt(n + 1) gives 0..n steps, so the end is included. Mix takes one of 1001 values up
        // to 1.000, Feedback one of 1051 up to 1.05, and Loop Time whole ms from 50 to 16000.
        const auto plain = spec.start + step * (float) random.nextInt ((int) std::round (span / step) + 1);
        plains.push_back (plain);
        // Qualified, because the fixture's own setPlain takes a name, not a spec.
        vt::hosts::setPlain (*source, spec, plain);
    }

    // Values set by the host reach the plug-in with the next block.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    source->processBlock (block, midi);

    juce::MemoryBlock saved;
    source->getStateInformation (saved);

    auto restored = makeInstance();
    ASSERT_NE (restored, nullptr);
    // The restored instance gets prepareToPlay and a block before it is read, as the source did.
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    restored->prepareToPlay (48000.0, 512);
    restored->processBlock (block, midi);

    for (size_t i = 0; i < specs.size(); ++i)
    {
        SCOPED_TRACE (specs[i].name);
        // Each value must come back within 1e-4 of its span.
        EXPECT_NEAR (currentPlain (*restored, specs[i]), plains[i], 1e-4f * (specs[i].end - specs[i].start));
    }

    juce::MemoryBlock resaved;
    // The second round trip compares bytes, not values: the state the restore wrote out must
    // restore and save to the same bytes.
    restored->getStateInformation (resaved);
    auto third = makeInstance();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (resaved.getData(), (int) resaved.getSize());
    juce::MemoryBlock thirdSaved;
    third->getStateInformation (thirdSaved);
    EXPECT_EQ (resaved, thirdSaved) << "a second round trip gives the same bytes";
}

// Hosts activate a plug-in anew to export (Ardour for every export) or for a
// new block size: the tape plays on through that.
TEST_P (HostedFormatTest, ActivatedAgainKeepsTheTape)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto instance = makeInstance (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    // Feedback 1 holds the loop, so anything heard later is the loop playing on, not a fade.
    for (const auto& [name, plain] :
         { std::pair{ "Mix", 1.0f }, { "Loop Time", 500.0f }, { "Feedback", 1.0f }, { "Space Mix", 0.0f }, { "Hiss", 0.0f } })
        setPlain (*instance, name, plain);
    instance->prepareToPlay (rate, blockSize);
    auto recorded = sine (2, rate, 1.0, 0.5f);
    // One second of sine is recorded into the 500 ms loop.
    processInBlocks (*instance, recorded, blockSize);

    // Two activations in turn: offline at the same block size, then real time at 128.
    for (const auto& [offline, newBlockSize] : { std::pair{ true, blockSize }, { false, 128 } })
    {
        SCOPED_TRACE (offline ? "activated for an export" : "activated for a new block size");
        instance->releaseResources();
        instance->setNonRealtime (offline);
        instance->prepareToPlay (rate, newBlockSize);
        // Half a second (24000 samples) of silence goes in. Any output level is the loop playing.
        juce::AudioBuffer<float> silence (2, (int) rate / 2);
        silence.clear();
        processInBlocks (*instance, silence, newBlockSize);
        // The check reads the buffer that processing wrote into, measured over its full length.
        EXPECT_GT (rms (silence, 0, 0, silence.getNumSamples()), 0.1f) << "the loop plays on";
    }
}

// The editor opens in a window and closes again while another thread runs audio.
TEST_P (HostedFormatTest, EditorOpensAndClosesWhileAudioRuns)
{
    auto instance = makeInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (48000.0, 256);

    // Audio starts on the audio thread at construction, blocks of 256 samples with a 5 ms pause
    // between them.
    AudioThread audio (*instance);
    for (int round = 0; round < 2; ++round)
    {
        // Two rounds of 500 ms each: the editor is opened, run and deleted twice on the same
        // instance.
        const auto editorBounds = showEditorFor (*instance, 500);
        EXPECT_GT (editorBounds.getWidth(), 100);
        EXPECT_GT (editorBounds.getHeight(), 100);
    }

    // stop joins the thread. With about 1 s of rounds and one block per 5 ms pause or more, more
    // than 50 blocks should have run.
    EXPECT_GT (audio.stop(), 50);
    EXPECT_LE (audio.loudest(), 1.0f);
}

// The same input and settings through the hosted plug-in and through vantor-render,
// which runs the processor directly, give the same samples.
TEST_P (HostedFormatTest, OutputEqualsTheRenderTool)
{
    struct Setting
    {
        const char* id;
        const char* name;
        float value;
    };
    // id is the name the render tool's --set takes. name is the host's parameter name.
    const Setting settings[]{
        { "mix", "Mix", 0.7f },
        { "loopTime", "Loop Time", 250.0f },
        { "feedback", "Feedback", 0.8f },
        { "drive", "Drive", 0.5f },
        { "wow", "Wow", 0.4f },
        { "flutter", "Flutter", 0.3f },
        { "hiss", "Hiss", 0.2f },
        { "tone", "Tone", 6000.0f },
        { "disDepth", "Disintegrate", 0.6f },
        { "disRate", "Decay Rate", 0.5f },
        { "revMix", "Space Mix", 0.5f },
        { "revSize", "Size", 0.4f },
        { "outGain", "Output", 3.0f },
    };
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Two seconds, 96000 samples.
    juce::AudioBuffer<float> input (2, (int) sampleRate * 2);
    juce::Random random (7);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // Noise of ±0.5 fills the first 4800 samples (100 ms) on both channels, on top of a 0.3
        // sine at 330 Hz on the left and 440 Hz on the right.
        const auto burst = i < 4800 ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        input.setSample (0, i, burst + 0.3f * (float) std::sin (2.0 * kPi * 330.0 * i / sampleRate));
        input.setSample (1, i, burst + 0.3f * (float) std::sin (2.0 * kPi * 440.0 * i / sampleRate));
    }

    const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    {
        juce::WavAudioFormat wav;
        // A 32-bit WAV. The writer is closed at the end of this scope, before the render reads the
        // file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (inputFile.getFile()), sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
    }

    // Each instance draws a seed of its own, which the render is given.
    auto instance = makeInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // The seed comes from this instance's own state, so the render draws what the hosted instance
    // draws.
    const auto seed = seedInHostState (state);
    ASSERT_TRUE (seed.has_value());

    // The render tool runs at the same block size and seed, and writes 32 bits.
    juce::StringArray command{ VANTOR_RENDER_PATH,       "--quiet", "--overwrite", "--bits", "32", "--block",
                               juce::String (blockSize), "--seed",  *seed };
    for (const auto& setting : settings)
        command.addArray ({ "--set", juce::String (setting.id) + "=" + juce::String (setting.value) });
    command.addArray ({ inputFile.getFile().getFullPathName(), outputFile.getFile().getFullPathName() });
    juce::ChildProcess render;
    ASSERT_TRUE (render.start (command));
    const auto renderOutput = render.readAllProcessOutput();
    // A non-zero exit fails here and prints what the tool wrote.
    ASSERT_EQ (render.getExitCode(), 0u) << renderOutput;

    juce::AudioBuffer<float> rendered;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (outputFile.getFile()), true));
        ASSERT_NE (reader, nullptr);
        rendered.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    }
    // The rendered file must be exactly as long as the input.
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    for (const auto& setting : settings)
        setPlain (*instance, setting.name, setting.value);
    // With Restart on play and the transport rolling from the start, the
    // first block starts the engine at the settings' levels, as a render does.
    setPlain (*instance, "Restart on play", 1.0f);
    RollingPlayHead transport;
    instance->setPlayHead (&transport);
    // Prepared after the play head is set, with the settings already in place.
    instance->prepareToPlay (sampleRate, blockSize);
    auto hosted = input;
    juce::MidiBuffer noMidi;
    for (int start = 0; start < hosted.getNumSamples(); start += blockSize)
    {
        // The block points into hosted's own channels from start, so processing writes in place.
        // The last block is 96000 − 187 × 512 = 256 samples.
        juce::AudioBuffer<float> block (hosted.getArrayOfWritePointers(), 2, start, std::min (blockSize, hosted.getNumSamples() - start));
        instance->processBlock (block, noMidi);
        // Moves the play head's position on by the samples just processed.
        transport.position += block.getNumSamples();
    }
    // The play head is cleared before transport, a local, goes out of scope.
    instance->setPlayHead (nullptr);

    float largestDifference = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < hosted.getNumSamples(); ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (hosted.getSample (channel, i) - rendered.getSample (channel, i)));
    // Every sample on both channels must agree within 1e-6.
    EXPECT_LT (largestDifference, 1e-6f);
    // Window from 0.5 s to 1 s.
    EXPECT_GT (rms (hosted, 0, 24000, 24000), 0.01f) << "the comparison covers audible output";
}

// Notes 36 and 37 and the sustain pedal reach the plug-in through the format's
// MIDI input and act from the start of the block they arrive in. The loop is
// heard alone (mix 1, no reverb, hiss or modulation), 250 ms long, and a
// burst goes in at the start.
TEST_P (HostedFormatTest, MidiClearsTheLoopAndThePedalHoldsIt)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    // One MIDI message, its sample position in the whole run, and whether the second 250 ms should
    // carry sound.
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        int atSample;
        bool loopHeardAfterOnePass; // in the second 250 ms
    };
    // Note 60 is the control case. Sample 6000 is 125 ms: after the 50 ms burst and before the
    // first pass at 250 ms.
    const Case cases[] = {
        { "nothing", juce::MidiMessage::noteOn (1, 60, 1.0f), 100, true },
        { "note 37 clears", juce::MidiMessage::noteOn (1, 37, 1.0f), 6000, false },
        { "pedal down from the start holds the loop empty", juce::MidiMessage::controllerEvent (1, 64, 127), 0, false },
        { "pedal down after the burst changes nothing heard", juce::MidiMessage::controllerEvent (1, 64, 127), 6000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh instance per case, so no case sees another's loop or pedal.
        auto instance = makeInstance (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        for (const auto& [name, value] : { std::pair{ "Mix", 1.0f },
                                           { "Space Mix", 0.0f },
                                           { "Hiss", 0.0f },
                                           { "Wow", 0.0f },
                                           { "Flutter", 0.0f },
                                           { "Loop Time", 250.0f },
                                           { "Feedback", 0.9f } })
            setPlain (*instance, name, value);
        instance->prepareToPlay (sampleRate, blockSize);

        // 24000 samples is 500 ms, two loop lengths. The burst fills the first 2400 samples (50
        // ms) with noise of ±0.5.
        juce::AudioBuffer<float> audio (2, 24000);
        audio.clear();
        juce::Random random (3);
        for (int i = 0; i < 2400; ++i)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        juce::MidiBuffer events;
        // The position is counted from the start of the whole 24000-sample run.
        events.addEvent (c.message, c.atSample);
        processInBlocks (*instance, audio, blockSize, events);
        // Samples 12000 to 24000 are the second 250 ms. RMS above 0.01 counts as heard.
        EXPECT_EQ (rms (audio, 0, 12000, 12000) > 0.01f, c.loopHeardAfterOnePass) << rms (audio, 0, 12000, 12000);
    }
}

// One test instance per entry of hostedFormats, named by formatName.
INSTANTIATE_TEST_SUITE_P (Formats, HostedFormatTest, testing::ValuesIn (hostedFormats()), formatName);
} // namespace
} // namespace vt::hosts
