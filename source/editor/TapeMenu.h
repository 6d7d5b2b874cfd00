#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vt
{
// The tape as material in the editor: a button whose menu loads a sound file
// onto the tape, saves the tape as WAV and switches keeping the tape with the
// session. Files dropped on the wear view come here too. Every failure is
// told in a message box; nothing on the tape changes then.
class TapeMenu : public juce::TextButton
{
public:
    explicit TapeMenu (VantorProcessor& processorToUse);

    juce::PopupMenu createMenu();
    void loadFile (const juce::File& file);
    void saveFile (const juce::File& file);
    // Writes the tape without moving the dialogs' folder; true when written.
    bool writeTape (const juce::File& file);

private:
    void chooseFileToLoad();
    void chooseFileToSave();
    static void tell (const juce::String& problem);

    VantorProcessor& processor;
    std::unique_ptr<juce::FileChooser> chooser;
    // The folder the last file came from or went to.
    juce::File lastFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeMenu)
};
} // namespace vt
