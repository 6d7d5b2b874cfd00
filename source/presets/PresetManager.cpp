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

juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& parameters, const ParameterInfo& info)
{
    auto* parameter = parameters.getParameter (info.id);
    jassert (parameter != nullptr); // the layout is built from the same table
    return *parameter;
}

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

void setParameters (juce::AudioProcessorValueTreeState& parameters, const PresetValues& values, bool keepMixAndOutputLevel)
{
    for (const auto& info : kParameterTable)
        if (isSetByPresets (info, keepMixAndOutputLevel))
        {
            auto& parameter = parameterOf (parameters, info);
            parameter.beginChangeGesture();
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (values[indexOf (info.param)]));
            parameter.endChangeGesture();
        }
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parametersToSet)
    : parameters (parametersToSet), userFolder (userPresetFolder())
{
    rescanUserPresets();
}

const std::vector<PresetEntry>& PresetManager::entries() const
{
    return presetEntries;
}

void PresetManager::rescanUserPresets()
{
    presetEntries.clear();
    entryValues.clear();
    for (const auto& preset : factoryPresets())
    {
        presetEntries.push_back ({ preset.name, preset.category, true, true, {} });
        entryValues.push_back (preset.values);
    }

    struct UserPreset
    {
        PresetEntry entry;
        std::optional<PresetValues> values;
    };
    std::vector<UserPreset> userPresets;
    for (const auto& file : userFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kPresetFileExtension))
    {
        // A broken or foreign file is listed under its file name and never loaded.
        const auto preset = parsePresetText (file.loadFileAsString());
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

    // The current preset keeps its place by what identifies it, or is gone.
    currentEntry.reset();
    if (current)
    {
        const auto found = std::find_if (presetEntries.begin(), presetEntries.end(),
                                         [this] (const PresetEntry& entry)
                                         { return entry.readable && entry.file == current->file && entry.name == current->name; });
        if (found != presetEntries.end())
            currentEntry = (size_t) std::distance (presetEntries.begin(), found);
        else
            current.reset();
    }
    notifyListChanged();
}

bool PresetManager::load (size_t entryIndex)
{
    if (entryIndex >= presetEntries.size() || !entryValues[entryIndex])
        return false;
    setParameters (parameters, *entryValues[entryIndex], keepMixAndOutputLevel());
    setCurrent (entryIndex);
    return true;
}

bool PresetManager::loadNeighbour (int step)
{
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

std::optional<size_t> PresetManager::currentIndex() const
{
    return currentEntry;
}

juce::String PresetManager::currentName() const
{
    return currentEntry ? presetEntries[*currentEntry].name : juce::String();
}

bool PresetManager::isModified() const
{
    return currentEntry && !equalsCurrentParameters (current->values, keepMixAndOutputLevel());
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
    const auto keep = keepMixAndOutputLevel();
    std::optional<size_t> match;
    for (size_t i = 0; i < presetEntries.size() && !match; ++i)
        if (entryValues[i] && equalsCurrentParameters (*entryValues[i], keep))
            match = i;
    setCurrent (match);
}

SaveOutcome PresetManager::save (const juce::String& name, bool replaceExisting)
{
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
    if (entryIndex >= presetEntries.size() || presetEntries[entryIndex].isFactory || !presetEntries[entryIndex].file.deleteFile())
        return false;
    rescanUserPresets(); // the removed preset is no longer found, so none is current
    return true;
}

bool PresetManager::keepMixAndOutputLevel() const
{
    return UserSettings().keepMixAndOutputLevel();
}

void PresetManager::setKeepMixAndOutputLevel (bool keep)
{
    UserSettings().setKeepMixAndOutputLevel (keep);
}

std::optional<size_t> PresetManager::findByName (const juce::String& name) const
{
    // The factory presets stand first, so they win over a user preset of the same name.
    for (size_t i = 0; i < presetEntries.size(); ++i)
        if (entryValues[i] && presetEntries[i].name == name)
            return i;
    return std::nullopt;
}

std::optional<PresetValues> PresetManager::valuesOf (size_t entryIndex) const
{
    return entryIndex < entryValues.size() ? entryValues[entryIndex] : std::nullopt;
}

PresetValues PresetManager::currentValues() const
{
    PresetValues values{};
    for (const auto& info : kParameterTable)
    {
        const auto& parameter = parameterOf (parameters, info);
        values[indexOf (info.param)] = parameter.convertFrom0to1 (parameter.getValue());
    }
    return values;
}

bool PresetManager::equalsCurrentParameters (const PresetValues& values, bool keepMixAndOutput) const
{
    return std::all_of (kParameterTable.begin(), kParameterTable.end(),
                        [&] (const ParameterInfo& info)
                        {
                            const auto& parameter = parameterOf (parameters, info);
                            return !isSetByPresets (info, keepMixAndOutput) ||
                                   std::abs (parameter.getValue() - parameter.convertTo0to1 (values[indexOf (info.param)])) <=
                                       kSameValueTolerance;
                        });
}

void PresetManager::setCurrent (std::optional<size_t> index)
{
    currentEntry = index;
    current.reset();
    if (index)
        current = CurrentPreset{ presetEntries[*index].name, presetEntries[*index].file, *entryValues[*index] };
    notifyListChanged();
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
