#pragma once

#include "BoundedFile.h"
#include "ParameterStore.h"
#include "PresetFile.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace vt
{
struct PresetEntry
{
    juce::String name;     // what the menu shows and `vantor-render --preset` takes
    juce::String category; // a factory preset's category; "User" for user presets
    bool isFactory = true;
    bool readable = true; // false: a broken or foreign file, listed as unreadable, never loaded
    juce::File file;      // user presets only
};

enum class SaveOutcome
{
    saved,
    nameExists,
    failed
};

inline constexpr const char* kUserCategory = "User";

// The folder user presets are saved in: $XDG_DATA_HOME/Vantor/Presets.
juce::File userPresetFolder();

// Sets every parameter to its value as the user's change, so a host
// recording automation takes it; "mix" and "outGain" stay as they are when
// keepMixAndOutputLevel.
void setParameters (ParameterStore& parameters, const PresetValues& values, bool keepMixAndOutputLevel);

// The factory presets and the user's preset files, and which of them the
// parameters were last set from. Message thread only, but for
// findCurrentFromParameters. It sets and reads the parameters' values and
// compares them only when asked, so nothing of it runs on the audio thread.
//
// The user folder is read when first needed: by the list, a preset command, or
// the name of the preset a restored state matched when no factory preset
// matched it. A host making or restoring a processor, and so scanning
// plug-ins, never waits on the user's files. So every question that may need
// the folder may read it, and none of them is const.
class PresetManager
{
public:
    // The user folder is the one of the environment at construction.
    explicit PresetManager (ParameterStore& parameters);

    // Factory presets grouped by category in a fixed order, then user presets by
    // name (unreadable ones included).
    const std::vector<PresetEntry>& entries();
    // Reads the user folder afresh.
    void rescanUserPresets();

    // Sets every parameter (except "mix" and "outGain" when keepMixAndOutputLevel()).
    bool load (size_t entryIndex);
    // -1 previous, +1 next over the readable entries, wrapping at both ends.
    bool loadNeighbour (int step);

    std::optional<size_t> currentIndex();
    juce::String currentName(); // empty when none
    // A parameter differs from the current preset's values.
    bool isModified();
    // After a state is loaded: the current preset becomes the first whose values
    // the parameters equal, or none. A factory preset is found without the user
    // folder; the user presets are looked through for the values of that moment
    // once the folder is read. At once on the message thread; from another
    // thread (a host may restore a state from one) only noted, and matched by the
    // next matchRestoredState() on the message thread. Nothing is posted to the
    // message thread, as a host may delete the plug-in while it would be handled.
    void findCurrentFromParameters();
    // Message thread: matches a state restored on another thread since the last call.
    void matchRestoredState();

    // The current values as a user preset.
    SaveOutcome save (const juce::String& name, bool replaceExisting);
    bool rename (size_t entryIndex, const juce::String& newName); // user presets only
    bool remove (size_t entryIndex);                              // user presets only

    // Stored with vt::UserSettings, read again whenever its file changed so
    // every instance follows a change made in another.
    bool keepMixAndOutputLevel();
    void setKeepMixAndOutputLevel (bool keep);

    // entries() or the current preset changed; called on the message thread.
    std::function<void()> onListChanged;
    // The current preset was set (by a load, a restored state's match or a
    // rescan), whether or not the list changed; called on the message thread.
    // For the host's shell, while onListChanged is the editor's.
    std::function<void()> onCurrentChanged;

    // The entry `vantor-render --preset` means by a name: a factory preset first,
    // then a user preset; unreadable ones are never found.
    std::optional<size_t> findByName (const juce::String& name);
    // An entry's values, in the parameters' own units; none for an unreadable file.
    std::optional<PresetValues> valuesOf (size_t entryIndex);

private:
    // Every parameter's normalised value, as the host sees it.
    using NormalisedValues = std::array<float, kNumParameters>;

    void listFactoryPresets();
    void listUserPresetsOnce();
    void listUserPresets();
    void matchParameters();
    std::optional<size_t> firstMatch (const NormalisedValues& parameterValues, bool keepMixAndOutput) const;
    NormalisedValues normalisedParameters() const;
    PresetValues currentValues() const;
    bool equals (const NormalisedValues& parameterValues, const PresetValues& values, bool keepMixAndOutput) const;
    void setCurrent (std::optional<size_t> index);
    void notifyListChanged();
    juce::File fileForName (const juce::String& name) const;

    ParameterStore& parameters;
    const juce::File userFolder;

    // Completed by the first question that needs the user folder.
    bool userPresetsListed = false;
    std::vector<PresetEntry> presetEntries;
    std::vector<std::optional<PresetValues>> entryValues; // alongside presetEntries; none for an unreadable file

    // Which preset was loaded, kept by what identifies it, so a rescan finds it again.
    struct CurrentPreset
    {
        juce::String name;
        juce::File file; // a user preset's
        PresetValues values{};
    };
    std::optional<CurrentPreset> current;
    std::optional<size_t> currentEntry;

    // A restored state that matched no factory preset while the user presets
    // were not listed yet: the values to look for among them.
    struct UnmatchedState
    {
        NormalisedValues values{};
        bool keepMixAndOutput = false;
    };
    std::optional<UnmatchedState> unmatchedState;

    // The keep option as last read and the stamp its file had then. The
    // modified-check asks for it on every parameter change while a knob is
    // dragged, so the file is read only when its stamp changed.
    struct KeepOptionReading
    {
        juce::File file;
        std::optional<FileStamp> stamp;
        bool keep = false;
    };
    std::optional<KeepOptionReading> keepOption;

    std::atomic<bool> restoredStateToMatch{ false };
};
} // namespace vt
