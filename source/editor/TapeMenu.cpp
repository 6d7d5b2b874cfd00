/*
 * Puts a button on the editor whose menu loads a sound file onto the tape, saves the tape as WAV,
 * or switches keeping the tape with the session. Each load runs on its own Loader thread and gets
 * a number from loadsStarted. The Loader reads against the tape target captured when the load was
 * asked for. When it is done, it posts its number to loaderFinished on the message thread, which
 * puts the image on only if that number is still the current load's. Cancelling, or starting
 * another load, signals the current loader and parks it in cancelledLoaders; parked loaders are
 * pruned whenever the load changes and stopped in the destructor.
 */
#include "TapeMenu.h"

namespace vt
{
namespace
{
// Ids start at 1 because the menu's callback reports 0 when nothing was chosen, and 0 then matches
// no branch in the handler.
enum MenuItem
{
    loadItem = 1,
    cancelItem,
    saveItem,
    keepItem
};

// How long the editor, when it closes, waits for a file still being read: the
// readers refuse anything long before it is decoded.
constexpr int kLoaderStopTimeoutMs = 10000;
} // namespace

// Reads one file for the tape as it stood when asked, then tells the menu on
// the message thread.
class TapeMenu::Loader : public juce::Thread
{
public:
    Loader (TapeMenu& menuToTell, int numberOfThisLoad, const juce::File& fileToRead, const TapeActions& tapeToRead,
            const TapeActions::TapeTarget& targetToFit)
        : juce::Thread ("Vantor tape loader"), menu (&menuToTell), number (numberOfThisLoad), file (fileToRead), tape (tapeToRead),
          target (targetToFit)
    {
    }

    void run() override
    {
        problem = tape.readTapeFile (file, target, image);
        // Only the menu's SafePointer and the load's number go into the message, never the loader
        // itself, so a loader freed in the meantime is not touched.
        juce::MessageManager::callAsync (
            [menuToTell = menu, finished = number]
            {
                if (menuToTell != nullptr)
                    menuToTell->loaderFinished (finished);
            });
    }

    juce::Component::SafePointer<TapeMenu> menu;
    const int number;
    const juce::File file;
    // Outlives the thread: the menu stops its loaders before it goes, and the tape outlives the menu.
    const TapeActions& tape;
    const TapeActions::TapeTarget target;
    // Written on the thread and read only after loaderFinished has waited for the thread to exit.
    vt::TapeImage image;
    juce::String problem;
};

TapeMenu::TapeMenu (TapeActions& tapeToUse) : juce::TextButton ("Tape"), tape (tapeToUse)
{
    setTooltip ("Load a sound onto the tape, save the tape as audio, or keep it with the session");
    // The menu is built anew on each click, so the cancel item and the keep tick show the state at
    // that moment.
    onClick = [this]
    {
        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                    [this] (int item)
                                    {
                                        if (item == loadItem)
                                            chooseFileToLoad();
                                        else if (item == cancelItem)
                                            cancelLoading();
                                        else if (item == saveItem)
                                            chooseFileToSave();
                                        else if (item == keepItem)
                                            tape.setKeepsTapeWithSession (!tape.keepsTapeWithSession());
                                    });
    };
}

juce::PopupMenu TapeMenu::createMenu()
{
    juce::PopupMenu menu;
    menu.addItem (loadItem, juce::CharPointer_UTF8 ("Load audio onto tape\xe2\x80\xa6"));
    if (loader != nullptr)
        menu.addItem (cancelItem, "Cancel loading " + loader->file.getFileName());
    menu.addItem (saveItem, juce::CharPointer_UTF8 ("Save tape as WAV\xe2\x80\xa6"));
    menu.addSeparator();
    menu.addItem (keepItem, "Keep tape with session", true, tape.keepsTapeWithSession());
    return menu;
}

TapeMenu::~TapeMenu()
{
    // This parks the current loader with the cancelled ones, so the loop below waits up to
    // kLoaderStopTimeoutMs for every thread still reading.
    cancelLoading();
    for (auto& cancelled : cancelledLoaders)
        cancelled->stopThread (kLoaderStopTimeoutMs);
}

void TapeMenu::loadFile (const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    cancelLoading();
    // The pre-increment numbers the first load 1, and the target is taken now, so later changes to
    // it do not reach this read.
    loader = std::make_unique<Loader> (*this, ++loadsStarted, file, tape, tape.tapeTarget());
    loader->startThread();
    setButtonText (juce::CharPointer_UTF8 ("Loading\xe2\x80\xa6"));
}

void TapeMenu::cancelLoading()
{
    forgetCancelledLoaders();
    if (loader == nullptr)
        return;
    // This only asks the thread to end. The loader is parked rather than destroyed, so the message
    // thread does not wait for the read here.
    loader->signalThreadShouldExit();
    cancelledLoaders.push_back (std::move (loader));
    setButtonText ("Tape");
}

void TapeMenu::finishLoading()
{
    if (loader == nullptr)
        return;
    // This takes the same path as the thread's own message; loaderFinished waits for the thread
    // without a limit.
    loaderFinished (loader->number);
}

void TapeMenu::loaderFinished (int finished)
{
    forgetCancelledLoaders();
    // A cancelled or superseded load's file is not wanted any more.
    if (loader == nullptr || loader->number != finished)
        return;
    // It has read its file and is at most about to end.
    loader->waitForThreadToExit (-1);
    // The loader is moved out first, so isLoading is false while the tape goes on or a problem is
    // shown.
    const auto done = std::move (loader);
    setButtonText ("Tape");
    auto problem = done->problem;
    // The image goes onto the tape only when the read reported no problem.
    if (problem.isEmpty())
        problem = tape.putTapeOn (done->image, done->target);
    if (problem.isNotEmpty())
        tell (problem);
}

void TapeMenu::forgetCancelledLoaders()
{
    cancelledLoaders.erase (std::remove_if (cancelledLoaders.begin(), cancelledLoaders.end(),
                                            [] (const std::unique_ptr<Loader>& cancelled) { return !cancelled->isThreadRunning(); }),
                            cancelledLoaders.end());
}

void TapeMenu::saveFile (const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    writeTape (file);
}

bool TapeMenu::writeTape (const juce::File& file)
{
    const auto problem = tape.saveTapeToFile (file);
    if (problem.isNotEmpty())
        tell (problem);
    return problem.isEmpty();
}

void TapeMenu::chooseFileToLoad()
{
    chooser = std::make_unique<juce::FileChooser> ("Load audio onto the tape", lastFolder, "*.wav;*.aif;*.aiff;*.flac;*.ogg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& chosen)
                          {
                              // An empty file means the dialog was dismissed.
                              if (const auto file = chosen.getResult(); file != juce::File())
                                  loadFile (file);
                          });
}

void TapeMenu::chooseFileToSave()
{
    chooser = std::make_unique<juce::FileChooser> ("Save the tape as WAV", lastFolder.getChildFile ("tape.wav"), "*.wav");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& chosen)
                          {
                              if (const auto file = chosen.getResult(); file != juce::File())
                                  saveFile (file.withFileExtension ("wav"));
                          });
}

void TapeMenu::tell (const juce::String& problem)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tape", problem);
}
} // namespace vt
