#pragma once

// Ardour's inline display: a small picture of the tape's wear that Ardour
// draws in the plug-in's mixer strip. Its ABI is Ardour's own extension, in no
// Debian header, so its structs are declared here as Ardour defines them,
// under our own names.

#include "EditorViews.h"

#include <lv2/core/lv2.h>

#include <cstdint>
#include <vector>

namespace vt::lv2
{
inline constexpr const char* kInlineDisplayInterface = "http://harrisonconsoles.com/lv2/inlinedisplay#interface";
inline constexpr const char* kInlineDisplayQueueDraw = "http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw";

extern "C"
{
    // ARGB32 pixels (native byte order, premultiplied), owned by the plug-in.
    struct InlineDisplayImage
    {
        unsigned char* data;
        int width;
        int height;
        int stride;
    };

    // The host's feature: asks it, from run(), to render the picture anew.
    struct InlineDisplayHost
    {
        void* handle;
        void (*queue_draw) (void* handle);
    };

    // The plug-in's interface: the picture at most `maxHeight` high, rendered
    // on the host's GUI thread.
    struct InlineDisplayInterface
    {
        InlineDisplayImage* (*render) (LV2_Handle instance, std::uint32_t width, std::uint32_t maxHeight);
    };
}

// The wear map in a mixer strip: a bar per column, as high as the tape there is
// healthy, in the editor's colours, with the play head; framed in white while frozen.
class InlineDisplay
{
public:
    // Pictures a second: as often as the wear view moves noticeably.
    static constexpr double kDrawsPerSecond = 15.0;

    InlineDisplay (const InlineDisplayHost* host, double sampleRate) noexcept;

    // In run(): asks the host for a new picture at the display's rate.
    void blockRan (std::uint32_t frames) noexcept;

    // On the host's GUI thread; the pixels stay the plug-in's until the next render.
    InlineDisplayImage* render (const PublishedDisplay& display, std::uint32_t width, std::uint32_t maxHeight);

private:
    const InlineDisplayHost* const host;
    const std::uint32_t framesPerDraw;
    std::uint32_t framesSinceDraw = 0;
    std::vector<std::uint32_t> pixels;
    InlineDisplayImage image{};
};
} // namespace vt::lv2
