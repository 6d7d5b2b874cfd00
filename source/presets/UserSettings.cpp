#include "UserSettings.h"

#include <cmath>

namespace vt
{
namespace
{
juce::File folderFromEnvironment (const char* variable, const char* fallbackBelowHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    const auto base = juce::File::isAbsolutePath (value)
                          ? juce::File (value)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
    return base.getChildFile ("Vantor");
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Written at once on every change: nothing waits for a timer that a closing host may never run.
    options.millisecondsBeforeSaving = 0;
    return options;
}

constexpr const char* kKeepMixAndOutputLevel = "keepMixAndOutputLevel";
constexpr const char* kEditorScale = "editorScale";
} // namespace

juce::File userDataFolder()
{
    return folderFromEnvironment ("XDG_DATA_HOME", ".local/share");
}

juce::File userConfigFolder()
{
    return folderFromEnvironment ("XDG_CONFIG_HOME", ".config");
}

UserSettings::UserSettings (const juce::File& settingsFile) : properties (settingsFile, settingsOptions()) {}

bool UserSettings::keepMixAndOutputLevel() const
{
    return properties.getBoolValue (kKeepMixAndOutputLevel, false);
}

void UserSettings::setKeepMixAndOutputLevel (bool keep)
{
    properties.setValue (kKeepMixAndOutputLevel, keep);
}

float UserSettings::editorScale() const
{
    const auto scale = (float) properties.getDoubleValue (kEditorScale, 1.0);
    return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

void UserSettings::setEditorScale (float scale)
{
    properties.setValue (kEditorScale, scale);
}
} // namespace vt
