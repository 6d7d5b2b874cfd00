// vantor-render: runs audio files through a Vantor session, the product as every plug-in format hosts it.

#include "Batch.h"
#include "Errors.h"
#include "JsonOutput.h"
#include "PendingFile.h"
#include "PresetManager.h"
#include "RenderOptions.h"
#include "Report.h"
#include "StandardStreams.h"

#include <csignal>
#include <iostream>
#include <limits>

int main (int argc, char* argv[])
{
    vt::render::occupyClosedStandardStreams();
    const juce::ScopedJuceInitialiser_GUI juceEnvironment;

    // The framework's strings hold UTF-8 text only: other bytes in a file name
    // would be changed, and the file never found or written under another name.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        if (!juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
        {
            std::cerr << "vantor-render: argument " << i << " is not UTF-8 text; give file names and values in UTF-8 (see --help)\n";
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    try
    {
        vt::PlainParameterStore parameters;
        vt::PresetManager presets (parameters);
        const auto options = vt::render::parseCommandLine (args, presets);

        // What these print is their whole result, so a failed write fails them.
        const auto print = [] (const std::string& text)
        {
            if (const auto error = vt::render::writeToStdout (text.data(), text.size()); error != 0)
            {
                std::cerr << "vantor-render: " << vt::render::stdoutWriteError (error) << "\n";
                return 1;
            }
            return 0;
        };
        switch (options.action)
        {
            case vt::render::RenderOptions::Action::help:
                return print (vt::render::usageText().toStdString());
            case vt::render::RenderOptions::Action::version:
                return print ("vantor-render " VANTOR_VERSION "\n");
            case vt::render::RenderOptions::Action::listParameters:
                return print (options.json ? vt::render::toJsonLine (vt::render::parameterList()) + "\n"
                                           : vt::render::parameterTable().toStdString());
            case vt::render::RenderOptions::Action::listPresets:
                return print (vt::render::presetList (presets).toStdString());
            case vt::render::RenderOptions::Action::render:
                break;
        }

        vt::render::PendingFile::installCleanupOnSignals();
        // A closed pipe on stdout fails the write, which ends the render with one line.
        std::signal (SIGPIPE, SIG_IGN);
        return vt::render::renderAll (options);
    }
    catch (const vt::render::UsageError& error)
    {
        std::cerr << "vantor-render: " << error.what() << " (see " << error.seeAlso << ")\n";
        return 2;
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
