#include "Lv2InlineDisplay.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace vt::lv2
{
namespace
{
// A strip's picture is wider than high, as the wear view is; Ardour gives the
// width and the most height it has room for.
constexpr std::uint32_t kWidthPerHeight = 3;
} // namespace

InlineDisplay::InlineDisplay (const InlineDisplayHost* hostToAsk, double sampleRate) noexcept
    : host (hostToAsk), framesPerDraw ((std::uint32_t) std::max (1.0, sampleRate / kDrawsPerSecond))
{
}

void InlineDisplay::blockRan (std::uint32_t frames) noexcept
{
    if (host == nullptr)
        return;
    // One picture for a block however long; what is left over counts on, so
    // the pictures keep their rate whatever the block length.
    framesSinceDraw += frames;
    if (framesSinceDraw >= framesPerDraw)
    {
        framesSinceDraw %= framesPerDraw;
        host->queue_draw (host->handle);
    }
}

InlineDisplayImage* InlineDisplay::render (const PublishedDisplay& display, std::uint32_t width, std::uint32_t maxHeight)
{
    const auto w = (int) std::max<std::uint32_t> (width, 1);
    const auto h = (int) std::clamp<std::uint32_t> (width / kWidthPerHeight, 1, std::max<std::uint32_t> (maxHeight, 1));
    pixels.assign ((std::size_t) (w * h), palette::panel.getARGB());

    const auto playhead = (int) std::lround (std::clamp (display.displayPlayhead.load(), 0.0f, 1.0f) * (float) (w - 1));
    for (int x = 0; x < w; ++x)
    {
        const auto bin = (std::size_t) (x * kDisplayBins / w);
        const auto health = 1.0f - std::clamp (display.displayWear[bin].load(), 0.0f, 1.0f);
        const auto colour = x == playhead ? palette::text : palette::wornTape.interpolatedWith (palette::healthyTape, health);
        const auto barHeight = x == playhead ? h : (int) std::lround (health * (float) h);
        for (int y = h - barHeight; y < h; ++y)
            pixels[(std::size_t) (y * w + x)] = colour.getARGB();
    }
    if (display.displayFrozen.load())
        for (int x = 0; x < w; ++x)
            for (const auto y : { 0, h - 1 })
                pixels[(std::size_t) (y * w + x)] = juce::Colours::white.getARGB();

    image = { reinterpret_cast<unsigned char*> (pixels.data()), w, h, w * (int) sizeof (std::uint32_t) };
    return &image;
}
} // namespace vt::lv2
