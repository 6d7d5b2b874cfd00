// Writes the Turtle of the LV2 bundle from the parameter table, after every
// build of the plug-in's library into the bundle:
//   vantor-lv2-bundle BUNDLE LIBRARY_FILE_NAME
//
// manifest.ttl names the plug-in, its library and its presets; vantor.ttl
// describes the plug-in (ports from source/lv2/Lv2Ports.h, a control port
// per control of the table with its range, default and unit, the
// properties and the state); presets.ttl holds the factory presets as port
// values, which every host sets itself.

#include "Lv2Ports.h"
#include "ParameterStore.h"
#include "PresetFile.h"
#include "PresetManager.h"

#include <iostream>

namespace
{
using vt::lv2::kPluginUri;

// Shared head of all three Turtle files. rdf: is not among these prefixes; pluginTtl adds it
// itself, since its scale points use rdf:value.
constexpr const char* kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix idpy:  <http://harrisonconsoles.com/lv2/inlinedisplay#> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                                  "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n"
                                  "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

// Room for the property answers the plug-in writes on its notify port: a
// file's path of up to 4 KiB and the two other properties.
constexpr int kNotifyBufferBytes = 8192;

// Quotes text as a Turtle string literal. Backslashes are escaped before quotes, so the
// backslashes added for quotes are not doubled again: Warm "Reel" becomes "Warm \"Reel\"".
juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Appends ".0" when the text has neither a point nor an exponent, so the value reads as a Turtle
// decimal rather than an integer. For example, a text of "2" becomes "2.0".
juce::String number (double value)
{
    auto text = juce::String (value, 6, false);
    return text.containsAnyOf (".eE") ? text : text + ".0";
}

// Builds a preset's URI under the plug-in's URI. The name is lower-cased and every character that
// is not a letter or digit becomes a hyphen, so "Warm Reel" ends in /presets/warm-reel.
juce::String presetUri (const juce::String& name)
{
    juce::String slug;
    for (const auto character : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : "-");
    return juce::String (kPluginUri) + "/presets/" + slug;
}

// The table's units as LV2's units extension names them; a plain number has none.
juce::String unitOf (const char* unit)
{
    const juce::String text (unit);
    if (text == "ms")
        return "units:ms";
    if (text == "Hz")
        return "units:hz";
    if (text == "dB")
        return "units:db";
    // Any other unit, an empty one included, gives an empty string, and controlPort then writes no
    // units:unit line.
    return {};
}

// The control ports follow the table, so they come section by section as
// the editor shows them. They carry no port group: GStreamer 1.22's LV2
// element takes every grouped port for a channel of audio, and with groups on
// its controls it offers neither the controls nor stereo.
juce::String controlPort (std::size_t control)
{
    // control counts the table's parameters first, then the session switches from kNumParameters
    // on. controlInfo gives both the same shape, and portOf turns the count into the port's index.
    const auto info = vt::controlInfo (control);
    juce::String ttl;
    // Each property after the first is written with its leading " ;", so the port can end after
    // any of them. The default goes through heldValue rather than being written as the raw table
    // default.
    ttl << "[\n\t\ta lv2:InputPort, lv2:ControlPort ;\n"
        << "\t\tlv2:index " << (int) vt::lv2::portOf (control) << " ;\n"
        << "\t\tlv2:symbol \"" << info.id << "\" ;\n"
        << "\t\tlv2:name " << turtleString (info.name) << " ;\n"
        << "\t\tlv2:default " << number (vt::heldValue (info, info.defaultValue)) << " ;\n"
        << "\t\tlv2:minimum " << number (info.start) << " ;\n"
        << "\t\tlv2:maximum " << number (info.end);
    // Indices below kNumParameters take their tooltip and unit from kParameterTable. The rest
    // index kSessionSwitchTable from zero and get a tooltip only.
    if (control < vt::kNumParameters)
    {
        const auto& parameter = vt::kParameterTable[control];
        ttl << " ;\n\t\trdfs:comment " << turtleString (parameter.tooltip);
        if (const auto unit = unitOf (parameter.unit); unit.isNotEmpty())
            ttl << " ;\n\t\tunits:unit " << unit;
    }
    else
        ttl << " ;\n\t\trdfs:comment " << turtleString (vt::kSessionSwitchTable[control - vt::kNumParameters].tooltip);

    // Toggles are marked lv2:toggled, and those isTrigger names are also marked pprops:trigger.
    // Choices become integer enumerations with one scale point per item, valued from 0 to
    // numChoices - 1: three choices give points 0, 1 and 2.
    if (info.kind == vt::ParameterKind::toggle)
        ttl << " ;\n\t\tlv2:portProperty lv2:toggled" << (vt::lv2::isTrigger (control) ? ", pprops:trigger" : "");
    else if (info.kind == vt::ParameterKind::choice)
    {
        ttl << " ;\n\t\tlv2:portProperty lv2:integer, lv2:enumeration";
        for (int item = 0; item < info.numChoices; ++item)
            ttl << " ;\n\t\tlv2:scalePoint [ rdfs:label " << turtleString (info.choices[item]) << " ; rdf:value " << item << " ]";
    }
    // The newline and bracket close the blank node that pluginTtl joins into its lv2:port list.
    return ttl << "\n\t]";
}

// The seed's port lies outside the table: a whole number from 0 to kLargestSeedOnAPort, with a
// default of 0.
juce::String seedPort()
{
    juce::String ttl;
    return ttl << "[\n\t\ta lv2:InputPort, lv2:ControlPort ;\n"
               << "\t\tlv2:index " << (int) vt::lv2::kSeedPort << " ;\n"
               << "\t\tlv2:symbol \"seed\" ;\n\t\tlv2:name \"Seed\" ;\n"
               << "\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum " << (int) vt::lv2::kLargestSeedOnAPort << " ;\n"
               << "\t\tlv2:portProperty lv2:integer ;\n"
               << "\t\trdfs:comment \"The instance's random draws of hiss and wear: the same seed plays the same. At 0 the "
                  "instance keeps its own, or the one a saved session gives it\"\n\t]";
}

// A switch the host drives by its designation and shows as its own.
juce::String hostSwitchPort (vt::lv2::Port port, const char* symbol, const char* name, const char* designation, int defaultValue,
                             const char* kind)
{
    juce::String ttl;
    return ttl << "[\n\t\ta lv2:InputPort, lv2:ControlPort ;\n"
               << "\t\tlv2:index " << (int) port << " ;\n"
               << "\t\tlv2:symbol \"" << symbol << "\" ;\n\t\tlv2:name \"" << name << "\" ;\n"
               << "\t\tlv2:designation " << designation << " ;\n"
               << "\t\tlv2:default " << defaultValue << " ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
               << "\t\tlv2:portProperty " << kind << ", pprops:notOnGUI\n\t]";
}

// An atom sequence port. designatedControl marks it lv2:control, as pluginTtl does for control and
// notify. Only an output gets rsz:minimumSize, asking the host for kNotifyBufferBytes.
juce::String eventPort (vt::lv2::Port port, bool input, const char* symbol, const char* name, const char* supports, bool designatedControl)
{
    juce::String ttl;
    ttl << "[\n\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << ", atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports " << supports << " ;\n";
    if (designatedControl)
        ttl << "\t\tlv2:designation lv2:control ;\n";
    if (!input)
        ttl << "\t\trsz:minimumSize " << kNotifyBufferBytes << " ;\n";
    return ttl << "\t\tlv2:index " << (int) port << " ;\n\t\tlv2:symbol \"" << symbol << "\" ;\n\t\tlv2:name \"" << name << "\"\n\t]";
}

// Channel 1 is designated pg:left and any other channel pg:right. Each port joins the #input or
// #output stereo group that pluginTtl declares, and its symbol carries the channel, for example
// audio_out_2.
juce::String audioPort (vt::lv2::Port port, bool input, int channel)
{
    juce::String ttl;
    ttl << "[\n\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << ", lv2:AudioPort ;\n"
        << "\t\tlv2:index " << (int) port << " ;\n"
        << "\t\tlv2:symbol \"audio_" << (input ? "in_" : "out_") << channel << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "Audio In " : "Audio Out ") << channel << "\" ;\n"
        << "\t\tlv2:designation " << (channel == 1 ? "pg:left" : "pg:right") << " ;\n"
        << "\t\tpg:group <" << kPluginUri << (input ? "#input" : "#output") << ">\n\t]";
    return ttl;
}

// The editor as the plug-in's UI: an X11 UI in the plug-in's own binary, since
// it works on the instance itself (the tape, the wear it shows), and runs on the
// host's idle calls inside the host's window.
juce::String uiTtl (const juce::String& library)
{
    juce::String ttl;
    // The UI's block starts on a fresh line and ends with " .", so manifestTtl can append it
    // straight after the plug-in's block.
    ttl << "\n<" << vt::lv2::kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tui:binary <" << library << "> ;\n"
        << "\tlv2:requiredFeature ui:idleInterface, ui:parent, <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize, ui:touch ;\n"
        << "\tlv2:extensionData ui:idleInterface, ui:resize .\n";
    return ttl;
}

// Builds vantor.ttl: the two port groups, the two patch parameters, then the plug-in with every
// port. The tape file is writable only, while keep-tape is both writable and readable.
juce::String pluginTtl()
{
    juce::String ttl = kPrefixes;
    ttl << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";

    // These declare the groups the audio ports name through pg:group; their subjects use the same
    // #input and #output fragments that audioPort writes.
    ttl << "<" << kPluginUri << "#input>\n\ta pg:StereoGroup, pg:InputGroup ;\n\tlv2:symbol \"input\" ;\n\trdfs:label \"Input\" .\n\n"
        << "<" << kPluginUri << "#output>\n\ta pg:StereoGroup, pg:OutputGroup ;\n\tlv2:symbol \"output\" ;\n\trdfs:label \"Output\" .\n\n";

    ttl << "<" << vt::lv2::kTapeFileProperty << ">\n\ta lv2:Parameter ;\n\trdfs:label \"Load audio onto tape\" ;\n"
        << "\trdfs:comment \"A WAV, AIFF, FLAC or Ogg Vorbis file laid onto the tape, cut or padded to the loop\" ;\n"
        << "\trdfs:range atom:Path .\n\n"
        << "<" << vt::lv2::kKeepTapeProperty << ">\n\ta lv2:Parameter ;\n\trdfs:label \"Keep tape with session\" ;\n"
        << "\trdfs:comment \"Save the tape with the session, in a file beside it, and play it on when the session opens\" ;\n"
        << "\trdfs:range atom:Bool .\n\n";

    ttl << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin, lv2:DelayPlugin, doap:Project ;\n"
        << "\tdoap:name \"Vantor\" ;\n"
        << "\tdoap:license <https://vantor.audio/license> ;\n"
        << "\tdoap:maintainer [ foaf:name \"Vantor Audio\" ; foaf:homepage <https://vantor.audio> ] ;\n"
        << "\trdfs:comment \"A stereo tape loop that wears as it plays, in a space of its own\" ;\n"
        << "\tlv2:minorVersion " << VANTOR_VERSION_MINOR << " ;\n\tlv2:microVersion " << VANTOR_VERSION_MICRO << " ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable, work:schedule, state:makePath, state:mapPath, state:freePath, idpy:queue_draw ;\n"
        << "\tlv2:extensionData state:interface, work:interface, idpy:interface ;\n"
        << "\tpatch:writable <" << vt::lv2::kTapeFileProperty << ">, <" << vt::lv2::kKeepTapeProperty << "> ;\n"
        << "\tpatch:readable <" << vt::lv2::kKeepTapeProperty << "> ;\n"
        << "\tui:ui <" << vt::lv2::kUiUri << "> ;\n"
        << "\tlv2:port " << audioPort (vt::lv2::audioInLeft, true, 1) << ", " << audioPort (vt::lv2::audioInRight, true, 2) << ", "
        << audioPort (vt::lv2::audioOutLeft, false, 1) << ", " << audioPort (vt::lv2::audioOutRight, false, 2) << ", "
        << eventPort (vt::lv2::controlIn, true, "control", "Control", "time:Position, patch:Message", true) << ", "
        << eventPort (vt::lv2::notifyOut, false, "notify", "Notify", "patch:Message", true) << ", "
        << eventPort (vt::lv2::midiIn, true, "midi_in", "MIDI In", "midi:MidiEvent", false) << ", "
        << hostSwitchPort (vt::lv2::freeWheeling, "freeWheeling", "Free wheeling", "lv2:freeWheeling", 0, "lv2:toggled")
        << ", "
        // A whole number rather than a toggle: GStreamer 1.22 starts every
        // toggle off, whatever its default, which would bypass the plug-in.
        << hostSwitchPort (vt::lv2::enabled, "enabled", "Enabled", "lv2:enabled", 1, "lv2:integer");
    // Control ports follow the fixed ports in table order, each joined by a comma into the one
    // lv2:port list. The seed port comes last, and the final " ." ends the plug-in's statement.
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
        ttl << ", " << controlPort (control);
    ttl << ", " << seedPort() << " .\n";
    return ttl;
}

// Builds presets.ttl. Each factory preset is applied through setParameters to a store, and the
// port values are read back from that store, so each one is the value the store holds after the
// preset is applied.
juce::String presetsTtl()
{
    juce::String ttl = kPrefixes;
    for (const auto& preset : vt::factoryPresets())
    {
        // A new store for each preset, so no value carries over from the preset before.
        vt::PlainParameterStore parameters;
        vt::setParameters (parameters, preset.values, false);
        ttl << "\n<" << presetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.category);
        // The table's parameters alone: presets leave the session switches as they are.
        for (const auto& info : vt::kParameterTable)
            ttl << " ;\n\tlv2:port [ lv2:symbol \"" << info.id << "\" ; pset:value "
                << number (parameters.plainValue (vt::indexOf (info.param))) << " ]";
        // Each preset's subject URI is the same one manifestTtl lists, and the manifest points
        // here through rdfs:seeAlso.
        ttl << " .\n";
    }
    return ttl;
}

// Builds manifest.ttl: the plug-in with its binary and a pointer to vantor.ttl, the UI, and one
// entry per factory preset. The library name is written into the URI exactly as given.
juce::String manifestTtl (const juce::String& library)
{
    juce::String ttl = kPrefixes;
    ttl << "\n<" << kPluginUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << library << "> ;\n\trdfs:seeAlso <vantor.ttl> .\n"
        << uiTtl (library);
    for (const auto& preset : vt::factoryPresets())
        ttl << "\n<" << presetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n";
    return ttl;
}
} // namespace

// Writes the three files into BUNDLE, which is resolved against the working directory;
// LIBRARY_FILE_NAME becomes the binary that both the plug-in and the UI name. The exit code is 2
// for wrong usage, 1 for any directory or file that cannot be written, and 0 otherwise.
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: vantor-lv2-bundle BUNDLE LIBRARY_FILE_NAME\n";
        return 2;
    }
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Each file is written whole, with no byte-order mark and with "\n" line ends.
    const auto write = [&bundle] (const char* name, const juce::String& text)
    { return bundle.getChildFile (name).replaceWithText (text, false, false, "\n"); };
    // The || chain stops at the first failure, so any files after a failed one are not written in
    // that run.
    if (!bundle.createDirectory() || !write ("manifest.ttl", manifestTtl (argv[2])) || !write ("vantor.ttl", pluginTtl()) ||
        !write ("presets.ttl", presetsTtl()))
    {
        std::cerr << "vantor-lv2-bundle: cannot write into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
