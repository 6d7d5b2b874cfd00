#pragma once

#include "TapeImage.h"

#include <juce_core/juce_core.h>

namespace vt
{
// What the editor's tape menu and its wear view do with the instance's tape:
// load a sound file onto it, save it as WAV and switch keeping it with the
// session. On the message thread unless said otherwise; each action returns
// what went wrong, or nothing.
class TapeActions
{
public:
    // The tape as it stood when a load was asked for: a file is read to fit it,
    // and the tape it is put on must still be the same.
    struct TapeTarget
    {
        double sampleRate = 0.0;
        float loopLength = 0.0f;
        int ringSize = 0;
    };

    virtual ~TapeActions() = default;

    // Loading in three steps, so that decoding can run on a thread of its own
    // and never hold the message thread: the target taken, a file read for it,
    // then the read tape put on, unless the target changed meanwhile.
    virtual TapeTarget tapeTarget() const noexcept = 0;
    // On any thread: reads the file into the image and touches nothing else.
    virtual juce::String readTapeFile (const juce::File& file, const TapeTarget& target, TapeImage& image) const = 0;
    virtual juce::String putTapeOn (TapeImage& image, const TapeTarget& target) = 0;

    virtual juce::String saveTapeToFile (const juce::File& file) = 0;

    // Whether the saved session carries the tape.
    virtual bool keepsTapeWithSession() const noexcept = 0;
    virtual void setKeepsTapeWithSession (bool keep) noexcept = 0;
};
} // namespace vt
