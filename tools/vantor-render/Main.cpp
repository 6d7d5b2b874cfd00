// vantor-render: runs audio files through the Vantor processor as a plug-in host would.

#include "PendingFile.h"
#include "PluginProcessor.h"
#include "Renderer.h"
#include "RenderOptions.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceEnvironment;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const VantorProcessor parameterSource;
        const auto options = vt::render::parseCommandLine (args, parameterSource);

        switch (options.action)
        {
            case vt::render::RenderOptions::Action::help:
                std::cout << vt::render::usageText();
                return 0;
            case vt::render::RenderOptions::Action::version:
                std::cout << "vantor-render " << JucePlugin_VersionString << "\n";
                return 0;
            case vt::render::RenderOptions::Action::listParameters:
                std::cout << vt::render::parameterTable();
                return 0;
            case vt::render::RenderOptions::Action::listPresets:
                std::cout << vt::render::presetList (parameterSource.getPresetManager());
                return 0;
            case vt::render::RenderOptions::Action::render:
                break;
        }

        vt::render::PendingFile::installCleanupOnSignals();
        const auto summary = vt::render::render (options);
        for (const auto& warning : summary.warnings)
            std::cerr << "vantor-render: " << warning << "\n";
        if (!options.quiet)
            std::cerr << options.output << ": " << juce::String (summary.audioSeconds, 3) << " s of audio rendered in "
                      << juce::String (summary.wallSeconds, 3) << " s (" << juce::String (summary.audioSeconds / summary.wallSeconds, 1)
                      << "x realtime)\n";
        return 0;
    }
    catch (const vt::render::UsageError& error)
    {
        std::cerr << "vantor-render: " << error.what() << " (see --help)\n";
        return 2;
    }
    catch (const vt::render::RenderError& error)
    {
        std::cerr << "vantor-render: " << error.what() << "\n";
        return 1;
    }
    // Whatever else goes wrong ends the same way, with one line.
    catch (const std::bad_alloc&)
    {
        std::cerr << "vantor-render: not enough memory\n";
        return 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "vantor-render: " << error.what() << "\n";
        return 1;
    }
    catch (...)
    {
        std::cerr << "vantor-render: unexpected error\n";
        return 1;
    }
}
