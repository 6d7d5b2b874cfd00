/*
 * Turns a render's results into the tool's reports: a one-line text summary, a JSON-ready object,
 * a listing of every parameter, and an object for a failed job. Both summary forms turn frame
 * counts into seconds with the summary's own sample rate and branch on whether the job was
 * rendered or only checked (--dry-run). Values that a dry run cannot know become void vars, which
 * JSON writes as null. Each object is a DynamicObject handed to a var, which then owns it.
 */
#include "Report.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vt::render
{
namespace
{
// For example, 96000 frames at 48000 Hz gives 2.0 seconds.
double seconds (juce::int64 frames, double sampleRate)
{
    return (double) frames / sampleRate;
}

// Parameter values as people write them ("0.307", not the float's nearest double).
double shortestDouble (float value)
{
    // Formats the float as a juce::String and parses that text back, so the result is the decimal
    // the text shows rather than the float widened bit for bit.
    return juce::String (value).getDoubleValue();
}

const char* tailEndName (TailEnd end)
{
    switch (end)
    {
        case TailEnd::fixed:
            return "fixed";
        case TailEnd::silence:
            return "silence";
        case TailEnd::settled:
            return "settled";
        case TailEnd::limit:
            return "limit";
    }
    // Reached only if the value matches none of the four enumerators; it then has no name.
    return "";
}
} // namespace

juce::String clippingText (const RenderSummary& summary)
{
    // For example, "12 samples at or beyond +-0.999"; summaryLine reuses this wording.
    return juce::String (summary.clippedSamples) + " samples at or beyond +-" + juce::String (kClipLevel);
}

juce::String summaryLine (const RenderSummary& summary)
{
    const auto audioSeconds = seconds (summary.frames, summary.sampleRate);
    // A dry run reports only the input's length (frames minus tailFrames), since an automatic
    // tail's length is unknown until rendered; any channel count other than 1 is called stereo.
    if (!summary.rendered)
        return summary.job.output + ": would render " + summary.job.input + " (" + (summary.numChannels == 1 ? "mono" : "stereo") + " at " +
               juce::String (summary.sampleRate) + " Hz, " +
               juce::String (seconds (summary.frames - summary.tailFrames, summary.sampleRate), 3) + " s before the tail)";

    // The realtime factor is audio seconds over wall seconds: 10 s of audio rendered in 2 s reads
    // "5.0x realtime".
    auto line = summary.job.output + ": " + juce::String (audioSeconds, 3) + " s of audio rendered in " +
                juce::String (summary.wallSeconds, 3) + " s (" + juce::String (audioSeconds / summary.wallSeconds, 1) + "x realtime)";
    // A fixed tail is not mentioned; any end other than silence or settled is described as
    // --tail-max.
    if (summary.tailEnd != TailEnd::fixed)
        line << "; the tail of " << juce::String (seconds (summary.tailFrames, summary.sampleRate), 3) << " s ended "
             << (summary.tailEnd == TailEnd::silence   ? "when the output had died away"
                 : summary.tailEnd == TailEnd::settled ? "when the output had settled at its noise floor"
                                                       : "at --tail-max");
    // The fade clause continues the tail clause, ahead of any clipping note.
    if (summary.tailFadeFrames > 0)
        line << ", fading out over its last " << juce::String (seconds (summary.tailFadeFrames, summary.sampleRate), 3) << " s";
    if (summary.clippedSamples > 0)
        line << "; " << clippingText (summary);
    return line;
}

juce::var summaryObject (const RenderSummary& summary)
{
    // The input's length is known even in a dry run, unlike the total.
    const auto inputFrames = summary.frames - summary.tailFrames;
    // An automatic tail's length is known only once rendered.
    const auto lengthKnown = summary.rendered || summary.tailEnd == TailEnd::fixed;
    // In a dry run, measured values become void and are written as null.
    const auto ifRendered = [&summary] (juce::var value) { return summary.rendered ? value : juce::var(); };

    // Keyed by parameter id; setProperty replaces an existing key, so a repeated id keeps its last
    // value.
    auto* parameters = new juce::DynamicObject();
    for (const auto& setting : summary.parametersAtStart)
        parameters->setProperty (setting.id, shortestDouble (setting.plainValue));

    auto* object = new juce::DynamicObject();
    object->setProperty ("input", summary.job.input);
    object->setProperty ("output", summary.job.output);
    object->setProperty ("sampleRate", summary.sampleRate);
    object->setProperty ("outputSampleRate", summary.outputSampleRate);
    object->setProperty ("channels", summary.numChannels);
    object->setProperty ("inputFrames", inputFrames);
    // These five tail and length fields are null together when an automatic tail has not been
    // rendered.
    object->setProperty ("frames", lengthKnown ? juce::var (summary.frames) : juce::var());
    object->setProperty ("durationSeconds", lengthKnown ? juce::var (seconds (summary.frames, summary.sampleRate)) : juce::var());
    object->setProperty ("tailSeconds", lengthKnown ? juce::var (seconds (summary.tailFrames, summary.sampleRate)) : juce::var());
    object->setProperty ("tailEndedBy", lengthKnown ? juce::var (tailEndName (summary.tailEnd)) : juce::var());
    // 0 when the tail ended without a fade: silent already, or of a fixed length.
    object->setProperty ("tailFadeSeconds", lengthKnown ? juce::var (seconds (summary.tailFadeFrames, summary.sampleRate)) : juce::var());
    // Silence has no level in decibels; JSON has no minus infinity.
    object->setProperty ("peakDbfs",
                         summary.peak > 0.0f ? ifRendered (juce::Decibels::gainToDecibels ((double) summary.peak, -1000.0)) : juce::var());
    object->setProperty ("clippedSamples", ifRendered (summary.clippedSamples));
    object->setProperty ("nonFiniteSamples", ifRendered (summary.nonFiniteSamples));
    object->setProperty ("wallSeconds", ifRendered (summary.wallSeconds));
    // The same ratio as the summary line's "x realtime".
    object->setProperty ("realtimeFactor", ifRendered (seconds (summary.frames, summary.sampleRate) / summary.wallSeconds));
    object->setProperty ("parameters", parameters);
    object->setProperty ("warnings", summary.warnings);
    // The inverse of rendered, so a reader can tell nulls from a dry run apart from nulls for
    // other reasons.
    object->setProperty ("dryRun", !summary.rendered);
    object->setProperty ("version", VANTOR_VERSION);
    return object;
}

juce::var parameterList()
{
    juce::Array<juce::var> list;
    for (const auto& info : kParameterTable)
    {
        auto* entry = new juce::DynamicObject();
        // Entries follow the order of kParameterTable, but index comes from indexOf, not from the
        // position in the loop.
        entry->setProperty ("index", (int) indexOf (info.param));
        entry->setProperty ("id", info.id);
        entry->setProperty ("name", info.name);
        // A toggle parameter is listed with the kind "switch", the same kind the session switches
        // use.
        entry->setProperty ("kind", info.kind == ParameterKind::continuous ? "continuous"
                                    : info.kind == ParameterKind::toggle   ? "switch"
                                                                           : "choice");
        entry->setProperty ("min", shortestDouble (info.start));
        entry->setProperty ("max", shortestDouble (info.end));
        entry->setProperty ("step", shortestDouble (info.interval));
        entry->setProperty ("default", shortestDouble (info.defaultValue));
        entry->setProperty ("unit", info.unit);
        if (info.kind == ParameterKind::choice)
            entry->setProperty ("items", juce::StringArray (info.choices, info.numChoices));
        list.add (entry);
    }
    // The session's switches follow the table, as the host lists them.
    for (const auto& info : kSessionSwitchTable)
    {
        auto* entry = new juce::DynamicObject();
        // Session switches are numbered after the table's parameters: a switch whose which is 0
        // gets index kNumParameters.
        entry->setProperty ("index", (int) (kNumParameters + (size_t) info.which));
        entry->setProperty ("id", info.id);
        entry->setProperty ("name", info.name);
        entry->setProperty ("kind", "switch");
        entry->setProperty ("min", 0);
        entry->setProperty ("max", 1);
        entry->setProperty ("step", 1);
        entry->setProperty ("default", 0);
        entry->setProperty ("unit", "");
        list.add (entry);
    }
    return list;
}
// Only the job's paths, the message and the version; no summary fields, since a failed job has
// none.
juce::var failureObject (const RenderJob& job, const juce::String& message)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", job.input);
    object->setProperty ("output", job.output);
    object->setProperty ("error", message);
    object->setProperty ("version", VANTOR_VERSION);
    return object;
}
} // namespace vt::render
