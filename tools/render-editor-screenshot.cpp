// Renders the editor into a PNG without a display: the README's screenshot.
//   vantor-screenshot OUTPUT.png
// A factory preset is loaded, and the wear view is given a few worn stretches, a
// playhead and a level, as if the tape had been playing for a while.

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
constexpr const char* kShownPreset = "Crumbling Loop";

// Three worn stretches of different width and depth on otherwise fresh tape; the
// first keeps the age text, drawn over the bars, readable.
float wearAt (float position)
{
    struct Stretch
    {
        float centre, width, depth;
    };
    const Stretch stretches[] = { { 0.06f, 0.07f, 0.9f }, { 0.52f, 0.09f, 0.55f }, { 0.83f, 0.025f, 1.0f } };

    float wear = 0.04f + 0.03f * std::sin (position * 97.0f);
    for (const auto& s : stretches)
    {
        const auto distance = (position - s.centre) / s.width;
        wear += s.depth * std::exp (-distance * distance);
    }
    return juce::jlimit (0.0f, 1.0f, wear);
}

// The picture shows the editor as it first opens, at 100 % and with the factory
// presets only, whatever the user running this has chosen or saved.
struct PrivateUserFolders
{
    PrivateUserFolders()
    {
        for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
            ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateUserFolders() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("vantor-screenshot");
};

void publishPlayingTape (VantorProcessor& processor)
{
    // A preset whose wear settings agree with the worn tape on display.
    auto& presets = processor.getPresetManager();
    if (const auto index = presets.findByName (kShownPreset))
        presets.load (*index);

    float totalWear = 0.0f;
    for (int bin = 0; bin < vt::kDisplayBins; ++bin)
    {
        const auto wear = wearAt ((float) bin / (float) (vt::kDisplayBins - 1));
        processor.session().displayWear[(size_t) bin].store (wear);
        totalWear += wear;
    }
    processor.session().displayAge.store (totalWear / (float) vt::kDisplayBins);
    processor.session().displayPlayhead.store (0.61f);
    processor.session().displayLevel.store (0.58f);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vantor-screenshot OUTPUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    const PrivateUserFolders userFolders;

    VantorProcessor processor;
    processor.session().setSeed (vt::Xorshift32::kSeed); // the same seed shown in every picture
    publishPlayingTape (processor);

    juce::Image image;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        image = editor->createComponentSnapshot (editor->getLocalBounds());
        processor.editorBeingDeleted (editor.get());
    }

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
    {
        std::cerr << "vantor-screenshot: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
