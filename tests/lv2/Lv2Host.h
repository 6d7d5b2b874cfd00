/*
 * Stands up one instance of the built LV2 plug-in and drives it as a host would. A single
 * process-wide URID map serves every feature, forge and lookup, so URIDs agree between the test's
 * event buffers, saved states and instances. A lilv world loaded once supplies the plug-in
 * description; HostedLv2 instantiates it and connects its control floats and event buffers once,
 * then reconnects audio on every run. Calls go: construct, set controls, activate, fill
 * midi/control events, run, then runWork for whatever the plug-in scheduled. Saving and restoring
 * go through the plug-in's state interface, with callbacks that copy into SavedState and path
 * features that resolve against stateFolder.
 */
#pragma once

// A small LV2 host for the tests: lilv finds the built bundle (or the one
// VANTOR_LV2_BUNDLE names) and instantiates the plug-in with the features a
// plain host offers (URID map, a worker run when the test asks, state paths
// in a folder of the test's), and the test fills its ports and event buffers.

#include "Lv2Ports.h"
#include "ParameterStore.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt::test
{
// URIDs are 1-based positions in the deque: the first URI mapped gets 1, the second 2, so 0 is
// never handed out. A deque keeps existing strings in place as more are added, so pointers from
// unmap stay valid; lookup is a linear scan.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // The plug-in may map URIs from another thread, as when blocks run on one thread while the
        // host saves on another.
        const std::scoped_lock lock (mutex);
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }
    const char* unmap (LV2_URID urid)
    {
        const std::scoped_lock lock (mutex);
        // 0, or anything above the count mapped so far, unmaps to nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    // The handle is this; the captureless lambdas become plain function pointers that cast the
    // handle back. The map is a function-local static, so its address never moves.
    LV2_URID_Map mapFeature{ this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); } };
    LV2_URID_Unmap unmapFeature{ this,
                                 [] (LV2_URID_Unmap_Handle self, LV2_URID urid) { return static_cast<UridMap*> (self)->unmap (urid); } };

private:
    std::mutex mutex;
    std::deque<std::string> uris;
};

// A single map for the whole program, so a URID from EventBuffer, SavedState::find and every
// HostedLv2 means the same URI.
inline UridMap& urids()
{
    static UridMap map;
    return map;
}

// The world with the bundle loaded, once per test program.
struct Lv2World
{
    // The environment variable wins over the compiled-in path; the bundle URI is given as a
    // directory ending in a slash.
    Lv2World()
    {
        world = lilv_world_new();
        const auto* named = std::getenv ("VANTOR_LV2_BUNDLE");
        std::string path = named != nullptr ? named : VANTOR_LV2_BUNDLE;
        if (path.back() != '/')
            path += '/';
        auto* bundleUri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        auto* uri = lilv_new_uri (world, lv2::kPluginUri);
        // plugin stays nullptr if the bundle lacks the URI; tests assert on it before use.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    ~Lv2World() { lilv_world_free (world); }
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

inline Lv2World& lv2World()
{
    static Lv2World loaded;
    return loaded;
}

// An event port's buffer, written by the test before a block and cleared after it.
class EventBuffer
{
public:
    // 64-bit words keep the buffer 8-byte aligned as atoms need: 16384 bytes is 2048 words.
    EventBuffer() : words (kBytes / sizeof (std::uint64_t)) { clear(); }

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }

    // Writes a fresh, empty sequence header at the buffer's start. The frame stays open, so the
    // forge adds the size of each later event to the sequence header.
    void clear()
    {
        lv2_atom_forge_init (&forge, &urids().mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (words.data()), kBytes);
        lv2_atom_forge_sequence_head (&forge, &frame, 0);
    }
    // Ready for the plug-in to write into.
    void makeRoomForOutput()
    {
        // On an output port, size tells the plug-in how much it may write: 16384 less the 8-byte
        // header, 16376 bytes.
        sequence()->atom.type = 0;
        sequence()->atom.size = kBytes - sizeof (LV2_Atom);
    }

    // One three-byte MIDI event at the given frame of the block.
    void midi (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        const std::uint8_t bytes[] = { status, data1, data2 };
        lv2_atom_forge_frame_time (&forge, time);
        lv2_atom_forge_atom (&forge, sizeof (bytes), urids().map (LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forge, bytes, sizeof (bytes));
    }

    // A time:Position object; the test passes speed 1 for a playing transport and a frame to jump
    // to.
    void position (std::uint32_t time, std::int64_t frame, float speed, float bpm)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, time);
        lv2_atom_forge_object (&forge, &object, 0, urids().map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, urids().map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, frame);
        lv2_atom_forge_key (&forge, urids().map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, speed);
        lv2_atom_forge_key (&forge, urids().map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, bpm);
        lv2_atom_forge_pop (&forge, &object);
    }

    // A patch:Set of a property; write the value with the forge it hands the caller.
    template <typename WriteValue> void set (const char* property, WriteValue&& writeValue)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids().map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids().map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids().map (property));
        lv2_atom_forge_key (&forge, urids().map (LV2_PATCH__value));
        writeValue (forge);
        lv2_atom_forge_pop (&forge, &object);
    }

private:
    static constexpr std::size_t kBytes = 16384;
    std::vector<std::uint64_t> words;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame frame;
};

// A state as the plug-in stores it: each property's type and bytes.
struct SavedState
{
    struct Property
    {
        LV2_URID type = 0;
        std::vector<char> bytes;
    };
    std::map<LV2_URID, Property> properties;

    // Maps the key first, which adds it to the map if it was never seen; an absent property gives
    // nullptr.
    const Property* find (const char* key) const
    {
        const auto found = properties.find (urids().map (key));
        return found == properties.end() ? nullptr : &found->second;
    }
};

// One instance, its ports and buffers, and the requests it gave its worker.
class HostedLv2
{
public:
    // Features are null-terminated; the worker can be left out to test a host without one.
    // Controls start at each control's held default and are connected by address, so a write to
    // controls takes effect on the next run. A failed instantiation throws.
    explicit HostedLv2 (double rate, bool offerWorker = true, const std::vector<const LV2_Feature*>& moreFeatures = {})
    {
        std::vector<const LV2_Feature*> features{ &mapFeature, &unmapFeature };
        if (offerWorker)
            features.push_back (&workerFeature);
        features.insert (features.end(), moreFeatures.begin(), moreFeatures.end());
        features.push_back (nullptr);
        instance = lilv_plugin_instantiate (lv2World().plugin, rate, features.data());
        if (instance == nullptr)
            throw std::runtime_error ("the plug-in did not instantiate");
        for (std::size_t control = 0; control < vt::kNumControls; ++control)
        {
            controls[control] = vt::heldValue (vt::controlInfo (control), vt::controlInfo (control).defaultValue);
            lilv_instance_connect_port (instance, vt::lv2::portOf (control), &controls[control]);
        }
        lilv_instance_connect_port (instance, vt::lv2::kSeedPort, &seed);
        lilv_instance_connect_port (instance, vt::lv2::freeWheeling, &freeWheeling);
        lilv_instance_connect_port (instance, vt::lv2::enabled, &enabled);
        lilv_instance_connect_port (instance, vt::lv2::midiIn, midi.sequence());
        lilv_instance_connect_port (instance, vt::lv2::controlIn, control.sequence());
        lilv_instance_connect_port (instance, vt::lv2::notifyOut, notify.sequence());
    }
    ~HostedLv2() { lilv_instance_free (instance); }
    HostedLv2 (const HostedLv2&) = delete;
    HostedLv2& operator= (const HostedLv2&) = delete;

    // A reference, so assigning through it changes what the plug-in reads on its next run.
    float& controlValue (const char* id) { return controls[*vt::findControl (id)]; }

    void activate() { lilv_instance_activate (instance); }
    void deactivate() { lilv_instance_deactivate (instance); }

    // One block; the audio pointers may be the same for input and output.
    void run (const float* const* in, float* const* out, std::uint32_t frames)
    {
        // Audio ports are reconnected every block because the caller's pointers may change, and in
        // and out may be the same buffer.
        for (std::uint32_t channel = 0; channel < 2; ++channel)
        {
            lilv_instance_connect_port (instance, vt::lv2::audioInLeft + channel, const_cast<float*> (in[channel]));
            lilv_instance_connect_port (instance, vt::lv2::audioOutLeft + channel, out[channel]);
        }
        // notify must be made writable before each run; midi and control are cleared after it, so
        // an event reaches one block only.
        notify.makeRoomForOutput();
        lilv_instance_run (instance, frames);
        midi.clear();
        control.clear();
    }

    // What the plug-in asked its worker to do, done now, on the calling thread.
    int runWork()
    {
        const auto* interface =
            static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));
        // Requests run oldest first; the respond callback drops any response and reports success.
        // Returns how many ran, 0 if none were queued.
        int done = 0;
        for (; !workRequests.empty(); workRequests.pop_front(), ++done)
            interface->work (
                lilv_instance_get_handle (instance),
                [] (LV2_Worker_Respond_Handle, std::uint32_t, const void*) { return LV2_WORKER_SUCCESS; }, nullptr,
                (std::uint32_t) workRequests.front().size(), workRequests.front().data());
        return done;
    }

    // The state through the plug-in's interface; with a folder, the host
    // offers the paths of state files in it.
    SavedState save (const std::string& folder = {})
    {
        SavedState state;
        // Set before the call because makePath and mapPath read it while the plug-in saves.
        stateFolder = folder;
        const auto* interface = stateInterface();
        const auto features = pathFeatures (folder);
        const auto status = interface->save (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size, std::uint32_t type, std::uint32_t)
            {
                auto& properties = static_cast<SavedState*> (handle)->properties;
                const auto* bytes = static_cast<const char*> (value);
                // A key stored twice keeps the last value; the flags are ignored.
                properties[key] = { type, std::vector<char> (bytes, bytes + size) };
                return LV2_STATE_SUCCESS;
            },
            &state, 0, features.data());
        // A failed save throws rather than returning a partial state.
        if (status != LV2_STATE_SUCCESS)
            throw std::runtime_error ("the plug-in did not save its state");
        return state;
    }

    LV2_State_Status restore (const SavedState& state, const std::string& folder = {})
    {
        stateFolder = folder;
        const auto features = pathFeatures (folder);
        // The retrieve callback hands out pointers into state's own bytes, so state must outlive
        // the call; a missing key gives nullptr, which the plug-in sees as absent.
        return stateInterface()->restore (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags) -> const void*
            {
                const auto& properties = static_cast<const SavedState*> (handle)->properties;
                const auto found = properties.find (key);
                if (found == properties.end())
                    return nullptr;
                *size = found->second.bytes.size();
                *type = found->second.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return found->second.bytes.data();
            },
            const_cast<SavedState*> (&state), 0, features.data());
    }

    LilvInstance* instance = nullptr;
    std::array<float, vt::kNumControls> controls{};
    float seed = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    EventBuffer midi, control, notify;
    std::deque<std::vector<char>> workRequests;

private:
    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    // With no folder only the URID map is offered, so the plug-in sees no path features and keeps
    // the tape inside its document.
    std::vector<const LV2_Feature*> pathFeatures (const std::string& folder) const
    {
        if (folder.empty())
            return { &mapFeature, nullptr };
        return { &mapFeature, &makePathFeature, &mapPathFeature, nullptr };
    }

    std::string stateFolder;

    LV2_Worker_Schedule schedule{ this, [] (LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data)
                                  {
                                      const auto* bytes = static_cast<const char*> (data);
                                      // The bytes are copied, so the plug-in's buffer need not
                                      // outlive the call.
                                      static_cast<HostedLv2*> (self)->workRequests.emplace_back (bytes, bytes + size);
                                      return LV2_WORKER_SUCCESS;
                                  } };
    // Joins the folder and a relative name: folder "/tmp/s" and "tape.wav" give "/tmp/s/tape.wav".
    // The string comes from strdup, so the plug-in owns it and frees it with free.
    LV2_State_Make_Path makePath{ this, [] (LV2_State_Make_Path_Handle self, const char* path)
                                  { return strdup ((static_cast<HostedLv2*> (self)->stateFolder + "/" + path).c_str()); } };
    LV2_State_Map_Path mapPath{
        this,
        [] (LV2_State_Map_Path_Handle self, const char* absolute)
        {
            // A path under "folder/" is stored relative to it: "/tmp/s/tape.wav" becomes
            // "tape.wav". Any other path is kept absolute; the second function joins the other
            // way.
            const auto prefix = static_cast<HostedLv2*> (self)->stateFolder + "/";
            const std::string path (absolute);
            return strdup (path.rfind (prefix, 0) == 0 ? path.substr (prefix.size()).c_str() : absolute);
        },
        [] (LV2_State_Map_Path_Handle self, const char* abstract)
        { return strdup ((static_cast<HostedLv2*> (self)->stateFolder + "/" + abstract).c_str()); },
    };
    // These point at the static map and at members of this object; HostedLv2 cannot be copied, so
    // those addresses hold for its lifetime.
    LV2_Feature mapFeature{ LV2_URID__map, &urids().mapFeature };
    LV2_Feature unmapFeature{ LV2_URID__unmap, &urids().unmapFeature };
    LV2_Feature workerFeature{ LV2_WORKER__schedule, &schedule };
    LV2_Feature makePathFeature{ LV2_STATE__makePath, &makePath };
    LV2_Feature mapPathFeature{ LV2_STATE__mapPath, &mapPath };
};
} // namespace vt::test
