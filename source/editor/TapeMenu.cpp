#include "TapeMenu.h"

namespace vt
{
namespace
{
enum MenuItem
{
    loadItem = 1,
    saveItem,
    keepItem
};
} // namespace

TapeMenu::TapeMenu (VantorProcessor& processorToUse) : juce::TextButton ("Tape"), processor (processorToUse)
{
    setTooltip ("Load a sound onto the tape, save the tape as audio, or keep it with the session");
    onClick = [this]
    {
        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                    [this] (int item)
                                    {
                                        if (item == loadItem)
                                            chooseFileToLoad();
                                        else if (item == saveItem)
                                            chooseFileToSave();
                                        else if (item == keepItem)
                                            processor.setKeepsTapeWithSession (!processor.keepsTapeWithSession());
                                    });
    };
}

juce::PopupMenu TapeMenu::createMenu()
{
    juce::PopupMenu menu;
    menu.addItem (loadItem, juce::CharPointer_UTF8 ("Load audio onto tape\xe2\x80\xa6"));
    menu.addItem (saveItem, juce::CharPointer_UTF8 ("Save tape as WAV\xe2\x80\xa6"));
    menu.addSeparator();
    menu.addItem (keepItem, "Keep tape with session", true, processor.keepsTapeWithSession());
    return menu;
}

void TapeMenu::loadFile (const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    if (const auto problem = processor.loadTapeFromFile (file); problem.isNotEmpty())
        tell (problem);
}

void TapeMenu::saveFile (const juce::File& file)
{
    lastFolder = file.getParentDirectory();
    writeTape (file);
}

bool TapeMenu::writeTape (const juce::File& file)
{
    const auto problem = processor.saveTapeToFile (file);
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
