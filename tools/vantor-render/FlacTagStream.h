#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vt::render
{
// The framework's FLAC writer has the encoder write its comments block with
// the encoder's vendor string alone. This stream passes the writer's bytes on
// and fills that block with the comments given ("TITLE=Night loop") as it
// goes by; what follows lies later by the block's growth, and the writer's
// closing rewrite of the stream's first block, which comes before it, lands
// where it was.
class FlacTagStream : public juce::OutputStream
{
public:
    FlacTagStream (std::unique_ptr<juce::OutputStream> destinationStream, const juce::StringArray& commentsToAdd);

    void flush() override { destination->flush(); }
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    // Once the held bytes reach past the comments block, or show there is
    // none, they go out, the block filled.
    bool releaseOnceTheCommentsArePast();

    std::unique_ptr<juce::OutputStream> destination;
    juce::StringArray comments;
    juce::MemoryBlock held;
    bool passing = false;
    juce::int64 position = 0;                 // where the writer is, as it counts
    juce::int64 blockStart = 0, blockEnd = 0; // the comments block, as the writer wrote it
    juce::int64 growth = 0;                   // how much later the bytes after it lie
};
} // namespace vt::render
