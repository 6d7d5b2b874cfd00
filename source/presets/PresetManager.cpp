#include "PresetManager.h"

#include "UserSettings.h"

#include <algorithm>

namespace vt
{
namespace
{
// Two normalised values this close are the same setting: the finest step of any
// parameter, one millisecond of a loop near 16 s, is about 2e-5 of its range.
constexpr float kSameValueTolerance = 1.0e-6f;

// Whether loading a preset sets the parameter, and so whether comparing with one looks at it.
bool isSetByPresets (const ParameterInfo& info, bool keepMixAndOutputLevel)
{
    return !(keepMixAndOutputLevel && (info.param == Param::mix || info.param == Param::outGain));
}
} // namespace

juce::File userPresetFolder()
{
    return userDataFolder().getChildFile ("Presets");
}

void setParameters (ParameterStore& parameters, const PresetValues& values, bool keepMixAndOutputLevel)
{
    for (const auto& info : kParameterTable)
        if (isSetByPresets (info, keepMixAndOutputLevel))
            parameters.setPlainValue (indexOf (info.param), values[indexOf (info.param)], true);
}

PresetManager::PresetManager (ParameterStore& parametersToSet) : parameters (parametersToSet), userFolder (userPresetFolder())
{
    listFactoryPresets();
}

const std::vector<PresetEntry>& PresetManager::entries()
{
    listUserPresetsOnce();
    return presetEntries;
}

void PresetManager::rescanUserPresets()
{
    listUserPresets();
    notifyListChanged();
}

void PresetManager::listFactoryPresets()
{
    presetEntries.clear();
    entryValues.clear();
    for (const auto& preset : factoryPresets())
    {
        presetEntries.push_back ({ preset.name, preset.category, true, true, {} });
        entryValues.push_back (preset.values);
    }
}

void PresetManager::listUserPresetsOnce()
{
    if (!userPresetsListed)
        listUserPresets();
}

void PresetManager::listUserPresets()
{
    userPresetsListed = true;
    listFactoryPresets();

    struct UserPreset
    {
        PresetEntry entry;
        std::optional<PresetValues> values;
    };
    std::vector<UserPreset> userPresets;
    for (const auto& file : userFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kPresetFileExtension))
    {
        // A broken or foreign file, or anything else under such a name, is listed under its file name and never loaded.
        const auto read = readBoundedFile (file, kMaxPresetFileBytes);
        const auto preset = read.ok() ? parsePresetFile (read.bytes) : std::nullopt;
        userPresets.push_back (
            { { preset ? preset->name : file.getFileNameWithoutExtension(), kUserCategory, false, preset.has_value(), file },
              preset ? std::optional<PresetValues> (preset->values) : std::nullopt });
    }
    std::sort (userPresets.begin(), userPresets.end(),
               [] (const UserPreset& a, const UserPreset& b) { return a.entry.name.compareNatural (b.entry.name) < 0; });
    for (auto& preset : userPresets)
    {
        presetEntries.push_back (std::move (preset.entry));
        entryValues.push_back (preset.values);
    }

    // The current preset keeps its place by what identifies it, or is gone; a
    // restored state that waited for the user presets is matched among them now.
    currentEntry.reset();
    if (unmatchedState)
        setCurrent (firstMatch (unmatchedState->values, unmatchedState->keepMixAndOutput));
    else if (current)
    {
        const auto found = std::find_if (presetEntries.begin(), presetEntries.end(),
                                         [this] (const PresetEntry& entry)
                                         { return entry.readable && entry.file == current->file && entry.name == current->name; });
        if (found != presetEntries.end())
            currentEntry = (size_t) std::distance (presetEntries.begin(), found);
        else
            current.reset();
    }
}

bool PresetManager::load (size_t entryIndex)
{
    listUserPresetsOnce();
    if (entryIndex >= presetEntries.size() || !entryValues[entryIndex])
        return false;
    setParameters (parameters, *entryValues[entryIndex], keepMixAndOutputLevel());
    setCurrent (entryIndex);
    notifyListChanged();
    return true;
}

bool PresetManager::loadNeighbour (int step)
{
    listUserPresetsOnce();
    std::vector<size_t> readable;
    for (size_t i = 0; i < presetEntries.size(); ++i)
        if (entryValues[i])
            readable.push_back (i);
    if (readable.empty() || step == 0)
        return false;

    // Without a current preset, next starts at the first and previous at the last.
    const auto count = (int) readable.size();
    const auto at = std::find (readable.begin(), readable.end(), currentEntry.value_or (presetEntries.size()));
    const auto from = at != readable.end() ? (int) std::distance (readable.begin(), at) : (step > 0 ? -1 : count);
    const auto to = ((from + step) % count + count) % count;
    return load (readable[(size_t) to]);
}

std::optional<size_t> PresetManager::currentIndex()
{
    if (unmatchedState)
        listUserPresetsOnce();
    return currentEntry;
}

juce::String PresetManager::currentName()
{
    const auto index = currentIndex();
    return index ? presetEntries[*index].name : juce::String();
}

bool PresetManager::isModified()
{
    return currentIndex() && !equals (normalisedParameters(), current->values, keepMixAndOutputLevel());
}

void PresetManager::findCurrentFromParameters()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        restoredStateToMatch = false; // this answer is newer than any one still waiting
        matchParameters();
    }
    else
        restoredStateToMatch = true;
}

void PresetManager::matchRestoredState()
{
    if (restoredStateToMatch.exchange (false))
        matchParameters();
}

void PresetManager::matchParameters()
{
    const UnmatchedState state{ normalisedParameters(), keepMixAndOutputLevel() };
    const auto match = firstMatch (state.values, state.keepMixAndOutput);
    setCurrent (match);
    // The factory presets stand first, so a match among them is final; any
    // other waits for the user presets, to be looked for when they are listed.
    if (!match && !userPresetsListed)
        unmatchedState = state;
    notifyListChanged();
}

std::optional<size_t> PresetManager::firstMatch (const NormalisedValues& parameterValues, bool keepMixAndOutput) const
{
    for (size_t i = 0; i < presetEntries.size(); ++i)
        if (entryValues[i] && equals (parameterValues, *entryValues[i], keepMixAndOutput))
            return i;
    return std::nullopt;
}

SaveOutcome PresetManager::save (const juce::String& name, bool replaceExisting)
{
    listUserPresetsOnce();
    const auto trimmed = name.trim();
    const auto file = fileForName (trimmed);
    if (file == juce::File())
        return SaveOutcome::failed;
    if (file.exists() && !replaceExisting)
        return SaveOutcome::nameExists;

    const PresetDocument preset{ trimmed, kUserCategory, currentValues() };
    if (!userFolder.createDirectory() || !file.replaceWithText (writePresetText (preset), false, false, "\n"))
        return SaveOutcome::failed;

    current = CurrentPreset{ trimmed, file, preset.values };
    rescanUserPresets();
    return SaveOutcome::saved;
}

bool PresetManager::rename (size_t entryIndex, const juce::String& newName)
{
    listUserPresetsOnce();
    if (entryIndex >= presetEntries.size() || presetEntries[entryIndex].isFactory || !entryValues[entryIndex])
        return false;

    const auto trimmed = newName.trim();
    const auto& entry = presetEntries[entryIndex];
    const auto target = fileForName (trimmed);
    if (target == juce::File() || (target.exists() && target != entry.file))
        return false;

    const PresetDocument renamed{ trimmed, kUserCategory, *entryValues[entryIndex] };
    // Written anew before the old file goes, so a failure loses nothing.
    if (!target.replaceWithText (writePresetText (renamed), false, false, "\n") || (target != entry.file && !entry.file.deleteFile()))
        return false;

    if (currentEntry == entryIndex)
        current = CurrentPreset{ trimmed, target, renamed.values };
    rescanUserPresets();
    return true;
}

bool PresetManager::remove (size_t entryIndex)
{
    listUserPresetsOnce();
    if (entryIndex >= presetEntries.size() || presetEntries[entryIndex].isFactory || !presetEntries[entryIndex].file.deleteFile())
        return false;
    rescanUserPresets(); // the removed preset is no longer found, so none is current
    return true;
}

bool PresetManager::keepMixAndOutputLevel()
{
    // Stamped before reading: a change made while it is read shows at the next call.
    const auto file = UserSettings::defaultFile();
    const auto stamp = stampOf (file);
    if (!keepOption || keepOption->file != file || keepOption->stamp != stamp)
        keepOption = KeepOptionReading{ file, stamp, UserSettings (file).keepMixAndOutputLevel() };
    return keepOption->keep;
}

void PresetManager::setKeepMixAndOutputLevel (bool keep)
{
    UserSettings().setKeepMixAndOutputLevel (keep);
}

std::optional<size_t> PresetManager::findByName (const juce::String& name)
{
    // The factory presets stand first, so they win over a user preset of the same name.
    listUserPresetsOnce();
    for (size_t i = 0; i < presetEntries.size(); ++i)
        if (entryValues[i] && presetEntries[i].name == name)
            return i;
    return std::nullopt;
}

std::optional<PresetValues> PresetManager::valuesOf (size_t entryIndex)
{
    listUserPresetsOnce();
    return entryIndex < entryValues.size() ? entryValues[entryIndex] : std::nullopt;
}

PresetValues PresetManager::currentValues() const
{
    PresetValues values{};
    for (const auto& info : kParameterTable)
        values[indexOf (info.param)] = parameters.plainValue (indexOf (info.param));
    return values;
}

PresetManager::NormalisedValues PresetManager::normalisedParameters() const
{
    NormalisedValues values{};
    for (const auto& info : kParameterTable)
        values[indexOf (info.param)] = normalisedValue (controlInfo (indexOf (info.param)), parameters.plainValue (indexOf (info.param)));
    return values;
}

bool PresetManager::equals (const NormalisedValues& parameterValues, const PresetValues& values, bool keepMixAndOutput) const
{
    return std::all_of (kParameterTable.begin(), kParameterTable.end(),
                        [&] (const ParameterInfo& info)
                        {
                            const auto index = indexOf (info.param);
                            return !isSetByPresets (info, keepMixAndOutput) ||
                                   std::abs (parameterValues[index] - normalisedValue (controlInfo (index), values[index])) <=
                                       kSameValueTolerance;
                        });
}

void PresetManager::setCurrent (std::optional<size_t> index)
{
    unmatchedState.reset();
    currentEntry = index;
    current.reset();
    if (index)
        current = CurrentPreset{ presetEntries[*index].name, presetEntries[*index].file, *entryValues[*index] };
    if (onCurrentChanged)
        onCurrentChanged();
}

void PresetManager::notifyListChanged()
{
    if (onListChanged)
        onListChanged();
}

juce::File PresetManager::fileForName (const juce::String& name) const
{
    const auto safeName = juce::File::createLegalFileName (name).trim();
    // Names that are nothing but dots would name the folder or its parent.
    if (safeName.isEmpty() || safeName.containsOnly ("."))
        return {};
    return userFolder.getChildFile (safeName + kPresetFileExtension);
}
} // namespace vt
