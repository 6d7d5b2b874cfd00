#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The one place a parameter is declared. The host's parameter layout, the audio
// thread's once-per-block snapshot, the editor's controls and vantor-render's
// parameter list are all built from this table; a signal stage reads the values
// it owns from the snapshot by name.
namespace vt
{
// Every host-visible parameter, in host order (the order of the table below).
enum class Param
{
    mix,
    loopTime,
    loopSync,
    loopDiv,
    feedback,
    freeze,
    drive,
    wow,
    flutter,
    hiss,
    tone,
    disDepth,
    disRate,
    revMix,
    revSize,
    revDecay,
    revDamp,
    outGain,
    count
};

inline constexpr auto kNumParameters = static_cast<std::size_t> (Param::count);

constexpr std::size_t indexOf (Param param) noexcept
{
    return static_cast<std::size_t> (param);
}

enum class ParameterKind
{
    continuous, // a float over a range, snapped to its interval
    toggle,     // off or on, read as 0 or 1
    choice      // one of its items, read as the item's index
};

// The editor's sections, top to bottom.
enum class EditorSection
{
    loop,
    tape,
    disintegration,
    space,
    master
};

struct ParameterInfo
{
    Param param;
    const char* id;
    const char* name;
    ParameterKind kind;
    float start, end, interval, skew; // a toggle spans 0 to 1, a choice 0 to its last item
    float defaultValue;               // in the parameter's own units; a choice's item index
    const char* unit;                 // of the plain value, for people reading a list of parameters; hosts get no unit label
    EditorSection section;
    const char* caption;                  // the editor's label for its control
    const char* tooltip;                  // what the control does to the sound; the editor adds the range and unit
    const char* const* choices = nullptr; // a choice's item texts
    int numChoices = 0;
};

// The loop division's items and the beats each stands for; a bar counts as four
// beats whatever the host's time signature.
inline constexpr std::array<const char*, 6> kLoopDivisionNames{ "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" };
inline constexpr std::array<int, 6> kBeatsPerLoopDivision{ 1, 2, 4, 8, 16, 32 };

inline constexpr std::array<ParameterInfo, kNumParameters> kParameterTable{ {
    { Param::mix, "mix", "Mix", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "", EditorSection::loop, "Mix",
      "How much of the tape loop and its space you hear against the dry input: 0 dry only, 1 loop only" },
    { Param::loopTime, "loopTime", "Loop Time", ParameterKind::continuous, 50.0f, 16000.0f, 1.0f, 0.35f, 2000.0f, "ms", EditorSection::loop,
      "Loop", "Length of the tape loop in milliseconds, while Sync is off" },
    { Param::loopSync, "loopSync", "Loop Sync", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", EditorSection::loop, "Sync",
      "Lock the loop's length to the host's tempo, in the beats the division box sets" },
    { Param::loopDiv, "loopDiv", "Division", ParameterKind::choice, 0.0f, 5.0f, 1.0f, 1.0f, 2.0f, "", EditorSection::loop, "Division",
      "Length of the loop in beats of the host's tempo, while Sync is on: a quarter note up to eight bars of four beats",
      kLoopDivisionNames.data(), (int) kLoopDivisionNames.size() },
    { Param::feedback, "feedback", "Feedback", ParameterKind::continuous, 0.0f, 1.05f, 0.001f, 1.0f, 0.9f, "", EditorSection::loop,
      "Feedback",
      "How much of each pass the tape records again: 0 none, 1 the loop keeps repeating, above 1 it swells into the tape's saturation" },
    { Param::freeze, "freeze", "Freeze (hold loop)", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", EditorSection::loop, "Freeze",
      "Hold what is on the tape: the input is no longer recorded; below a feedback of 1 the held loop still fades. The sustain "
      "pedal (MIDI CC 64) holds it too while it is down" },
    { Param::drive, "drive", "Drive", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.2f, "", EditorSection::tape, "Drive",
      "How hard each pass drives the tape into warm saturation: 0 clean, 1 heavily driven" },
    { Param::wow, "wow", "Wow", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.2f, "", EditorSection::tape, "Wow",
      "Slow, seasick pitch drift of an uneven tape speed: 0 steady, 1 deep" },
    { Param::flutter, "flutter", "Flutter", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.15f, "", EditorSection::tape, "Flutter",
      "Fast pitch shimmer of a trembling tape speed: 0 steady, 1 strong" },
    { Param::hiss, "hiss", "Hiss", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.1f, "", EditorSection::tape, "Hiss",
      "Tape noise laid down on every pass, so it builds up as the loop repeats: 0 none, 1 loud" },
    { Param::tone, "tone", "Tone", ParameterKind::continuous, 500.0f, 18000.0f, 1.0f, 0.4f, 8000.0f, "Hz", EditorSection::tape, "Tone",
      "Top end of the tape in hertz: lower sounds darker and duller, and worn tape plays darker still" },
    { Param::disDepth, "disDepth", "Disintegrate", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "",
      EditorSection::disintegration, "Disintegrate",
      "How much worn places on the tape fade the sound: 0 not at all, 1 until fully worn stretches drop out" },
    { Param::disRate, "disRate", "Decay Rate", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", EditorSection::disintegration,
      "Decay Rate", "How fast the tape wears away as it plays: 0 never; Heal makes it new again" },
    { Param::revMix, "revMix", "Space Mix", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.35f, "", EditorSection::space, "Space",
      "How much of the loop you hear in its reverb space: 0 dry loop, 1 only the space" },
    { Param::revSize, "revSize", "Size", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.7f, "", EditorSection::space, "Size",
      "Size of the reverb space, from a small room at 0 to a large hall at 1" },
    { Param::revDecay, "revDecay", "Decay", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.75f, "", EditorSection::space, "Decay",
      "How long the reverb rings out: 0 short, 1 long" },
    { Param::revDamp, "revDamp", "Damp", ParameterKind::continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "", EditorSection::space, "Damp",
      "How quickly the reverb's highs die away: 0 bright, 1 dark" },
    { Param::outGain, "outGain", "Output", ParameterKind::continuous, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", EditorSection::master,
      "Output", "Level of the whole output in decibels, before its soft limiter keeps peaks in check" },
} };

constexpr const ParameterInfo& infoOf (Param param) noexcept
{
    return kParameterTable[indexOf (param)];
}

// Each row stands at its own parameter's place, so an index is all it takes to find one.
constexpr bool tableIsInParameterOrder() noexcept
{
    for (std::size_t i = 0; i < kNumParameters; ++i)
        if (indexOf (kParameterTable[i].param) != i)
            return false;
    return true;
}
static_assert (tableIsInParameterOrder(), "the parameter table must list the parameters in the order of Param");

// Switches a session plays rather than settings of a sound: appended to the
// host's list after the table's parameters, so stored states and sessions keep
// their indices. Presets neither store nor change them.
enum class SessionSwitch
{
    heal,         // off to on: the tape made new, as the editor's Heal button does
    clearLoop,    // off to on: the recording erased, as the Clear Loop button does
    restartOnPlay // while on, the engine starts afresh when the host's transport starts or jumps
};

struct SessionSwitchInfo
{
    SessionSwitch which;
    const char* id;
    const char* name;
    const char* tooltip;
};

inline constexpr std::array<SessionSwitchInfo, 3> kSessionSwitchTable{ {
    { SessionSwitch::heal, "heal", "Heal",
      "Make the tape new again: all wear is gone, the recording stays (MIDI note 36, C1, does the same)" },
    { SessionSwitch::clearLoop, "clearLoop", "Clear Loop",
      "Erase the recording, fading it out over a few milliseconds; the wear stays (MIDI note 37, C#1, does the same)" },
    { SessionSwitch::restartOnPlay, "restartOnPlay", "Restart on play",
      "Start the tape afresh (silent loop, new tape, the same random draws) whenever the host starts playing or jumps, so every "
      "playback and bounce from a point sounds the same" },
} };

constexpr const SessionSwitchInfo& infoOf (SessionSwitch which) noexcept
{
    return kSessionSwitchTable[static_cast<std::size_t> (which)];
}

// Everything a host, a preset or the renderer sets by its ID, in one index
// space: the table's parameters at their own indices, then the session
// switches, as hosts list them.
inline constexpr auto kNumControls = kNumParameters + kSessionSwitchTable.size();

constexpr std::size_t controlIndexOf (SessionSwitch which) noexcept
{
    return kNumParameters + static_cast<std::size_t> (which);
}

// The editor's section a control sits in, which hosts take as its group:
// Heal and Clear Loop are buttons of the disintegration row, Restart on play
// sits in the master row.
constexpr EditorSection sectionOf (std::size_t control) noexcept
{
    if (control < kNumParameters)
        return kParameterTable[control].section;
    return control == controlIndexOf (SessionSwitch::restartOnPlay) ? EditorSection::master : EditorSection::disintegration;
}

// A control as a host sees it: a session switch is a toggle that rests off.
struct ControlInfo
{
    std::size_t index;
    const char* id;
    const char* name;
    ParameterKind kind;
    float start, end, interval, skew;
    float defaultValue;
    const char* const* choices;
    int numChoices;
};

constexpr ControlInfo controlInfo (std::size_t index) noexcept
{
    if (index < kNumParameters)
    {
        const auto& info = kParameterTable[index];
        return { index,         info.id,   info.name,         info.kind,    info.start,     info.end,
                 info.interval, info.skew, info.defaultValue, info.choices, info.numChoices };
    }
    const auto& info = kSessionSwitchTable[index - kNumParameters];
    return { index, info.id, info.name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, nullptr, 0 };
}

constexpr std::optional<std::size_t> findControl (std::string_view id) noexcept
{
    for (std::size_t index = 0; index < kNumControls; ++index)
        if (id == controlInfo (index).id)
            return index;
    return std::nullopt;
}

// One block's parameter values: plain numbers in each parameter's own units,
// read once per block and passed down to the signal stages.
class ParameterSnapshot
{
public:
    // Every parameter at its default.
    ParameterSnapshot() noexcept
    {
        for (const auto& info : kParameterTable)
            values[indexOf (info.param)] = info.defaultValue;
    }

    float operator[] (Param param) const noexcept { return values[indexOf (param)]; }
    void set (Param param, float value) noexcept { values[indexOf (param)] = value; }

    // A switch counts as on above half way, however the host rounds it.
    bool isOn (Param param) const noexcept { return values[indexOf (param)] > 0.5f; }

private:
    std::array<float, kNumParameters> values{};
};
} // namespace vt
