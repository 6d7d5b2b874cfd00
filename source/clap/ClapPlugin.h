#pragma once

#include "ClapAbi.h"
#include "ClapControls.h"
#include "EmbeddedEditor.h"
#include "ParameterStore.h"
#include "PresetManager.h"
#include "Session.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vt::clap
{
// The CLAP shell around the session: it keeps the controls' values in a
// plain store that the host's parameter events set, hands the session a
// block's values, transport and MIDI presses as it takes them, and saves and
// loads the state's document, the same bytes as the VST3 and the LV2.
class Plugin
{
public:
    static const clap_plugin_descriptor_t descriptor;

    explicit Plugin (const clap_host_t* host);

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

    // The tail the host plays on after the input stops, in samples at the
    // active rate, as the session works it out from the current settings;
    // INT32_MAX, which CLAP reads as endless, where the loop does not fade.
    std::uint32_t tailSamples() const noexcept;

private:
    static Plugin& of (const clap_plugin_t* plugin) noexcept { return *static_cast<Plugin*> (plugin->plugin_data); }
    static const void* extension (const char* id) noexcept;

    bool init() noexcept;
    bool activate (double rate) noexcept;
    void reset() noexcept;
    clap_process_status process (const clap_process_t& process) noexcept;

    // A block's values, MIDI presses and transport, in the session's terms.
    // Returns whether any parameter moved.
    bool applyEvents (const clap_input_events_t& events, Session::MidiActions& midi) noexcept;
    // After parameters moved: a tail that moved with them is told to the host.
    void noteTailChange() noexcept;
    void tellHostOfTailChange() noexcept;
    Session::BlockInput blockInput (const clap_event_transport_t* transport) const noexcept;

    // The editor in the host's X11 window, while the host shows it; its
    // messages run on the host's timer.
    bool openEditor();
    void closeEditor() noexcept;
    bool embedEditor (const clap_window_t& window);
    bool resizeEditor (std::uint32_t width, std::uint32_t height);

    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);

    // Only to assert in debug builds that the host calls from the thread it should.
    bool onMainThread() const noexcept;

    static const clap_plugin_audio_ports_t audioPorts;
    static const clap_plugin_note_ports_t notePorts;
    static const clap_plugin_params_t params;
    static const clap_plugin_state_t state;
    static const clap_plugin_latency_t latency;
    static const clap_plugin_tail_t tail;
    static const clap_plugin_render_t render;
    static const clap_plugin_gui_t gui;
    static const clap_plugin_timer_support_t timerSupport;

    clap_plugin_t plugin;
    const clap_host_t& host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_tail_t* hostTail = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    // The tail the host was last told of; a parameter that moves it asks the
    // host for its main thread, where the host hears that it changed.
    std::atomic<std::uint32_t> reportedTail{ 0 };
    std::atomic<bool> tailChanged{ false };

    // Held by the audio thread around each block it runs, but only tried:
    // the session takes it on the main thread to read the tape itself when no
    // block has come for a while.
    juce::CriticalSection blockLock;
    PlainParameterStore store;
    // Every instance hisses and wears apart from the others.
    Session session{ blockLock, InstanceSeed::freshSeed() };
    std::atomic<double> sampleRate{ 0.0 };
    bool offline = false;

    // What the editor and the presets move, told to the host as it moves.
    ClapControls controls{ store, host };
    PresetManager presets{ controls };
    std::unique_ptr<EmbeddedEditor> editor;
    clap_id editorTimer = CLAP_INVALID_ID;
};
} // namespace vt::clap
