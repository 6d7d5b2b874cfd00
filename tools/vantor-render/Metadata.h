#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vt::render
{
// The tags of a render's input, as the framework's writers take them: a WAV
// or AIFF file's metadata as its reader gives it (for WAV the INFO list, bext,
// iXML, smpl, cue and the rest), and a FLAC file's Vorbis comments, read with
// libFLAC, under the WAV INFO keys of the same meaning (TITLE as INAM, ARTIST
// as IART, COMMENT as ICMT...), so that they reach a WAV output. Nothing for
// a file without tags.
juce::StringPairArray tagsOf (const juce::String& input, const juce::AudioFormatReader& reader);

// Those of the tags an output of this format holds: a WAV output takes WAV
// tags, an AIFF output AIFF tags (the framework writes each format's own
// kind), an Ogg Vorbis output the INFO tags of a WAV or FLAC input as Vorbis
// comments; a FLAC output takes none.
juce::StringPairArray tagsFor (const juce::StringPairArray& tags, const juce::AudioFormat& output);
// The tags a FLAC output carries, as Vorbis comments ("TITLE=Night loop"):
// a WAV or FLAC input's INFO tags (the framework's FLAC writer takes none, so
// FlacTagStream puts them in).
juce::StringArray flacCommentsFor (const juce::StringPairArray& tags, const juce::AudioFormat& output);
} // namespace vt::render
