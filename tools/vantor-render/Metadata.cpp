#include "Metadata.h"

#include "Paths.h"

#include <FLAC/metadata.h>

#include <memory>

namespace vt::render
{
namespace
{
// Where the framework's readers say which format their values belong to.
constexpr const char* kSourceKey = "MetaDataSource";

// Vorbis comment fields and the WAV INFO keys that say the same.
struct CommentField
{
    const char* vorbis;
    const char* info;
};
const CommentField kCommentFields[] = {
    { "TITLE", juce::WavAudioFormat::riffInfoTitle },
    { "ARTIST", juce::WavAudioFormat::riffInfoArtist },
    { "ALBUM", juce::WavAudioFormat::riffInfoProductName },
    { "COMMENT", juce::WavAudioFormat::riffInfoComment2 },
    { "DESCRIPTION", juce::WavAudioFormat::riffInfoComment2 },
    { "DATE", juce::WavAudioFormat::riffInfoDateCreated },
    { "GENRE", juce::WavAudioFormat::riffInfoGenre },
    { "COPYRIGHT", juce::WavAudioFormat::riffInfoCopyright },
    { "TRACKNUMBER", juce::WavAudioFormat::riffInfoTrackNumber },
    { "ENCODER", juce::WavAudioFormat::riffInfoSoftware },
};

struct MetadataDeleter
{
    void operator() (FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete (block); }
};

// A FLAC file's Vorbis comments under their WAV INFO keys; fields without one are left out.
juce::StringPairArray flacTags (const juce::File& file)
{
    juce::StringPairArray tags;
    FLAC__StreamMetadata* read = nullptr;
    if (!FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &read))
        return tags;
    const std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> block (read);
    const auto& comments = block->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
    {
        const auto& entry = comments.comments[i];
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (entry.entry), (int) entry.length);
        const auto field = text.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
        for (const auto& known : kCommentFields)
            if (field == known.vorbis && !tags.containsKey (known.info))
                tags.set (known.info, text.fromFirstOccurrenceOf ("=", false, false));
    }
    if (tags.size() > 0)
        tags.set (kSourceKey, "WAV");
    return tags;
}
} // namespace

juce::StringPairArray tagsOf (const juce::String& input, const juce::AudioFormatReader& reader)
{
    if (reader.getFormatName() == juce::FlacAudioFormat().getFormatName() && input != "-")
        return flacTags (resolve (input));
    // The WAV reader gives an extensible format's channel mask among the
    // values: the output's own layout, no tag. A file with no more has no
    // tags, and its output none either (the writer would add a sampler chunk
    // of defaults to any values at all).
    auto tags = reader.metadataValues;
    tags.remove ("ChannelMask");
    return tags.size() > 1 ? tags : juce::StringPairArray();
}

juce::StringPairArray tagsFor (const juce::StringPairArray& tags, const juce::AudioFormat& output)
{
    const auto source = tags.getValue (kSourceKey, {});
    const auto holds = (source == "WAV" && dynamic_cast<const juce::WavAudioFormat*> (&output) != nullptr) ||
                       (source == "AIFF" && dynamic_cast<const juce::AiffAudioFormat*> (&output) != nullptr);
    return holds ? tags : juce::StringPairArray();
}
} // namespace vt::render
