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

// Vorbis comment fields, the WAV INFO keys that say the same, and the keys
// the framework's Ogg Vorbis writer takes them by.
struct CommentField
{
    const char* vorbis;
    const char* info;
    const char* ogg;
};
const CommentField kCommentFields[] = {
    { "TITLE", juce::WavAudioFormat::riffInfoTitle, juce::OggVorbisAudioFormat::id3title },
    { "ARTIST", juce::WavAudioFormat::riffInfoArtist, juce::OggVorbisAudioFormat::id3artist },
    { "ALBUM", juce::WavAudioFormat::riffInfoProductName, juce::OggVorbisAudioFormat::id3album },
    { "COMMENT", juce::WavAudioFormat::riffInfoComment2, juce::OggVorbisAudioFormat::id3comment },
    { "DESCRIPTION", juce::WavAudioFormat::riffInfoComment2, juce::OggVorbisAudioFormat::id3comment },
    { "DATE", juce::WavAudioFormat::riffInfoDateCreated, juce::OggVorbisAudioFormat::id3date },
    { "GENRE", juce::WavAudioFormat::riffInfoGenre, juce::OggVorbisAudioFormat::id3genre },
    { "COPYRIGHT", juce::WavAudioFormat::riffInfoCopyright, nullptr },
    { "TRACKNUMBER", juce::WavAudioFormat::riffInfoTrackNumber, juce::OggVorbisAudioFormat::id3trackNumber },
    { "ENCODER", juce::WavAudioFormat::riffInfoSoftware, juce::OggVorbisAudioFormat::encoderName },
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

juce::StringArray flacCommentsFor (const juce::StringPairArray& tags, const juce::AudioFormat& output)
{
    juce::StringArray comments, keysTaken;
    if (tags.getValue (kSourceKey, {}) != "WAV" || dynamic_cast<const juce::FlacAudioFormat*> (&output) == nullptr)
        return comments;
    // The first field of each INFO key, as on reading.
    for (const auto& field : kCommentFields)
        if (tags.containsKey (field.info) && keysTaken.addIfNotAlreadyThere (field.info))
            comments.add (juce::String (field.vorbis) + "=" + tags[field.info]);
    return comments;
}

juce::StringPairArray tagsFor (const juce::StringPairArray& tags, const juce::AudioFormat& output)
{
    const auto source = tags.getValue (kSourceKey, {});
    if (source == "WAV" && dynamic_cast<const juce::OggVorbisAudioFormat*> (&output) != nullptr)
    {
        // INFO tags as Vorbis comments, the first field of each key.
        juce::StringPairArray comments;
        for (const auto& field : kCommentFields)
            if (field.ogg != nullptr && tags.containsKey (field.info) && !comments.containsKey (field.ogg))
                comments.set (field.ogg, tags[field.info]);
        return comments;
    }
    const auto holds = (source == "WAV" && dynamic_cast<const juce::WavAudioFormat*> (&output) != nullptr) ||
                       (source == "AIFF" && dynamic_cast<const juce::AiffAudioFormat*> (&output) != nullptr);
    return holds ? tags : juce::StringPairArray();
}
} // namespace vt::render
