// Writes the factory presets into a built LV2 bundle, so hosts list them in
// their own preset menus: presets.ttl with each preset's label and state, and
// an entry per preset in manifest.ttl. Run after every build of the bundle.
//   vantor-lv2-presets BUNDLE
//
// The state is what the plug-in itself stores for an LV2 host: its state blob
// in the framework's base64 text under the property <plug-in URI>:StateString,
// which the wrapper's state restore hands to setStateInformation.
//
// The wrapper also lists each of the processor's programs as a preset; its one
// program has no name and its preset changes nothing, so that entry goes.

#include "PresetManager.h"
#include "StateDocument.h"

#include <iostream>

namespace
{
// Marks where this tool's part of manifest.ttl begins, so running it again
// replaces that part instead of adding a second one.
constexpr const char* kManifestMarker = "# Factory presets, written by vantor-lv2-presets\n";

juce::String presetUri (const juce::String& name)
{
    juce::String slug;
    for (const auto character : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : "-");
    return juce::String (JucePlugin_LV2URI) + "/presets/" + slug;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The preset's parameters only: without the session's switches and the seed,
// which a state that lacks them leaves as they are, as presets must.
juce::String stateText (const vt::PresetValues& values)
{
    vt::PlainParameterStore parameters;
    vt::setParameters (parameters, values, false);
    vt::StateDocument state;
    for (const auto& info : vt::kParameterTable)
        state.values[vt::indexOf (info.param)] = parameters.plainValue (vt::indexOf (info.param));
    return vt::writeStateDocument (state).toBase64Encoding();
}

juce::String presetsTtl()
{
    juce::String ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    for (const auto& preset : vt::factoryPresets())
        ttl << "\n<" << presetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.category) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" JucePlugin_LV2URI ":StateString> " << turtleString (stateText (preset.values)) << "\n"
            << "\t] .\n";
    return ttl;
}

juce::String manifestEntries()
{
    juce::String entries = kManifestMarker;
    for (const auto& preset : vt::factoryPresets())
        entries << "\n<" << presetUri (preset.name) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n";
    return entries;
}
// The wrapper's part of the manifest, its blank-line separated blocks, without its program presets.
juce::String withoutProgramPresets (juce::String text)
{
    juce::String kept;
    while (text.isNotEmpty())
    {
        const auto block = text.upToFirstOccurrenceOf ("\n\n", false, false).trim();
        text = text.fromFirstOccurrenceOf ("\n\n", false, false);
        if (block.isNotEmpty() && !block.contains ("pset:Preset"))
            kept << block << "\n\n";
    }
    return kept;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceEnvironment;
    if (argc != 2)
    {
        std::cerr << "usage: vantor-lv2-presets BUNDLE\n";
        return 2;
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    // The manifest JUCE wrote declares the prefixes the entries use.
    const auto written = manifest.loadFileAsString();
    if (!written.contains ("@prefix pset:") || !written.contains ("@prefix rdfs:"))
    {
        std::cerr << "vantor-lv2-presets: " << manifest.getFullPathName() << " is not the bundle's manifest\n";
        return 1;
    }

    const auto kept = withoutProgramPresets (written.upToFirstOccurrenceOf (kManifestMarker, false, false));
    if (!bundle.getChildFile ("presets.ttl").replaceWithText (presetsTtl(), false, false, "\n") ||
        !manifest.replaceWithText (kept + manifestEntries(), false, false, "\n"))
    {
        std::cerr << "vantor-lv2-presets: cannot write into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
