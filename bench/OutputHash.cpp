// A hash of every output sample the processor gives over a table of renders:
// several settings, automation and presses mid-render, each at block sizes
// that take the stretch path, the sample-by-sample path and the shortest
// blocks. Run before and after a change meant to make the processor faster
// without changing its sound; the hashes must match bit for bit (on the same
// machine, as the vector maths picks its instruction set at run time).

#include "HostSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr double kSeconds = 20.0;
constexpr int kBlockSizes[] = { 1, 17, 64, 512 };

struct Change
{
    double seconds; // applied before the first block that starts at or after this time
    const char* id;
    float value;
};

// A MIDI message at the block that starts at or after its time.
struct Press
{
    double seconds;
    juce::MidiMessage message;
};

struct Render
{
    const char* name;
    std::vector<Change> changes;
    std::vector<Press> presses;
    std::optional<double> bpm;
};

// FNV-1a over the samples' bytes.
class Hash
{
public:
    void add (const float* samples, int count) noexcept
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (samples);
        for (std::size_t i = 0; i < (std::size_t) count * sizeof (float); ++i)
            value = (value ^ bytes[i]) * kPrime;
    }
    std::uint64_t get() const noexcept { return value; }

private:
    static constexpr std::uint64_t kPrime = 0x100000001b3;
    std::uint64_t value = 0xcbf29ce484222325;
};

std::vector<Render> renders()
{
    const auto note = [] (int number) { return juce::MidiMessage::noteOn (1, number, 1.0f); };
    const auto sustain = [] (bool down)
    { return juce::MidiMessage::controllerEvent (1, vt::Session::MidiActions::kSustainController, down ? 127 : 0); };
    return {
        { "defaults", {}, {}, std::nullopt },
        { "everything active, synced",
          { { 0.0, "disRate", 1.0f },
            { 0.0, "disDepth", 1.0f },
            { 0.0, "hiss", 1.0f },
            { 0.0, "wow", 1.0f },
            { 0.0, "flutter", 1.0f },
            { 0.0, "feedback", 1.0f },
            { 0.0, "loopSync", 1.0f },
            { 8.0, "loopDiv", 0.0f },
            { 12.0, "revMix", 1.0f } },
          { { 5.0, note (vt::Session::MidiActions::kHealNote) } },
          120.0 },
        { "tone, reverb and output automated",
          { { 0.0, "loopTime", 700.0f }, { 1.0, "tone", 600.0f },    { 2.5, "tone", 17000.0f }, { 3.0, "revSize", 0.0f },
            { 4.0, "revSize", 1.0f },    { 5.0, "revDecay", 1.0f },  { 6.0, "revDamp", 0.0f },  { 7.0, "revDamp", 1.0f },
            { 8.0, "outGain", -24.0f },  { 8.02, "outGain", 12.0f }, { 9.0, "mix", 1.0f },      { 9.5, "revMix", 0.0f },
            { 10.0, "drive", 1.0f },     { 11.0, "disDepth", 0.5f }, { 11.0, "disRate", 0.0f }, { 13.0, "disRate", 0.3f },
            { 14.0, "wow", 0.0f },       { 14.0, "flutter", 0.0f },  { 15.0, "hiss", 0.0f },    { 16.0, "freeze", 1.0f },
            { 17.0, "feedback", 1.05f }, { 18.0, "freeze", 0.0f },   { 18.5, "outGain", 0.0f } },
          { { 12.0, note (vt::Session::MidiActions::kClearNote) } },
          std::nullopt },
        { "short and changing loops",
          { { 0.0, "loopTime", 50.0f },
            { 0.0, "wow", 1.0f },
            { 3.0, "loopTime", 51.0f },
            { 6.0, "loopTime", 3000.0f },
            { 9.0, "loopTime", 120.0f },
            { 12.0, "loopSync", 1.0f },
            { 12.0, "loopDiv", 5.0f },
            { 15.0, "disRate", 1.0f } },
          { { 4.0, sustain (true) }, { 7.0, sustain (false) }, { 10.0, note (vt::Session::MidiActions::kClearNote) } },
          90.0 },
    };
}

std::vector<float> noise (int length, std::uint32_t seed)
{
    std::vector<float> samples ((std::size_t) length);
    juce::Random random ((juce::int64) seed);
    for (auto& sample : samples)
        sample = 0.5f * (random.nextFloat() - 0.5f);
    return samples;
}

std::uint64_t hashOf (const Render& render, int blockSize)
{
    const auto length = (int) (kSeconds * kSampleRate);
    std::vector<std::vector<float>> audio{ noise (length, 1), noise (length, 2) };

    VantorProcessor processor;
    // One seed for every build compared: a new instance draws its own.
    processor.session().setSeed (vt::Xorshift32::kSeed);
    vt::test::TempoPlayHead playHead (render.bpm);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (kSampleRate, blockSize);

    Hash hash;
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        const auto blockLength = std::min (blockSize, length - start);
        const auto startsNow = [&] (double seconds)
        {
            const auto at = (int) std::llround (seconds * kSampleRate);
            return at > start - blockSize && at <= start;
        };
        for (const auto& change : render.changes)
            if (startsNow (change.seconds))
                vt::test::setPlainValue (processor, change.id, change.value);
        midi.clear();
        for (const auto& press : render.presses)
            if (startsNow (press.seconds))
                midi.addEvent (press.message, 0);

        float* channels[] = { audio[0].data() + start, audio[1].data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, blockLength);
        processor.processBlock (buffer, midi);
        hash.add (channels[0], blockLength);
        hash.add (channels[1], blockLength);
    }
    processor.setPlayHead (nullptr);
    return hash.get();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    Hash all;
    for (const auto& render : renders())
        for (const auto blockSize : kBlockSizes)
        {
            const auto value = hashOf (render, blockSize);
            std::printf ("%-36s block %4d  %016llx\n", render.name, blockSize, (unsigned long long) value);
            std::uint64_t bytes[] = { value };
            all.add (reinterpret_cast<const float*> (bytes), 2);
        }
    std::printf ("%-47s %016llx\n", "all", (unsigned long long) all.get());
    return 0;
}
