#include "UserSettings.h"

#include "BoundedFile.h"
#include "SafeXml.h"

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

// The file holds a few short values, some two hundred bytes.
constexpr juce::int64 kMaxSettingsFileBytes = 64 * 1024;

// The tags and attributes of the framework's properties file, which this one has always been.
constexpr const char* kDocumentTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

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

juce::File UserSettings::defaultFile()
{
    return userConfigFolder().getChildFile ("settings.xml");
}

UserSettings::UserSettings (const juce::File& settingsFile) : file (settingsFile)
{
    const auto read = readBoundedFile (file, kMaxSettingsFileBytes);
    if (!read.ok())
        return;
    const auto document = parseSafeXml ({ static_cast<const char*> (read.bytes.getData()), read.bytes.getSize() });
    if (document == nullptr || !document->hasTagName (kDocumentTag))
        return;
    for (const auto* value : document->getChildWithTagNameIterator (kValueTag))
        if (const auto name = value->getStringAttribute (kNameAttribute); name.isNotEmpty())
            properties.setValue (name, value->getStringAttribute (kValueAttribute));
}

void UserSettings::set (const char* name, const juce::var& value)
{
    const auto text = value.toString();
    if (properties.containsKey (name) && properties.getValue (name) == text)
        return;
    properties.setValue (name, text);
    save();
}

// Written at once on every change, and whole: nothing waits for a timer that a
// closing host may never run, and values this version does not know are kept.
void UserSettings::save()
{
    juce::XmlElement document (kDocumentTag);
    const auto& values = properties.getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* value = document.createNewChildElement (kValueTag);
        value->setAttribute (kNameAttribute, values.getAllKeys()[i]);
        value->setAttribute (kValueAttribute, values.getAllValues()[i]);
    }
    // Written to a temporary file and moved into place, so a reader never sees half of it.
    if (file.getParentDirectory().createDirectory())
        document.writeTo (file);
}

bool UserSettings::keepMixAndOutputLevel() const
{
    return properties.getBoolValue (kKeepMixAndOutputLevel, false);
}

void UserSettings::setKeepMixAndOutputLevel (bool keep)
{
    set (kKeepMixAndOutputLevel, keep);
}

float UserSettings::editorScale() const
{
    const auto scale = (float) properties.getDoubleValue (kEditorScale, 1.0);
    return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

void UserSettings::setEditorScale (float scale)
{
    set (kEditorScale, scale);
}
} // namespace vt
