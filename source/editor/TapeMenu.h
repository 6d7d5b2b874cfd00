#pragma once

#include "TapeActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vt
{
// The tape as material in the editor: a button whose menu loads a sound file
// onto the tape, saves the tape as WAV and switches keeping the tape with the
// session. Files dropped on the wear view come here too. Every failure is
// told in a message box; nothing on the tape changes then.
class TapeMenu : public juce::TextButton
{
public:
    explicit TapeMenu (TapeActions& tapeToUse);
    ~TapeMenu() override;

    juce::PopupMenu createMenu();
    // Reads the file on a thread of its own, so a long file never holds the
    // editor (or the host's message thread); the tape goes on when it is
    // read, unless loading was cancelled or another file was asked for since.
    void loadFile (const juce::File& file);
    bool isLoading() const noexcept { return loader != nullptr; }
    void cancelLoading();
    // Waits for the file being read and puts it on, as its arrival would.
    void finishLoading();
    void saveFile (const juce::File& file);
    // Writes the tape without moving the dialogs' folder; true when written.
    bool writeTape (const juce::File& file);

private:
    void chooseFileToLoad();
    void chooseFileToSave();
    static void tell (const juce::String& problem);

    class Loader;
    void loaderFinished (int finished);
    void forgetCancelledLoaders();

    TapeActions& tape;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<Loader> loader;
    int loadsStarted = 0;
    // Loaders cancelled while still reading: their threads end on their own
    // and are freed once they have.
    std::vector<std::unique_ptr<Loader>> cancelledLoaders;
    // The folder the last file came from or went to.
    juce::File lastFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeMenu)
};
} // namespace vt
