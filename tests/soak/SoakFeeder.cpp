// A JACK client for scripts/soak.sh: plays a stereo signal that keeps changing
// (a slow sine sweep with bursts of noise) on two output ports, counts the
// xruns the server reports, and on SIGINT or SIGTERM prints "xruns N" and exits.

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSweepSeconds = 10.0; // 110 Hz up to 880 Hz and back
constexpr double kBurstEverySeconds = 3.0, kBurstSeconds = 0.5;
constexpr float kLevel = 0.5f;

// State shared by the JACK callbacks, which run on JACK's threads, and by main. Main sets the rate
// and ports before activation; after that, only the process callback touches phase, position and
// noiseState.
struct Feeder
{
    jack_port_t* outputs[2] = {};
    double sampleRate = 48000.0;
    double phase = 0.0;
    // Frames played since activation. The sweep and the burst timing are both derived from it, so
    // they keep their schedule whatever the block size.
    std::uint64_t position = 0;
    std::uint32_t noiseState = 2463534242u;
    // Atomic because countXrun runs on a JACK thread while main reads the count after sigwait
    // returns.
    std::atomic<int> xruns{ 0 };

    float nextNoise() noexcept
    {
        // A 32-bit xorshift step with shifts 13, 17 and 5. A zero state would stay zero forever,
        // which the nonzero seed avoids.
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        // Maps the state's range of 0 to 2^32 onto -1 to 1: a state of 0 gives -1, and 2^31 gives
        // 0.
        return (float) noiseState / 2147483648.0f - 1.0f;
    }
};

int process (jack_nframes_t frames, void* argument)
{
    auto& feeder = *static_cast<Feeder*> (argument);
    auto* left = static_cast<float*> (jack_port_get_buffer (feeder.outputs[0], frames));
    auto* right = static_cast<float*> (jack_port_get_buffer (feeder.outputs[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i, ++feeder.position)
    {
        const auto seconds = (double) feeder.position / feeder.sampleRate;
        // A raised cosine that goes from 0 to 1 and back over kSweepSeconds. Raising 8 to it
        // scales 110 Hz by 1 at 0 s and by 8, to 880 Hz, at 5 s.
        const auto sweep = 0.5 - 0.5 * std::cos (kTwoPi * seconds / kSweepSeconds);
        // The phase advances on every frame, bursts included, so the tone resumes at the current
        // sweep position with no jump.
        feeder.phase += kTwoPi * 110.0 * std::pow (8.0, sweep) / feeder.sampleRate;
        if (feeder.phase > kTwoPi)
            feeder.phase -= kTwoPi;
        // Noise plays for the first half second of every three. At 3.2 s, fmod gives 0.2 and noise
        // plays; at 4.0 s, it gives 1.0 and the tone plays.
        const auto inBurst = std::fmod (seconds, kBurstEverySeconds) < kBurstSeconds;
        const auto tone = (float) std::sin (feeder.phase);
        left[i] = kLevel * (inBurst ? feeder.nextNoise() : tone);
        // A second draw, so the two channels carry different noise but the same tone.
        right[i] = kLevel * (inBurst ? feeder.nextNoise() : tone);
    }
    return 0;
}

int countXrun (void* argument)
{
    ++static_cast<Feeder*> (argument)->xruns;
    return 0;
}
} // namespace

int main()
{
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    // Blocked before JACK starts its threads, so only sigwait below sees them.
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    jack_status_t status{};
    auto* client = jack_client_open ("vantor-soak-feeder", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "vantor-soak-feeder: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    Feeder feeder;
    feeder.sampleRate = jack_get_sample_rate (client);
    feeder.outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    feeder.outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // Both callbacks are set before jack_activate, as JACK requires, and they receive the address
    // of the local feeder, which lives until main returns.
    jack_set_process_callback (client, process, &feeder);
    jack_set_xrun_callback (client, countXrun, &feeder);
    if (feeder.outputs[0] == nullptr || feeder.outputs[1] == nullptr || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "vantor-soak-feeder: cannot register or activate its ports\n");
        jack_client_close (client);
        return 1;
    }

    int signalNumber = 0;
    // Waits here until SIGINT or SIGTERM arrives. Deactivating next stops the callbacks before the
    // xrun count is read and printed.
    sigwait (&stopSignals, &signalNumber);
    jack_deactivate (client);
    std::printf ("xruns %d\n", feeder.xruns.load());
    jack_client_close (client);
    return 0;
}
