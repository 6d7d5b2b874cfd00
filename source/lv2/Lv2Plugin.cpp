#include "Lv2Plugin.h"

#include "BoundedFile.h"
#include "StateDocument.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <unistd.h>

namespace vt::lv2
{
namespace
{
// A kept tape's file: a state document holding the keep-tape option and the
// tape alone, named after its content, so a tape saved unchanged is the same
// file again and the host's state keeps one copy of it.
constexpr const char* kTapeFilePrefix = "vantor-tape-";
constexpr const char* kTapeFileSuffix = ".state";
// The longest tape file read back: a full tape at 768 kHz, as vantor-render's --state takes.
constexpr juce::int64 kMaxTapeFileBytes = juce::int64 (160) << 20;

// FNV-1a over the bytes: a name that changes with the content.
juce::String contentName (const juce::MemoryBlock& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ (std::uint8_t) bytes[i]) * 1099511628211ull;
    return kTapeFilePrefix + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + kTapeFileSuffix;
}

template <typename Feature> const Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    // lv2file 0.95 hands over features whose URI is null.
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if ((*feature)->URI != nullptr && std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<const Feature*> ((*feature)->data);
    return nullptr;
}

// A path the host's state functions made, freed as the host asks.
void freePath (const LV2_Feature* const* features, char* path)
{
    if (const auto* free = findFeature<LV2_State_Free_Path> (features, LV2_STATE__freePath))
        free->free_path (free->handle, path);
    else
        std::free (path);
}
} // namespace

Plugin::Urids::Urids (const LV2_URID_Map& map)
{
    const auto id = [&map] (const char* uri) { return map.map (map.handle, uri); };
    atomBool = id (LV2_ATOM__Bool);
    atomChunk = id (LV2_ATOM__Chunk);
    atomFloat = id (LV2_ATOM__Float);
    atomDouble = id (LV2_ATOM__Double);
    atomInt = id (LV2_ATOM__Int);
    atomLong = id (LV2_ATOM__Long);
    atomPath = id (LV2_ATOM__Path);
    atomString = id (LV2_ATOM__String);
    atomUrid = id (LV2_ATOM__URID);
    atomSequence = id (LV2_ATOM__Sequence);
    midiEvent = id (LV2_MIDI__MidiEvent);
    timePosition = id (LV2_TIME__Position);
    timeFrame = id (LV2_TIME__frame);
    timeSpeed = id (LV2_TIME__speed);
    timeBeatsPerMinute = id (LV2_TIME__beatsPerMinute);
    patchSet = id (LV2_PATCH__Set);
    patchGet = id (LV2_PATCH__Get);
    patchProperty = id (LV2_PATCH__property);
    patchValue = id (LV2_PATCH__value);
    tapeFile = id (kTapeFileProperty);
    keepTape = id (kKeepTapeProperty);
    stateDocument = id (kStateKey);
    stateTape = id (kTapeKey);
    juceState = id (kJuceStateKey);
}

Plugin::Plugin (double rate, const LV2_URID_Map& map, const LV2_Worker_Schedule* workerToUse, const InlineDisplayHost* inlineDisplayHost)
    : sampleRate (rate), urids (map), worker (workerToUse), inlineDisplay (inlineDisplayHost, rate)
{
    lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
    for (std::size_t control = 0; control < kNumControls; ++control)
        portValuesTaken[control] = store.plainValue (control);
}

void Plugin::connect (std::uint32_t port, void* data) noexcept
{
    switch (port)
    {
        case audioInLeft:
        case audioInRight:
            audioIn[port - audioInLeft] = static_cast<const float*> (data);
            break;
        case audioOutLeft:
        case audioOutRight:
            audioOut[port - audioOutLeft] = static_cast<float*> (data);
            break;
        case midiIn:
            midiPort = static_cast<const LV2_Atom_Sequence*> (data);
            break;
        case controlIn:
            controlPort = static_cast<const LV2_Atom_Sequence*> (data);
            break;
        case notifyOut:
            notifyPort = static_cast<LV2_Atom_Sequence*> (data);
            break;
        case freeWheeling:
            freeWheelingPort = static_cast<const float*> (data);
            break;
        case enabled:
            enabledPort = static_cast<const float*> (data);
            break;
        case kSeedPort:
            seedPort = static_cast<const float*> (data);
            break;
        default:
            if (port < kSeedPort)
                controlPorts[port - firstControlPort] = static_cast<const float*> (data);
            break;
    }
}

void Plugin::activate()
{
    // Prepared at the instance's rate, which keeps the engine and its tape
    // after the first time. As a transport start: the session forgets where
    // the host was, so the next playing block starts the tape afresh when
    // Restart on play is on; otherwise the tape plays on, as a host
    // activating again for an export expects.
    const std::scoped_lock oneAtATime (offAudioThread);
    takeControlPorts();
    Session::BlockInput input;
    readControls (store, input);
    session.prepare (sampleRate, freeWheelingPort != nullptr && *freeWheelingPort > 0.5f, input);
    transport = {};
    seedMovedSinceActivation = false;
    blocksSinceActivation = 0;
}

void Plugin::takeControlPorts() noexcept
{
    for (std::size_t control = 0; control < kNumControls; ++control)
    {
        if (controlPorts[control] == nullptr)
            continue;
        // A value that is not a finite number keeps the last one, as the session does.
        const auto value = *controlPorts[control];
        if (std::isfinite (value) && value != portValuesTaken[control])
        {
            portValuesTaken[control] = value;
            store.setPlainValue (control, value);
        }
    }
    if (seedPort != nullptr && std::isfinite (*seedPort) && *seedPort != seedTaken)
    {
        seedTaken = *seedPort;
        if (seedTaken >= 1.0f)
        {
            session.setSeed ((std::uint32_t) std::lround (std::min (seedTaken, kLargestSeedOnAPort)));
            seedMovedSinceActivation = true;
        }
    }
}

void Plugin::takeMidi (Session::MidiActions& midi) const noexcept
{
    if (midiPort == nullptr)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (midiPort, event)
    {
        if (event->body.type != urids.midiEvent || event->body.size < 3)
            continue;
        const auto* bytes = static_cast<const std::uint8_t*> (LV2_ATOM_BODY_CONST (&event->body));
        const auto kind = bytes[0] & 0xf0;
        if (kind == LV2_MIDI_MSG_NOTE_ON && bytes[2] > 0)
            midi.noteOn (bytes[1]);
        else if (kind == LV2_MIDI_MSG_CONTROLLER)
            midi.controller (bytes[1], bytes[2]);
    }
}

void Plugin::takeControlEvents() noexcept
{
    if (controlPort == nullptr)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (controlPort, event)
    {
        if (!lv2_atom_forge_is_object_type (&forge, event->body.type))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype == urids.timePosition)
        {
            const LV2_Atom *frame = nullptr, *speed = nullptr, *bpm = nullptr;
            lv2_atom_object_get (object, urids.timeFrame, &frame, urids.timeSpeed, &speed, urids.timeBeatsPerMinute, &bpm, 0);
            transport.known = true;
            if (speed != nullptr && speed->type == urids.atomFloat)
                transport.speed = reinterpret_cast<const LV2_Atom_Float*> (speed)->body;
            // Where the block started, had the transport gone on as the position says.
            if (frame != nullptr && frame->type == urids.atomLong)
                transport.frame =
                    (double) reinterpret_cast<const LV2_Atom_Long*> (frame)->body - (double) event->time.frames * transport.speed;
            if (bpm != nullptr && bpm->type == urids.atomFloat)
                transport.bpm = reinterpret_cast<const LV2_Atom_Float*> (bpm)->body;
        }
        else if (object->body.otype == urids.patchSet)
        {
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, urids.patchProperty, &property, urids.patchValue, &value, 0);
            if (property != nullptr && property->type == urids.atomUrid && value != nullptr)
                takeProperty (reinterpret_cast<const LV2_Atom_URID*> (property)->body, *value);
        }
        else if (object->body.otype == urids.patchGet)
            propertiesAsked = true;
    }
}

void Plugin::takeProperty (LV2_URID property, const LV2_Atom& value) noexcept
{
    if (property == urids.tapeFile && value.type == urids.atomPath && value.size > 1 && value.size <= tapeFilePath.size() &&
        static_cast<const char*> (LV2_ATOM_BODY_CONST (&value))[value.size - 1] == 0)
    {
        // Decoding a file takes far longer than a block: the worker does it.
        // A host that offers no worker cannot have a file loaded from here;
        // the editor and vantor-render --load-tape still can.
        const auto* path = static_cast<const char*> (LV2_ATOM_BODY_CONST (&value));
        if (worker != nullptr && worker->schedule_work (worker->handle, value.size, path) == LV2_WORKER_SUCCESS)
            std::copy_n (path, value.size, tapeFilePath.data());
    }
    else if (property == urids.keepTape && value.type == urids.atomBool)
        session.setKeepsTapeWithSession (reinterpret_cast<const LV2_Atom_Bool&> (value).body != 0);
}

Session::Transport Plugin::blockTransport() const noexcept
{
    Session::Transport now;
    now.positionKnown = transport.known;
    now.playing = transport.speed != 0.0;
    if (transport.known)
        now.timeInSamples = std::llround (transport.frame);
    now.bpm = transport.bpm;
    return now;
}

void Plugin::writeProperties() noexcept
{
    const auto writeProperty = [this] (LV2_URID property, auto&& writeValue)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, urids.patchSet);
        lv2_atom_forge_key (&forge, urids.patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, urids.patchValue);
        writeValue();
        lv2_atom_forge_pop (&forge, &frame);
    };
    writeProperty (urids.keepTape, [this] { lv2_atom_forge_bool (&forge, session.keepsTapeWithSession()); });
    if (tapeFilePath[0] != 0)
        writeProperty (urids.tapeFile,
                       [this] { lv2_atom_forge_path (&forge, tapeFilePath.data(), (std::uint32_t) std::strlen (tapeFilePath.data())); });
}

void Plugin::run (std::uint32_t frames) noexcept
{
    LV2_Atom_Forge_Frame notifyFrame;
    if (notifyPort != nullptr)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (notifyPort), notifyPort->atom.size);
        lv2_atom_forge_sequence_head (&forge, &notifyFrame, 0);
    }

    takeControlPorts();
    takeControlEvents();
    Session::BlockInput input;
    readControls (store, input);
    takeMidi (input.midi);
    input.transport = blockTransport();

    if (notifyPort != nullptr)
    {
        if (std::exchange (propertiesAsked, false) | propertiesRestored.exchange (false))
            writeProperties();
        lv2_atom_forge_pop (&forge, &notifyFrame);
    }

    // Bypassed by the host, the input passes unchanged and the tape waits.
    const auto bypassed = enabledPort != nullptr && *enabledPort <= 0.5f;
    if (frames > 0 && audioOut[0] != nullptr && audioOut[1] != nullptr)
    {
        // The session works in place: the input goes into the output first,
        // unless the host gave one buffer for both.
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            if (audioIn[channel] == nullptr)
                std::fill_n (audioOut[channel], frames, 0.0f);
            else if (audioIn[channel] != audioOut[channel])
                std::copy_n (audioIn[channel], frames, audioOut[channel]);
        }
        if (!bypassed)
            processSession (frames, input);
    }
    inlineDisplay.blockRan (frames);

    if (transport.known)
        transport.frame += (double) frames * transport.speed;
}

void Plugin::processSession (std::uint32_t frames, const Session::BlockInput& input) noexcept
{
    // Nothing in the session is sized by the block, so a block of any length
    // goes through whole. The lock is only tried, never waited for: the main
    // thread holds it just while it reads the tape because no block came, and
    // a block that meets it goes out silent.
    const juce::ScopedTryLock blockRunning (blockLock);
    if (!blockRunning.isLocked())
    {
        for (auto* channel : audioOut)
            std::fill_n (channel, frames, 0.0f);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    // A seed set between activation and the first block (as hosts that set
    // ports only once they run do) counts from activation, so the tape starts
    // with that seed's draws.
    if (blocksSinceActivation++ == 0 && seedMovedSinceActivation)
        session.restart (input);
    session.process (audioOut[0], audioOut[1], (int) frames, input);
}

LV2_State_Status Plugin::save (LV2_State_Store_Function storeValue, LV2_State_Handle handle, const LV2_Feature* const* features)
{
    const std::scoped_lock oneAtATime (offAudioThread);
    auto document = session.captureState (store);
    const auto* makePath = findFeature<LV2_State_Make_Path> (features, LV2_STATE__makePath);
    const auto* mapPath = findFeature<LV2_State_Map_Path> (features, LV2_STATE__mapPath);
    // A kept tape goes into a file of its own where the host lets us make
    // one; a host that does not keeps it inside the document, as it always was.
    if (document.tape != nullptr && makePath != nullptr && mapPath != nullptr)
    {
        StateDocument tapeOnly;
        tapeOnly.keepTape = true;
        tapeOnly.tape = std::move (document.tape);
        const auto bytes = writeStateDocument (tapeOnly);
        auto* path = makePath->path (makePath->handle, contentName (bytes).toRawUTF8());
        if (path == nullptr)
            return LV2_STATE_ERR_NO_SPACE;
        const auto written = keepTapeFile (juce::File (juce::String::fromUTF8 (path)), bytes);
        auto* abstractPath = written ? mapPath->abstract_path (mapPath->handle, path) : nullptr;
        freePath (features, path);
        if (abstractPath == nullptr)
            return LV2_STATE_ERR_NO_SPACE;
        storeValue (handle, urids.stateTape, abstractPath, std::strlen (abstractPath) + 1, urids.atomPath,
                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        freePath (features, abstractPath);
    }
    const auto bytes = writeStateDocument (document);
    storeValue (handle, urids.stateDocument, bytes.getData(), bytes.getSize(), urids.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    return LV2_STATE_SUCCESS;
}

bool Plugin::keepTapeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // The same name holds the same bytes: a file there already is this tape.
    // A host that makes a new folder for every save (Ardour) gets a link to
    // the last save's file while the tape is unchanged, not another copy.
    const auto size = (juce::int64) bytes.getSize();
    auto kept = file.existsAsFile() && file.getSize() == size;
    if (!kept && lastTapeFile.getFileName() == file.getFileName() && lastTapeFile.getSize() == size)
        kept = ::link (lastTapeFile.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (!kept)
    {
        juce::TemporaryFile temporary (file);
        kept = temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) && temporary.overwriteTargetFileWithTemporary();
    }
    if (kept)
        lastTapeFile = file;
    return kept;
}

std::optional<StateDocument> Plugin::retrieveDocument (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                                       const LV2_Feature* const* features) const
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    // The JUCE-built LV2's text: the document's bytes, the tape inside.
    if (const auto* text = static_cast<const char*> (retrieve (handle, urids.juceState, &size, &type, &flags));
        text != nullptr && type == urids.atomString)
    {
        juce::MemoryBlock bytes;
        if (!bytes.fromBase64Encoding (juce::String::fromUTF8 (text, (int) std::strlen (text))))
            return std::nullopt;
        return readStateDocument (bytes.getData(), bytes.getSize());
    }

    const auto* bytes = retrieve (handle, urids.stateDocument, &size, &type, &flags);
    if (bytes == nullptr || type != urids.atomChunk)
        return std::nullopt;
    auto document = readStateDocument (bytes, size);
    if (!document || !document->keepTape)
        return document;

    const auto* abstractPath = static_cast<const char*> (retrieve (handle, urids.stateTape, &size, &type, &flags));
    const auto* mapPath = findFeature<LV2_State_Map_Path> (features, LV2_STATE__mapPath);
    if (abstractPath == nullptr || type != urids.atomPath || mapPath == nullptr)
        return document;
    auto* path = mapPath->absolute_path (mapPath->handle, abstractPath);
    if (path == nullptr)
        return document;
    // A missing or damaged tape file leaves the settings restored over a silent, new tape.
    const auto tapeFile = readBoundedFile (juce::File (juce::String::fromUTF8 (path)), kMaxTapeFileBytes);
    freePath (features, path);
    if (tapeFile.ok())
        if (auto tapeOnly = readStateDocument (tapeFile.bytes.getData(), tapeFile.bytes.getSize()); tapeOnly && tapeOnly->tape != nullptr)
            document->tape = std::move (tapeOnly->tape);
    return document;
}

LV2_State_Status Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, const LV2_Feature* const* features)
{
    const std::scoped_lock oneAtATime (offAudioThread);
    auto document = retrieveDocument (retrieve, handle, features);
    // A preset holds port values alone, which the host sets itself.
    if (!document)
        return LV2_STATE_SUCCESS;
    session.restoreState (std::move (*document), store);
    // The restored values hold until a port moves from where it is now.
    for (std::size_t control = 0; control < kNumControls; ++control)
        if (controlPorts[control] != nullptr)
            portValuesTaken[control] = *controlPorts[control];
    if (seedPort != nullptr)
        seedTaken = *seedPort;
    propertiesRestored.store (true);
    return LV2_STATE_SUCCESS;
}

LV2_Worker_Status Plugin::work (LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, std::uint32_t size, const void* data)
{
    const auto* path = static_cast<const char*> (data);
    if (size == 0 || path[size - 1] != 0)
        return LV2_WORKER_ERR_UNKNOWN;
    // What went wrong with a file has nowhere to go in a generic host; the tape stays as it was.
    const std::scoped_lock oneAtATime (offAudioThread);
    return session.loadTapeFromFile (juce::File (juce::String::fromUTF8 (path))).isEmpty() ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_UNKNOWN;
}

// A state that does not fit into memory is not saved or restored, and nothing is thrown into the host.
const LV2_State_Interface Plugin::stateInterface{
    [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const* features)
    {
        try
        {
            return of (instance).save (store, handle, features);
        }
        catch (const std::bad_alloc&)
        {
            return LV2_STATE_ERR_UNKNOWN;
        }
    },
    [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t,
        const LV2_Feature* const* features)
    {
        try
        {
            return of (instance).restore (retrieve, handle, features);
        }
        catch (const std::bad_alloc&)
        {
            return LV2_STATE_ERR_UNKNOWN;
        }
    },
};

const LV2_Worker_Interface Plugin::workerInterface{
    [] (LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
    {
        try
        {
            return of (instance).work (respond, handle, size, data);
        }
        catch (const std::bad_alloc&)
        {
            return LV2_WORKER_ERR_NO_SPACE;
        }
    },
    // The loaded tape reaches the audio thread through the session's own hand-over.
    [] (LV2_Handle, std::uint32_t, const void*) { return LV2_WORKER_SUCCESS; },
    nullptr,
};

// Rendered on the host's GUI thread; a picture that does not fit into memory is none.
const InlineDisplayInterface Plugin::inlineDisplayInterface{
    [] (LV2_Handle instance, std::uint32_t width, std::uint32_t maxHeight) -> InlineDisplayImage*
    {
        try
        {
            return of (instance).inlineDisplay.render (of (instance).session, width, maxHeight);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    },
};

const void* Plugin::extensionData (const char* uri) noexcept
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    if (std::strcmp (uri, LV2_WORKER__interface) == 0)
        return &workerInterface;
    if (std::strcmp (uri, kInlineDisplayInterface) == 0)
        return &inlineDisplayInterface;
    return nullptr;
}

const LV2_Descriptor Plugin::descriptor{
    kPluginUri,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = findFeature<LV2_URID_Map> (features, LV2_URID__map);
        if (map == nullptr)
            return nullptr;
        try
        {
            return new Plugin (rate, *map, findFeature<LV2_Worker_Schedule> (features, LV2_WORKER__schedule),
                               findFeature<InlineDisplayHost> (features, kInlineDisplayQueueDraw));
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    },
    [] (LV2_Handle instance, std::uint32_t port, void* data) { of (instance).connect (port, data); },
    [] (LV2_Handle instance)
    {
        try
        {
            of (instance).activate();
        }
        catch (const std::bad_alloc&)
        {
            // The session stays prepared as it was when made.
        }
    },
    [] (LV2_Handle instance, std::uint32_t frames) { of (instance).run (frames); },
    // Nothing to free: the session keeps its tape for the next activation.
    [] (LV2_Handle) {},
    [] (LV2_Handle instance) { delete &of (instance); },
    [] (const char* uri) { return extensionData (uri); },
};
} // namespace vt::lv2
