#pragma once

#include "Renderer.h"

namespace vt::render
{
// The line a finished render prints on stderr: length, time, realtime factor,
// and how the tail ended and how many samples clipped when that is news.
juce::String summaryLine (const RenderSummary& summary);

// The same as one JSON object, for scripts; measurements are null in a dry run.
juce::var summaryObject (const RenderSummary& summary);

// A file of a batch that failed, as one JSON object.
juce::var failureObject (const RenderJob& job, const juce::String& message);

// The parameters as --list-params prints them, as a JSON array of objects.
juce::var parameterList();

// "N samples at or beyond +-0.999" for a render that clipped.
juce::String clippingText (const RenderSummary& summary);
} // namespace vt::render
