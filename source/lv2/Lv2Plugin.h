#pragma once

#include "Lv2InlineDisplay.h"
#include "Lv2Ports.h"
#include "ParameterStore.h"
#include "Session.h"

#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vt::lv2
{
// The LV2 shell around the session: control ports set a plain store and the
// seed, the MIDI port presses Heal, Clear and Freeze, the control port brings
// the host's transport and the properties (a file for the tape, the
// keep-tape option), and the state is the document every format saves, with
// a kept tape in a file of its own beside the host's session.
class Plugin
{
public:
    static const LV2_Descriptor descriptor;

    // What a UI given this instance (instance-access) works on.
    Session& getSession() noexcept { return session; }
    ParameterStore& getParameters() noexcept { return store; }

private:
    // The URIs the shell reads and writes, mapped once when it is made.
    struct Urids
    {
        explicit Urids (const LV2_URID_Map& map);
        LV2_URID atomBool, atomChunk, atomFloat, atomDouble, atomInt, atomLong, atomPath, atomString, atomUrid, atomSequence;
        LV2_URID midiEvent;
        LV2_URID timePosition, timeFrame, timeSpeed, timeBeatsPerMinute;
        LV2_URID patchSet, patchGet, patchProperty, patchValue;
        LV2_URID tapeFile, keepTape;
        LV2_URID stateDocument, stateTape, juceState;
    };

    // The host's transport as the last time:Position told it, carried on
    // from block to block while it plays.
    struct HostTransport
    {
        bool known = false;
        double speed = 0.0;
        double frame = 0.0;
        std::optional<double> bpm;
    };

    Plugin (double rate, const LV2_URID_Map& map, const LV2_Worker_Schedule* worker, const InlineDisplayHost* inlineDisplayHost);

    static Plugin& of (LV2_Handle handle) noexcept { return *static_cast<Plugin*> (handle); }
    static const void* extensionData (const char* uri) noexcept;

    void connect (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t frames) noexcept;
    // The block through the session, in place in the outputs.
    void processSession (std::uint32_t frames, const Session::BlockInput& input) noexcept;

    // Control ports that moved since the last block, into the store.
    void takeControlPorts() noexcept;
    void takeMidi (Session::MidiActions& midi) const noexcept;
    // The transport and property messages of the block; the position a
    // time:Position gives counts from the block's start.
    void takeControlEvents() noexcept;
    void takeProperty (LV2_URID property, const LV2_Atom& value) noexcept;
    Session::Transport blockTransport() const noexcept;
    void writeProperties() noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, const LV2_Feature* const* features);
    // The kept tape's bytes at the path the host made for it: there already,
    // linked to the last save's file of the same content, or written.
    bool keepTapeFile (const juce::File& file, const juce::MemoryBlock& bytes);
    std::optional<StateDocument> retrieveDocument (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                                   const LV2_Feature* const* features) const;
    LV2_Worker_Status work (LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);

    static const LV2_State_Interface stateInterface;
    static const LV2_Worker_Interface workerInterface;
    static const InlineDisplayInterface inlineDisplayInterface;

    const double sampleRate;
    const Urids urids;
    const LV2_Worker_Schedule* const worker;
    LV2_Atom_Forge forge;

    std::array<const float*, 2> audioIn{};
    std::array<float*, 2> audioOut{};
    const LV2_Atom_Sequence* midiPort = nullptr;
    const LV2_Atom_Sequence* controlPort = nullptr;
    LV2_Atom_Sequence* notifyPort = nullptr;
    const float* freeWheelingPort = nullptr;
    const float* enabledPort = nullptr;
    std::array<const float*, kNumControls> controlPorts{};
    // Each control port's value when the store last took it: a port sets its
    // control only when it moves, so a restored state's values hold until the
    // host changes them (a state the JUCE-built LV2 saved gives the host no
    // port values, and its ports sit at their defaults).
    std::array<float, kNumControls> portValuesTaken{};
    const float* seedPort = nullptr;
    float seedTaken = 0.0f;
    bool seedMovedSinceActivation = false;
    std::uint64_t blocksSinceActivation = 0;

    HostTransport transport;
    // The properties are written to the notify port at the next block: asked
    // for by the host, or changed by a restored state.
    bool propertiesAsked = true;
    std::atomic<bool> propertiesRestored{ false };
    // Where the last save kept the tape (message thread).
    juce::File lastTapeFile;
    // The last file asked onto the tape, for hosts that ask for the property.
    std::array<char, 4096> tapeFilePath{};

    // The host's main thread (activation, save, restore) and its worker (a
    // file loaded) both hand the session work off the audio thread; they take turns.
    std::mutex offAudioThread;
    // Held by the audio thread around each block it runs, but only tried:
    // the session takes it to read the tape itself when no block comes.
    juce::CriticalSection blockLock;
    PlainParameterStore store;
    // Every instance hisses and wears apart from the others.
    Session session{ blockLock, InstanceSeed::freshSeed() };
    // Ardour's picture of the tape in the mixer strip.
    InlineDisplay inlineDisplay;
};
} // namespace vt::lv2
