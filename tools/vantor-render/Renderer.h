#pragma once

#include "RenderOptions.h"

#include <atomic>

namespace vt::render
{
// An output sample at or beyond this magnitude counts as clipped: the output
// stage's soft limiter only gets there when driven hard.
inline constexpr float kClipLevel = 0.999f;

// What ended the audio after the input.
enum class TailEnd
{
    fixed,   // the length --tail asked for
    silence, // the output stayed below the level --tail auto asked for
    settled, // the output stopped falling, at its own noise floor
    limit    // --tail-max, before the output died away
};

struct RenderSummary
{
    RenderJob job;
    double sampleRate = 0.0, outputSampleRate = 0.0; // the render's (the input's) and the output's (--rate)
    int numChannels = 0;
    juce::int64 frames = 0, tailFrames = 0; // the tail is part of frames
    TailEnd tailEnd = TailEnd::fixed;
    juce::int64 tailFadeFrames = 0;   // the last frames, faded out: the tail stopped while still above its silence level
    float peak = 0.0f;                // largest output magnitude
    juce::int64 clippedSamples = 0;   // over all channels
    juce::int64 nonFiniteSamples = 0; // NaN or infinite input samples, rendered as silence
    double wallSeconds = 0.0;
    std::vector<ParameterSetting> parametersAtStart; // every parameter, as the first block sees it
    bool rendered = false;                           // false for --dry-run
    juce::StringArray warnings;                      // what the tool worked around, one line each
};

// Frames written so far and the frames expected (the most an automatic tail
// may add included), for a progress display on another thread.
struct RenderProgress
{
    std::atomic<juce::int64> done{ 0 }, total{ 0 };
};

// Refuses, before anything is written, a run in which any output (OUTPUT,
// --save-state, --save-tape) is one of its inputs (INPUT, --state, a --preset
// file, --automation, --load-tape) or another output, by name or under any
// other (the same device and inode), or is an existing device, pipe or socket:
// a batch would replace an input before reading it, and --overwrite would swap
// a device for a file. Throws RenderError.
void checkOutputs (const RenderOptions& options);

// Hosts a new processor as a plug-in host does and writes its output to the
// job's output. Either the output is complete at the end or it is left
// untouched. With --dry-run it checks everything and renders nothing.
RenderSummary render (const RenderOptions& options, const RenderJob& job, RenderProgress& progress);
} // namespace vt::render
