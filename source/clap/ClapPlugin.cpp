/*
 * Adapts the tape-loop session to the CLAP plug-in ABI. The constructor routes each clap_plugin_t
 * callback to a member function through of(p), and extension() gives the host static tables for
 * ports, parameters, state, latency, tail, render, GUI and timers. process applies the block's
 * events to the parameter store and to the MIDI actions and sends the queued control events out.
 * It then copies input to output and runs the session in place under a try-lock on blockLock,
 * which reset also takes. After parameters move, the tail is worked out again; a change reaches
 * the host through request_callback and on_main_thread.
 */
#include "ClapPlugin.h"

#include "ControlText.h"
#include "StateDocument.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace vt::clap
{
namespace
{
// Null-terminated, as CLAP requires of a descriptor's feature list.
const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY, CLAP_PLUGIN_FEATURE_REVERB,
                           CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// Each port reports this many channels, and process touches no more output channels than this.
constexpr std::uint32_t kStereo = 2;

// A parameter's module path: the editor's section its control sits in.
constexpr const char* kSectionModules[] = { "Loop", "Tape", "Disintegration", "Space", "Master" };

// copyToUTF8 counts the terminator within size, so text too long for the host's fixed field is cut
// to fit.
void copyText (const juce::String& text, char* destination, std::size_t size) noexcept
{
    text.copyToUTF8 (destination, size);
}

// Valid only once the header's type has been checked: the header is the first member of every CLAP
// event struct, so its address is the event's.
template <typename Event> const Event& eventAs (const clap_event_header_t& header) noexcept
{
    return *reinterpret_cast<const Event*> (&header);
}
} // namespace

// The identity the host lists the plug-in under; the factory compares its id in create_plugin.
const clap_plugin_descriptor_t Plugin::descriptor{
    CLAP_VERSION_INIT,
    "audio.vantor.vantor",
    "Vantor",
    "Vantor Audio",
    "https://vantor.audio",
    "",
    "",
    VANTOR_VERSION,
    "A stereo tape loop that wears as it plays, in a space of its own",
    features,
};

// hostToUse is never null here because the factory checks it; plugin_data points back at this
// object so the static callbacks can reach it.
Plugin::Plugin (const clap_host_t* hostToUse) : host (*hostToUse)
{
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p)
    {
        // The editor is closed first, so its host timer is unregistered before the object is
        // deleted.
        of (p).closeEditor();
        delete &of (p);
    };
    // Only the sample rate is used; the host's minimum and maximum frame counts are ignored.
    plugin.activate = [] (const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t) { return of (p).activate (rate); };
    // Nothing to free: the session keeps its tape for the next activation.
    plugin.deactivate = [] (const clap_plugin_t*) {};
    plugin.start_processing = [] (const clap_plugin_t*) { return true; };
    plugin.stop_processing = [] (const clap_plugin_t*) {};
    plugin.reset = [] (const clap_plugin_t* p) { of (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* block) { return of (p).process (*block); };
    plugin.get_extension = [] (const clap_plugin_t*, const char* id) { return extension (id); };
    // The host answers request_callback from noteTailChange here, on the main thread, where the
    // tail change may be reported.
    plugin.on_main_thread = [] (const clap_plugin_t* p) { of (p).tellHostOfTailChange(); };
}

std::uint32_t Plugin::tailSamples() const noexcept
{
    // CLAP takes INT32_MAX or more as an endless tail, so anything at or above it, infinity
    // included, is reported as exactly that value.
    constexpr auto kEndless = (std::uint32_t) std::numeric_limits<std::int32_t>::max();
    const auto samples = session.tailSeconds (store) * sampleRate.load();
    // For example, 2.5 seconds at 48000 Hz gives 120000 samples.
    return samples < (double) kEndless ? (std::uint32_t) std::llround (samples) : kEndless;
}

bool Plugin::init() noexcept
{
    // Each extension is looked up once and may be null; every use either checks it or runs only
    // after a check.
    hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS));
    threadCheck = static_cast<const clap_host_thread_check_t*> (host.get_extension (&host, CLAP_EXT_THREAD_CHECK));
    hostTail = static_cast<const clap_host_tail_t*> (host.get_extension (&host, CLAP_EXT_TAIL));
    hostGui = static_cast<const clap_host_gui_t*> (host.get_extension (&host, CLAP_EXT_GUI));
    hostTimers = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
    return true;
}

bool Plugin::onMainThread() const noexcept
{
    // Without the thread-check extension, every call is taken to be on the main thread.
    return threadCheck == nullptr || threadCheck->is_main_thread (&host);
}

bool Plugin::activate (double rate) noexcept
{
    jassert (onMainThread());
    try
    {
        // The store's current values give the session a first guess at its controls to prepare
        // with, in the render mode set since the last activation.
        Session::BlockInput firstGuess;
        readControls (store, firstGuess);
        session.prepare (rate, offline, firstGuess);
    }
    catch (const std::bad_alloc&)
    {
        // A failed allocation refuses the activation, and sampleRate keeps its old value.
        return false;
    }
    // Stored only after prepare succeeds, so the tail below is counted at the new rate and becomes
    // the baseline for later change checks.
    sampleRate.store (rate);
    reportedTail.store (tailSamples());
    return true;
}

void Plugin::noteTailChange() noexcept
{
    // Asking for a callback is the one call a host takes from any thread.
    const auto now = tailSamples();
    // exchange both records the new tail and tells whether it differs, so an unchanged tail asks
    // for no callback.
    if (hostTail != nullptr && reportedTail.exchange (now) != now)
    {
        tailChanged.store (true);
        host.request_callback (&host);
    }
}

void Plugin::tellHostOfTailChange() noexcept
{
    // The flag is cleared before the host is told; hostTail cannot be null here, since only
    // noteTailChange sets the flag, and only after checking it.
    if (tailChanged.exchange (false))
        hostTail->changed (&host);
}

void Plugin::reset() noexcept
{
    // As a block: never while the main thread reads the tape, and never waiting for it.
    const juce::ScopedTryLock blockRunning (blockLock);
    // A running block means the reset is skipped rather than waited for; with no transport,
    // restart sees only the controls.
    if (blockRunning.isLocked())
        session.restart (blockInput (nullptr));
}

bool Plugin::applyEvents (const clap_input_events_t& events, Session::MidiActions& midi) noexcept
{
    auto parametersMoved = false;
    // Every event counts from the block's start: the session takes values once a block.
    for (std::uint32_t i = 0, count = events.size (&events); i < count; ++i)
    {
        const auto* header = events.get (&events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        switch (header->type)
        {
            case CLAP_EVENT_PARAM_VALUE:
                // Ids at or beyond kNumControls are ignored; values arrive in plain units, the
                // same ones the params table reports as its range.
                if (const auto& change = eventAs<clap_event_param_value_t> (*header); change.param_id < kNumControls)
                {
                    store.setPlainValue (change.param_id, (float) change.value);
                    parametersMoved = true;
                }
                break;
            case CLAP_EVENT_NOTE_ON:
                // A note-on with zero velocity presses nothing.
                if (const auto& note = eventAs<clap_event_note_t> (*header); note.velocity > 0.0)
                    midi.noteOn (note.key);
                break;
            case CLAP_EVENT_MIDI:
            {
                const auto& bytes = eventAs<clap_event_midi_t> (*header).data;
                // JUCE's isNoteOn is false for velocity zero by default, so a raw MIDI note-off
                // sent as a note-on also presses nothing.
                const juce::MidiMessage message (bytes[0], bytes[1], bytes[2]);
                if (message.isNoteOn())
                    midi.noteOn (message.getNoteNumber());
                else if (message.isController())
                    midi.controller (message.getControllerNumber(), message.getControllerValue());
                break;
            }
            default:
                break;
        }
    }
    return parametersMoved;
}

Session::BlockInput Plugin::blockInput (const clap_event_transport_t* hostTransport) const noexcept
{
    Session::BlockInput input;
    readControls (store, input);
    // Without a host transport, only the controls and their defaults are filled in.
    if (hostTransport != nullptr)
    {
        auto& transport = input.transport;
        transport.positionKnown = true;
        transport.playing = (hostTransport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
        // CLAP seconds are fixed-point: divide by CLAP_SECTIME_FACTOR, then multiply by the rate,
        // so 2 seconds at 48000 Hz gives 96000 samples.
        if ((hostTransport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            transport.timeInSamples =
                std::llround ((double) hostTransport->song_pos_seconds / (double) CLAP_SECTIME_FACTOR * sampleRate.load());
        if ((hostTransport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            transport.bpm = hostTransport->tempo;
    }
    return input;
}

clap_process_status Plugin::process (const clap_process_t& block) noexcept
{
    Session::MidiActions midi;
    // Events are applied before the frame check, so values and outgoing events still flow in a
    // block with no audio.
    const auto parametersMoved = block.in_events != nullptr && applyEvents (*block.in_events, midi);
    if (block.out_events != nullptr)
        controls.sendTo (*block.out_events);

    const auto frames = block.frames_count;
    if (frames == 0 || block.audio_outputs_count < 1 || block.audio_outputs[0].channel_count < 1)
        return CLAP_PROCESS_CONTINUE;

    // The session works in place: the input goes into the output first, unless the host gave one buffer for both.
    const auto& output = block.audio_outputs[0];
    const auto* input = block.audio_inputs_count > 0 && block.audio_inputs[0].channel_count > 0 ? &block.audio_inputs[0] : nullptr;
    // At most two channels are processed, even when the host's output port has more.
    const auto channels = std::min (output.channel_count, kStereo);
    for (std::uint32_t channel = 0; channel < channels; ++channel)
    {
        auto* destination = output.data32[channel];
        // The input channel index is clamped to the input's last channel, so a mono input feeds
        // both outputs: output channel 1 reads data32[0].
        const auto* source = input != nullptr ? input->data32[std::min (channel, input->channel_count - 1)] : nullptr;
        if (source == nullptr)
            std::fill_n (destination, frames, 0.0f);
        else if (source != destination)
            std::copy_n (source, frames, destination);
    }

    // Only tried, never waited for: the main thread holds it just while it
    // reads the tape because no block came, and a block that meets it then
    // goes out silent rather than wait.
    const juce::ScopedTryLock blockRunning (blockLock);
    if (!blockRunning.isLocked())
    {
        for (std::uint32_t channel = 0; channel < channels; ++channel)
            std::fill_n (output.data32[channel], frames, 0.0f);
        return CLAP_PROCESS_CONTINUE;
    }
    auto sessionInput = blockInput (block.transport);
    // The note and controller actions gathered from this block's events travel with its controls.
    sessionInput.midi = midi;
    // Denormals are flushed to zero for the rest of the block, so tiny decaying values cost no
    // slow arithmetic.
    const juce::ScopedNoDenormals noDenormals;
    // Right is null when the output is mono.
    session.process (output.data32[0], channels > 1 ? output.data32[1] : nullptr, (int) frames, sessionInput);
    // After the block, whose loop length the tail counts in.
    if (parametersMoved)
        noteTailChange();
    return CLAP_PROCESS_CONTINUE;
}

bool Plugin::saveState (const clap_ostream_t& stream)
{
    jassert (onMainThread());
    const auto bytes = writeStateDocument (session.captureState (store));
    const auto* data = static_cast<const char*> (bytes.getData());
    // A stream may take only part of the bytes per call, so writing repeats until all are written;
    // a count of zero or less fails the save.
    for (std::size_t written = 0; written < bytes.getSize();)
    {
        const auto count = stream.write (&stream, data + written, bytes.getSize() - written);
        if (count <= 0)
            return false;
        written += (std::size_t) count;
    }
    return true;
}

bool Plugin::loadState (const clap_istream_t& stream)
{
    jassert (onMainThread());
    juce::MemoryOutputStream bytes;
    char chunk[4096];
    for (;;)
    {
        const auto count = stream.read (&stream, chunk, sizeof (chunk));
        // A negative count is a read error; zero ends the stream.
        if (count < 0)
            return false;
        if (count == 0)
            break;
        bytes.write (chunk, (std::size_t) count);
    }
    // Foreign or damaged bytes are no state and change nothing.
    auto document = readStateDocument (bytes.getData(), bytes.getDataSize());
    if (!document)
        return false;
    // Only a document that read correctly reaches the session and the store.
    session.restoreState (std::move (*document), store);
    // The values changed under the host, so it is asked to read them again.
    if (hostParams != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

const clap_plugin_audio_ports_t Plugin::audioPorts{
    [] (const clap_plugin_t*, bool) -> std::uint32_t { return 1; },
    [] (const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        if (index != 0)
            return false;
        info->id = 0;
        copyText (isInput ? "Input" : "Output", info->name, sizeof (info->name));
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = kStereo;
        info->port_type = CLAP_PORT_STEREO;
        // Pairs each port with the other port of id 0 for in-place processing, so the host may
        // pass one buffer for both, which process allows for.
        info->in_place_pair = 0;
        return true;
    },
};

const clap_plugin_note_ports_t Plugin::notePorts{
    [] (const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    [] (const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info)
    {
        if (index != 0 || !isInput)
            return false;
        info->id = 0;
        // One note input that takes both CLAP note events and raw MIDI, which applyEvents decodes;
        // there is no note output.
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText ("Heal, Clear and Freeze", info->name, sizeof (info->name));
        return true;
    },
};

const clap_plugin_params_t Plugin::params{
    [] (const clap_plugin_t*) -> std::uint32_t { return kNumControls; },
    [] (const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
    {
        if (index >= kNumControls)
            return false;
        const auto control = controlInfo (index);
        info->id = index;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // Anything not continuous is stepped, and choices are further flagged as named items.
        if (control.kind != ParameterKind::continuous)
            info->flags |= CLAP_PARAM_IS_STEPPED;
        if (control.kind == ParameterKind::choice)
            info->flags |= kClapParamIsEnum;
        info->cookie = nullptr;
        copyText (control.name, info->name, sizeof (info->name));
        // sectionOf gives the index into kSectionModules.
        copyText (kSectionModules[(std::size_t) sectionOf (index)], info->module, sizeof (info->module));
        info->min_value = control.start;
        info->max_value = control.end;
        info->default_value = heldValue (control, control.defaultValue);
        return true;
    },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    {
        if (id >= kNumControls)
            return false;
        *value = of (p).store.plainValue (id);
        return true;
    },
    [] (const clap_plugin_t*, clap_id id, double value, char* display, std::uint32_t size)
    {
        if (id >= kNumControls)
            return false;
        copyText (valueBoxText (id, (float) value), display, size);
        return true;
    },
    [] (const clap_plugin_t*, clap_id id, const char* display, double* value)
    {
        // An id out of range or text that typedValue cannot read fails the conversion.
        const auto typed = id < kNumControls ? typedValue (id, juce::String::fromUTF8 (display)) : std::nullopt;
        if (!typed)
            return false;
        *value = heldValue (controlInfo (id), (float) *typed);
        return true;
    },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // Off a block, notes press nothing: only the values are taken.
        Session::MidiActions noBlock;
        // Notes arriving in a flush are gathered into noBlock and then dropped; only moved values
        // can change the tail.
        if (in != nullptr && of (p).applyEvents (*in, noBlock))
            of (p).noteTailChange();
        if (out != nullptr)
            of (p).controls.sendTo (*out);
    },
};

// A state that does not fit into memory is not saved or loaded, and nothing is thrown into the host.
const clap_plugin_state_t Plugin::state{
    [] (const clap_plugin_t* p, const clap_ostream_t* stream)
    {
        try
        {
            return of (p).saveState (*stream);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    {
        try
        {
            return of (p).loadState (*stream);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    },
};

const clap_plugin_latency_t Plugin::latency{
    [] (const clap_plugin_t*) -> std::uint32_t { return 0; },
};

const clap_plugin_tail_t Plugin::tail{
    [] (const clap_plugin_t* p) { return of (p).tailSamples(); },
};

const clap_plugin_render_t Plugin::render{
    [] (const clap_plugin_t*) { return false; },
    // Taken at the next activation, where the session is prepared for it.
    [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
    {
        of (p).offline = mode == CLAP_RENDER_OFFLINE;
        return true;
    },
};

const void* Plugin::extension (const char* id) noexcept
{
    // A linear search over nine names; a null or unknown id gives null.
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_NOTE_PORTS, &notePorts },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_RENDER, &render },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
    };
    for (const auto& [name, implementation] : extensions)
        if (id != nullptr && std::strcmp (id, name) == 0)
            return implementation;
    return nullptr;
}
} // namespace vt::clap
