#pragma once

#include "Parameters.h"

#include <cstdint>

// What the LV2 plug-in shows a host, shared by the shell and the tool that
// writes its Turtle (tools/write-lv2-bundle.cpp), so the two cannot disagree:
// the URI, the ports in index order and the URIs of its properties and state.
namespace vt::lv2
{
// The URI the JUCE-built LV2 had, so sessions and presets saved with it find
// this one.
inline constexpr const char* kPluginUri = "https://vantor.audio/plugins/vantor";
// The editor as the plug-in's UI.
inline constexpr const char* kUiUri = "https://vantor.audio/plugins/vantor#ui";

// The ports up to the controls keep the indices the JUCE-built LV2 gave its
// ports of the same kinds: Ardour restores a session's control values by port
// index, so a session saved with that LV2 sets the host's switches (free
// wheeling, enabled) and no control of the table. Audio keeps its symbols
// too, so saved connections hold. Then a control port per control in the
// table's order, and the seed's port.
enum Port : std::uint32_t
{
    audioInLeft,
    audioInRight,
    audioOutLeft,
    audioOutRight,
    // The host's transport (time:Position) and property messages. Apart from
    // the MIDI: a host that sends MIDI to a port sends its transport there too
    // rarely (Ardour sends none to such a port on an audio track).
    controlIn,
    // Answers to property requests and the properties a state restored.
    notifyOut,
    // Notes and controllers alone.
    midiIn,
    // The host renders faster than real time (an export), so the session is
    // prepared as for a render at the next activation.
    freeWheeling,
    // The host's bypass: while off, the input passes unchanged.
    enabled,
    firstControlPort
};

// The seed as a port, so hosts that set nothing but ports (ffmpeg, lv2file,
// GStreamer) can repeat a render: a whole number that a port's float holds
// exactly. At 0, where it starts, the instance keeps its own seed (or a
// restored state's, which may be larger); a value above sets the seed.
inline constexpr std::uint32_t kSeedPort = firstControlPort + (std::uint32_t) kNumControls;
inline constexpr float kLargestSeedOnAPort = 16777215.0f;

inline constexpr std::uint32_t kNumPorts = kSeedPort + 1;

constexpr std::uint32_t portOf (std::size_t control) noexcept
{
    return firstControlPort + (std::uint32_t) control;
}

// The properties a generic host UI shows besides the control ports: a file
// to load onto the tape and whether a saved session keeps the tape.
inline constexpr const char* kTapeFileProperty = "https://vantor.audio/plugins/vantor#tapeFile";
inline constexpr const char* kKeepTapeProperty = "https://vantor.audio/plugins/vantor#keepTape";

// The keys of a saved state: the state document (parameters, seed, the
// keep-tape option) and, when kept, the file holding the tape.
inline constexpr const char* kStateKey = "https://vantor.audio/plugins/vantor#state";
inline constexpr const char* kTapeKey = "https://vantor.audio/plugins/vantor#tape";
// Where the JUCE-built LV2 kept the whole document: its bytes as JUCE's
// base64 text (MemoryBlock::toBase64Encoding), the tape inside.
inline constexpr const char* kJuceStateKey = "https://vantor.audio/plugins/vantor:StateString";

// Heal and Clear Loop: a press each time they go on, which hosts show as buttons.
constexpr bool isTrigger (std::size_t control) noexcept
{
    return control == controlIndexOf (SessionSwitch::heal) || control == controlIndexOf (SessionSwitch::clearLoop);
}
} // namespace vt::lv2
