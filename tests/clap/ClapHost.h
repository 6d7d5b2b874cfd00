/*
 * Hosts the built CLAP bundle inside the test process. bundle() opens the shared object once
 * through a function-local static, and each HostedClap asks its factory for an instance, passing a
 * clap_host_t whose callbacks all reach the owning HostedClap through host_data and record what
 * the plug-in asked for in public counters and lists. EventList and ByteStreams turn test data
 * into CLAP input events and streams, each holding its state behind the interface's ctx pointer.
 * The thread that builds a HostedClap is reported as the main thread, and process() marks its
 * caller as the audio thread only while the block runs.
 */
#pragma once

// A small CLAP host for the tests and the benchmark: it loads the built
// bundle by its entry, makes instances with a host of its own (thread check,
// parameter rescans and flushes, a window's resizes, timers), and hands them
// event lists and streams. What the
// plug-in refuses throws, which a test reports as its failure.

#include "ClapAbi.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace vt::test
{
// The bundle, opened once per test program and closed at its end: the
// build's, or the one VANTOR_CLAP_BUNDLE names (the package test's installed one).
class ClapBundle
{
public:
    // If dlopen, the symbol lookup or init fails, factory stays null, so every HostedClap gets no
    // plugin and tests asserting one fail. RTLD_NOW resolves all symbols at load, so a missing one
    // fails here rather than mid-test.
    ClapBundle()
    {
        const auto* const named = std::getenv ("VANTOR_CLAP_BUNDLE");
        const auto* const path = named != nullptr ? named : VANTOR_CLAP_PATH;
        handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
        if (entry != nullptr && entry->init (path))
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapBundle()
    {
        // A non-null factory means init succeeded, so deinit is paired with exactly that init.
        if (factory != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }
    // Not copyable, so deinit and dlclose run once.
    ClapBundle (const ClapBundle&) = delete;
    ClapBundle& operator= (const ClapBundle&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

inline ClapBundle& bundle()
{
    // Built on the first call and destroyed at program exit, so every instance from the bundle
    // must be gone before then.
    static ClapBundle opened;
    return opened;
}

// Events in the core space, in the order added; all at time 0 unless given.
class EventList
{
public:
    // The -1 values are CLAP wildcards: the value applies to no particular note, port, channel or
    // key.
    void param (clap_id id, double value, std::uint32_t time = 0)
    {
        auto& event = add (CLAP_EVENT_PARAM_VALUE, sizeof (clap_event_param_value_t), time).param;
        event.param_id = id;
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
    }
    void note (std::int16_t key, double velocity, std::uint32_t time = 0)
    {
        auto& event = add (CLAP_EVENT_NOTE_ON, sizeof (clap_event_note_t), time).note;
        event.note_id = -1;
        event.port_index = 0;
        event.channel = 0;
        event.key = key;
        event.velocity = velocity;
    }
    // Three raw MIDI bytes on port 0.
    void midi (std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint32_t time = 0)
    {
        auto& event = add (CLAP_EVENT_MIDI, sizeof (clap_event_midi_t), time).midi;
        event.port_index = 0;
        event.data[0] = status;
        event.data[1] = data1;
        event.data[2] = data2;
    }
    void clear() { events.clear(); }
    bool empty() const { return events.empty(); }

    // The list's ctx points at this object, so the pointer is usable only while this EventList
    // lives.
    const clap_input_events_t* input() const { return &list; }

private:
    // Every event kind shares one slot size; each starts with its header, so the header's address
    // is the event's address.
    union Event
    {
        clap_event_header_t header;
        clap_event_param_value_t param;
        clap_event_note_t note;
        clap_event_midi_t midi;
    };

    // Zeroes the whole slot so unset fields are 0, but the header records the specific struct's
    // size, not the union's.
    Event& add (std::uint16_t type, std::uint32_t size, std::uint32_t time)
    {
        auto& event = events.emplace_back();
        std::memset (&event, 0, sizeof (event));
        event.header = { size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        return event;
    }

    // A deque keeps existing elements in place on emplace_back, so header pointers handed out
    // earlier stay valid as events are added.
    std::deque<Event> events;
    clap_input_events_t list{ this, [] (const clap_input_events_t* l) { return (std::uint32_t) of (l).events.size(); },
                              [] (const clap_input_events_t* l, std::uint32_t index) { return &of (l).events[index].header; } };

    // Recovers the EventList from the ctx pointer set in `list`.
    static const EventList& of (const clap_input_events_t* l) { return *static_cast<const EventList*> (l->ctx); }
};

// A stream over bytes that moves at most a few hundred of them per call, so
// the plug-in has to go on until all have passed.
struct ByteStreams
{
    // A 1000-byte state takes four writes of 333, 333, 333 and 1 bytes.
    static constexpr std::size_t kMostPerCall = 333;

    std::vector<char> bytes;
    std::size_t readPosition = 0;

    // Accepts at most kMostPerCall of the offered bytes and returns the count, so the plug-in must
    // loop on the return value.
    clap_ostream_t output{ this,
                           [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                           {
                               auto& self = *static_cast<ByteStreams*> (s->ctx);
                               const auto count = std::min<std::uint64_t> (size, kMostPerCall);
                               self.bytes.insert (self.bytes.end(), static_cast<const char*> (data),
                                                  static_cast<const char*> (data) + count);
                               return (std::int64_t) count;
                           } };
    clap_istream_t input{ this,
                          [] (const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t
                          {
                              auto& self = *static_cast<ByteStreams*> (s->ctx);
                              // Never more than what remains, so 700 stored bytes read as 333,
                              // 333, 34 and then 0, the end of the stream; readPosition never
                              // passes the size, so the subtraction cannot wrap.
                              const auto count = std::min<std::uint64_t> ({ size, kMostPerCall, self.bytes.size() - self.readPosition });
                              std::copy_n (self.bytes.begin() + (std::ptrdiff_t) self.readPosition, count, static_cast<char*> (data));
                              self.readPosition += count;
                              return (std::int64_t) count;
                          } };
};

// One instance, with the thread that makes it as the main thread.
class HostedClap
{
public:
    // Whether the host offers the plug-in timers, as a full host does, or
    // nothing of the kind, as a host that only reads a plug-in's type.
    enum class Timers
    {
        offered,
        withheld
    };

    // plugin stays null if there is no factory or creation fails, and an instance whose init fails
    // is destroyed before it is cleared.
    explicit HostedClap (Timers timers = Timers::offered) : offersTimers (timers == Timers::offered)
    {
        const auto* factory = bundle().factory;
        if (factory != nullptr)
            plugin = factory->create_plugin (factory, &host, "audio.vantor.vantor");
        if (plugin != nullptr && !plugin->init (plugin))
        {
            plugin->destroy (plugin);
            plugin = nullptr;
        }
    }
    ~HostedClap()
    {
        if (plugin == nullptr)
            return;
        // CLAP requires an instance to be deactivated before it is destroyed.
        if (active)
            deactivate();
        plugin->destroy (plugin);
    }
    HostedClap (const HostedClap&) = delete;
    HostedClap& operator= (const HostedClap&) = delete;

    template <typename Extension> const Extension& extension (const char* id) const
    {
        const auto* found = static_cast<const Extension*> (plugin->get_extension (plugin, id));
        if (found == nullptr)
            throw std::runtime_error (std::string ("no extension ") + id);
        return *found;
    }

    bool activate (double sampleRate, std::uint32_t maxFrames)
    {
        // Asks for a minimum block of 1 frame and maxFrames at most.
        active = plugin->activate (plugin, sampleRate, 1, maxFrames);
        return active;
    }
    void deactivate()
    {
        plugin->deactivate (plugin);
        active = false;
    }

    // One block, in the buffers given (stereo in and out, separate), on the calling thread.
    clap_process_status process (float* const* in, float* const* out, std::uint32_t frames, const EventList& events,
                                 const clap_event_transport_t* transport = nullptr)
    {
        // Reports this thread as the audio thread through thread check for the block's duration
        // only.
        const AudioThread onIt (*this);
        clap_audio_buffer_t inputs{ const_cast<float**> (in), nullptr, 2, 0, 0 };
        clap_audio_buffer_t outputs{ const_cast<float**> (out), nullptr, 2, 0, 0 };
        static const clap_output_events_t noOutput{ nullptr,
                                                    [] (const clap_output_events_t*, const clap_event_header_t*) { return false; } };
        // A steady time of -1 means unknown; there is one stereo port each way, and any output
        // event is refused.
        const clap_process_t block{ -1, frames, transport, &inputs, &outputs, 1, 1, events.input(), &noOutput };
        return plugin->process (plugin, &block);
    }

    double value (clap_id id) const
    {
        double v = 0.0;
        if (!extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).get_value (plugin, id, &v))
            throw std::runtime_error ("no value for parameter " + std::to_string (id));
        return v;
    }

    // Collects everything the plug-in writes through the 333-byte-limited stream.
    std::vector<char> saveState() const
    {
        ByteStreams streams;
        if (!extension<clap_plugin_state_t> (CLAP_EXT_STATE).save (plugin, &streams.output))
            throw std::runtime_error ("the state was not saved");
        return streams.bytes;
    }
    bool loadState (const std::vector<char>& bytes) const
    {
        // Copies the bytes in with readPosition at 0, so each load reads from the start.
        ByteStreams streams{ bytes };
        return extension<clap_plugin_state_t> (CLAP_EXT_STATE).load (plugin, &streams.input);
    }

    // What the plug-in sent the host in a flush off a block, in order.
    struct SentEvent
    {
        std::uint16_t type;
        clap_id id;
        double value; // of a value event; 0 for a gesture's ends
        bool operator== (const SentEvent& other) const { return type == other.type && id == other.id && value == other.value; }
    };
    // Sends an empty input list and records only value and gesture events; others are accepted but
    // dropped, since the callback always returns true.
    std::vector<SentEvent> flush() const
    {
        std::vector<SentEvent> sent;
        const clap_output_events_t out{
            &sent,
            [] (const clap_output_events_t* list, const clap_event_header_t* event)
            {
                auto& into = *static_cast<std::vector<SentEvent>*> (list->ctx);
                if (event->type == CLAP_EVENT_PARAM_VALUE)
                {
                    const auto& value = *reinterpret_cast<const clap_event_param_value_t*> (event);
                    into.push_back ({ event->type, value.param_id, value.value });
                }
                else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                    into.push_back ({ event->type, reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id, 0.0 });
                return true;
            }
        };
        const EventList none;
        extension<clap_plugin_params_t> (CLAP_EXT_PARAMS).flush (plugin, none.input(), &out);
        return sent;
    }

    // Runs the timers the plug-in registered, as the host's main loop does.
    void runTimers() const
    {
        // Throws if the plug-in has no timer-support extension, even when no timer is registered.
        const auto& timers = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        for (const auto id : timerIds)
            timers.on_timer (plugin, id);
    }

    const clap_plugin_t* plugin = nullptr;
    // Filled and emptied by the host's register and unregister timer callbacks.
    std::vector<clap_id> timerIds;
    std::atomic<int> flushRequests{ 0 };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    std::atomic<int> valueRescans{ 0 };
    std::atomic<int> callbackRequests{ 0 }; // served by calling the plug-in's on_main_thread
    std::atomic<int> tailChanges{ 0 };

private:
    // Marks the calling thread as the audio thread while it runs a block.
    struct AudioThread
    {
        explicit AudioThread (HostedClap& h) : hosted (h) { hosted.audioThread.store (std::this_thread::get_id()); }
        ~AudioThread() { hosted.audioThread.store ({}); }
        HostedClap& hosted;
    };

    static HostedClap& of (const clap_host_t* h) { return *static_cast<HostedClap*> (h->host_data); }

    const bool offersTimers;
    // Taken at construction, so the building thread is the one is_main_thread accepts.
    const std::thread::id mainThread = std::this_thread::get_id();
    // A default id matches no running thread, so is_audio_thread is false outside process().
    std::atomic<std::thread::id> audioThread{};
    bool active = false;

    const clap_host_thread_check_t threadCheck{
        [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).audioThread.load(); },
    };
    const clap_host_params_t params{
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            // Only rescans that include new values are counted.
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                ++of (h).valueRescans;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++of (h).flushRequests; },
    };
    const clap_host_gui_t gui{
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, std::uint32_t width, std::uint32_t height)
        {
            // Records the request and approves it; the shown code never changes the window itself.
            of (h).resizeRequests.emplace_back (width, height);
            return true;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {},
    };
    const clap_host_timer_support_t timers{
        [] (const clap_host_t* h, std::uint32_t, clap_id* id)
        {
            auto& ids = of (h).timerIds;
            *id = ids.empty() ? 1 : ids.back() + 1;
            ids.push_back (*id);
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto& ids = of (h).timerIds;
            const auto found = std::find (ids.begin(), ids.end(), id);
            if (found == ids.end())
                return false;
            ids.erase (found);
            return true;
        },
    };
    // Counts each tail-changed notice from the plug-in.
    const clap_host_tail_t tail{ [] (const clap_host_t* h) { ++of (h).tailChanges; } };
    const clap_host_t host{ CLAP_VERSION_INIT,
                            this,
                            "vantor-tests",
                            "Vantor Audio",
                            "https://vantor.audio",
                            "1",
                            [] (const clap_host_t* h, const char* id) -> const void*
                            {
                                if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
                                    return &of (h).threadCheck;
                                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                                    return &of (h).params;
                                if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
                                    return &of (h).tail;
                                if (std::strcmp (id, CLAP_EXT_GUI) == 0)
                                    return &of (h).gui;
                                // With timers withheld the plug-in sees no timer support at all;
                                // each other supported extension is a member of this object.
                                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
                                    return of (h).offersTimers ? &of (h).timers : nullptr;
                                return nullptr;
                            },
                            [] (const clap_host_t*) {},
                            [] (const clap_host_t*) {},
                            [] (const clap_host_t* h) { ++of (h).callbackRequests; } };
};
} // namespace vt::test
