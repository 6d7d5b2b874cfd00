#pragma once

#include <juce_core/juce_core.h>

namespace vt
{
// The per-user folders of the XDG base directory rules: $XDG_DATA_HOME/Vantor
// (default ~/.local/share/Vantor) and $XDG_CONFIG_HOME/Vantor (default
// ~/.config/Vantor). A relative or empty variable is ignored, as the rules say.
juce::File userDataFolder();
juce::File userConfigFolder();

// What one user chooses once for every instance: read when an editor or preset
// list opens and written as soon as it changes, so a second instance opened
// later sees it. Kept in a small XML file in the framework's properties format;
// an unreadable file gives defaults. The file is read through readBoundedFile
// and parseSafeXml, since anyone may have put anything at its place.
class UserSettings
{
public:
    explicit UserSettings (const juce::File& settingsFile = defaultFile());

    // settings.xml in userConfigFolder().
    static juce::File defaultFile();

    // Loading a preset leaves "mix" and "outGain" as they are.
    bool keepMixAndOutputLevel() const;
    void setKeepMixAndOutputLevel (bool keep);

    // The editor's last scale, 1.0 = 100 %.
    float editorScale() const;
    void setEditorScale (float scale);

private:
    void set (const char* name, const juce::var& value);
    void save();

    const juce::File file;
    juce::PropertySet properties;
};
} // namespace vt
