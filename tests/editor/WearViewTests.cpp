// The wear view read back from rendered pixels: panel, bars, playhead, level
// meter, age text and frozen badge, at the standard size and collapsed.

#include "EditorTestSupport.h"

#include "FontCompat.h"

#include <cmath>
#include <vector>

using namespace vt::test;
namespace palette = vt::palette;

namespace
{
constexpr int kWidth = 836;
constexpr int kHeight = 150;
// Row through the middle of the inner area, clear of the texts at its top.
constexpr int kMiddleRow = 80;

struct ViewUnderTest
{
    explicit ViewUnderTest (int width = kWidth, int height = kHeight)
    {
        view.setSize (width, height);
        setAllWear (1.0f);                     // fully worn tape draws no bars, leaving the panel bare
        display.displayPlayhead.store (0.25f); // x 214, clear of the texts and bin 128
    }

    void setAllWear (float wear)
    {
        for (auto& bin : display.displayWear)
            bin.store (wear);
    }

    juce::Image render() { return vt::test::render (view); }

    // The view reads only what the audio thread publishes: no processor needed.
    vt::PublishedDisplay display;
    WearView view{ display };
};

// A text drawn on the bare panel, for comparison with the view's own.
juce::Image renderTextOnPanel (const juce::String& text, juce::Colour colour, bool bold, float height, juce::Justification justification,
                               juce::Rectangle<float> box)
{
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (palette::panel);
    g.setColour (colour);
    g.setFont (vt::makeFont (height, bold));
    g.drawText (text, box, justification, true);
    return image;
}

const juce::Rectangle<int> kAgeBox{ 10, 10, 120, 14 };
const juce::Rectangle<int> kBadgeBox{ 736, 10, 80, 14 };

juce::Image ageReference (const juce::String& text)
{
    return renderTextOnPanel (text, palette::text, false, 11.0f, juce::Justification::left, kAgeBox.toFloat());
}

juce::Image frozenReference()
{
    return renderTextOnPanel ("FROZEN", palette::accent, true, 12.0f, juce::Justification::right, kBadgeBox.toFloat());
}

// The smallest rectangle holding every pixel of an image that differs from the background.
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background)
{
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!coloursNear (image.getPixelAt (x, y), background, 0))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}

// Contrast of two colours as the web's accessibility guidelines define it: 1 for
// equal colours up to 21 for black on white; 4.5 is their floor for small text.
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const auto v = channel / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// Rows of one column whose colour is near the given one.
std::vector<int> rowsOfColour (const juce::Image& image, int column, juce::Colour colour, int fromRow = 0)
{
    std::vector<int> rows;
    for (int y = fromRow; y < image.getHeight(); ++y)
        if (coloursNear (image.getPixelAt (column, y), colour, 3))
            rows.push_back (y);
    return rows;
}
} // namespace

TEST (WearView, PanelOutlineAndBackground)
{
    ViewUnderTest t;
    const auto image = t.render();
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, kMiddleRow), palette::panel)) << "margin left of the bars";
    EXPECT_TRUE (coloursNear (image.getPixelAt (400, kMiddleRow), palette::panel)) << "no bars on worn tape";
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, kMiddleRow), palette::dim)) << "outline";
    EXPECT_TRUE (coloursNear (image.getPixelAt (kWidth - 1, kMiddleRow), palette::dim));
    EXPECT_TRUE (coloursNear (image.getPixelAt (400, kHeight - 1), palette::dim));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners leave the view transparent";

    // In the editor, the background shows at the panel's corners.
    OpenEditor open;
    const auto editorImage = open.editor->createComponentSnapshot (open.editor->getLocalBounds());
    EXPECT_TRUE (coloursNear (editorImage.getPixelAt (2, 2), palette::background));
    EXPECT_TRUE (coloursNear (editorImage.getPixelAt (12, 40), palette::background)) << "wear view's top-left corner";
    EXPECT_TRUE (coloursNear (editorImage.getPixelAt (12 + 5, 40 + kMiddleRow), palette::panel));
    EXPECT_TRUE (coloursNear (editorImage.getPixelAt (430, 760), palette::background)) << "empty space below MASTER";
}

TEST (WearView, BarHeightAndColourFollowWear)
{
    const auto barColour = [] (int r, int g, int b)
    { return composite (palette::panel, juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b), 235); };
    struct Case
    {
        float wear;
        int height;
        juce::Colour colour;
    };
    const Case cases[] = {
        { 0.0f, 130, barColour (0xd9, 0xa0, 0x5b) },
        { -0.4f, 130, barColour (0xd9, 0xa0, 0x5b) },
        { 0.5f, 65, barColour (142, 100, 61) }, // halfway between worn and healthy
        { 1.0f, 0, palette::panel },
        { 1.7f, 0, palette::panel },
    };

    // Bin 128 alone on worn tape: it starts at 10 + 128 * 816 / 255 = 419.6 and is 3.6875 wide.
    constexpr int bin = 128;
    constexpr int column = 421;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wear);
        ViewUnderTest t;
        t.display.displayWear[bin].store (c.wear);
        const auto image = t.render();

        const auto rows = rowsOfColour (image, column, c.colour);
        if (c.height == 0)
        {
            EXPECT_EQ (countPixelsUnlike (image, { 415, 10, 15, 130 }, palette::panel, 3), 0);
            continue;
        }
        ASSERT_FALSE (rows.empty());
        EXPECT_EQ ((int) rows.size(), c.height);
        EXPECT_EQ (rows.back(), 139) << "bars stand on the inner area's bottom edge";
        EXPECT_EQ (rows.front(), 140 - c.height);
        EXPECT_TRUE (coloursNear (image.getPixelAt (column - 3, kHeight - 20), palette::panel)) << "neighbouring bins are worn";
        EXPECT_TRUE (coloursNear (image.getPixelAt (column + 4, kHeight - 20), palette::panel));
    }
}

TEST (WearView, BarsCoverTheInnerAreaWithoutGaps)
{
    ViewUnderTest t;
    t.setAllWear (0.0f);
    const auto image = t.render();
    // One bar over the panel. Columns shared by two bars' antialiased edges come
    // out a few levels darker; a gap would let the dark panel through.
    const auto oneBar = composite (palette::panel, palette::healthyTape, 235);
    // From the inner left edge to the last bar's end (826 + 3.69), save the level meter over it.
    for (int x = 10; x < 828; ++x)
        EXPECT_GE (image.getPixelAt (x, 130).getRed(), oneBar.getRed() - 10) << "x " << x;
    EXPECT_TRUE (coloursNear (image.getPixelAt (9, 130), palette::panel));
}

TEST (WearView, PlayheadIsClampedToTheInnerArea)
{
    struct Case
    {
        float playhead;
        int column;
    };
    const Case cases[] = { { -0.5f, 10 }, { 0.0f, 10 }, { 0.5f, 418 }, { 1.0f, 826 }, { 2.0f, 826 } };
    const auto line = composite (palette::panel, juce::Colours::white, 128);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playhead);
        ViewUnderTest t;
        t.display.displayPlayhead.store (c.playhead);
        const auto image = t.render();

        std::vector<int> fullColumns;
        for (int x = 0; x < kWidth; ++x)
            if (coloursNear (image.getPixelAt (x, kMiddleRow), line, 3))
                fullColumns.push_back (x);
        EXPECT_EQ (fullColumns, std::vector<int>{ c.column });
        // Below the age text, which is drawn over the line at the left edge.
        const auto rows = rowsOfColour (image, c.column, line, 25);
        EXPECT_EQ (rows.size(), 115u) << "the line spans the inner height";
        EXPECT_EQ (rows.back(), 139);
    }
}

TEST (WearView, LevelMeterRisesFromTheBottom)
{
    struct Case
    {
        float level;
        int filledRows;
    };
    // The track is 142 pixels high (4 to 146); rounded ends blur a pixel or two.
    const Case cases[] = { { 0.0f, 0 }, { -1.0f, 0 }, { 0.25f, 36 }, { 0.5f, 71 }, { 1.0f, 142 }, { 3.0f, 142 } };
    constexpr int column = 830;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        ViewUnderTest t;
        t.display.displayLevel.store (c.level);
        const auto image = t.render();

        const auto filled = rowsOfColour (image, column, palette::accent);
        const auto track = rowsOfColour (image, column, palette::dim);
        EXPECT_NEAR ((int) filled.size(), c.filledRows, 2);
        EXPECT_NEAR ((int) (filled.size() + track.size()), 142, 3) << "fill and track make the whole track";
        if (!filled.empty())
        {
            EXPECT_NEAR (filled.back(), 145, 1);
        }
        if (!track.empty())
        {
            EXPECT_NEAR (track.front(), 4, 1);
        }
    }
}

TEST (WearView, AgeTextRoundsHalvesToEven)
{
    struct Case
    {
        float age;
        const char* shown;
        const char* notShown;
    };
    const Case cases[] = {
        { 0.0f, "AGE 0%", "AGE 1%" },     { 0.125f, "AGE 12%", "AGE 13%" },  { 0.375f, "AGE 38%", "AGE 37%" },
        { 1.0f, "AGE 100%", "AGE 10%" },  { -0.25f, "AGE -25%", "AGE 25%" }, // the age is not clamped
        { 2.5f, "AGE 250%", "AGE 100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        ViewUnderTest t;
        t.display.displayAge.store (c.age);
        const auto image = t.render();

        const auto expected = ageReference (c.shown);
        ASSERT_GT (countPixelsUnlike (expected, kAgeBox, palette::panel), 20) << "the font renders visible text";
        EXPECT_TRUE (sameArea (image, kAgeBox, expected, kAgeBox.getPosition()));
        EXPECT_FALSE (sameArea (image, kAgeBox, ageReference (c.notShown), kAgeBox.getPosition()));
    }

    // Drawn over the bars: text-coloured pixels show on healthy tape.
    ViewUnderTest t;
    t.setAllWear (0.0f);
    const auto overBars = t.render();
    EXPECT_GT (kAgeBox.getWidth() * kAgeBox.getHeight() - countPixelsUnlike (overBars, kAgeBox, palette::text, 12), 5);
}

TEST (WearView, FrozenBadgeOnlyWhileFrozen)
{
    ViewUnderTest t;
    const auto thawed = t.render();
    EXPECT_EQ (countPixelsUnlike (thawed, kBadgeBox, palette::panel, 3), 0);

    t.display.displayFrozen.store (true);
    const auto frozen = t.render();
    const auto expected = frozenReference();
    ASSERT_GT (countPixelsUnlike (expected, kBadgeBox, palette::panel), 20);
    EXPECT_TRUE (sameArea (frozen, kBadgeBox, expected, kBadgeBox.getPosition()));
    EXPECT_TRUE (sameArea (frozen, kAgeBox, thawed, kAgeBox.getPosition())) << "the badge leaves the age alone";

    // Still visible on healthy tape.
    t.setAllWear (0.0f);
    const auto frozenOverBars = t.render();
    t.display.displayFrozen.store (false);
    const auto thawedOverBars = t.render();
    EXPECT_FALSE (sameArea (frozenOverBars, kBadgeBox, thawedOverBars, kBadgeBox.getPosition()));
}

TEST (WearView, NarrowViewCollapsesOntoTheInnerLeftEdge)
{
    // 19 wide: no inner width, the level track at 11 to 15.
    ViewUnderTest t (19, kHeight);
    t.display.displayPlayhead.store (0.0f);
    const auto atStart = t.render();
    t.display.displayPlayhead.store (1.0f);
    const auto atEnd = t.render();
    EXPECT_TRUE (sameArea (atStart, atStart.getBounds(), atEnd, {})) << "the playhead has nowhere to move";

    const auto line = composite (palette::panel, juce::Colours::white, 128);
    EXPECT_TRUE (coloursNear (atEnd.getPixelAt (10, kMiddleRow), line, 3));
    EXPECT_TRUE (coloursNear (atEnd.getPixelAt (9, kMiddleRow), palette::panel));

    // All 256 bars land on x 10, half a pixel wide: healthy tape changes that column only.
    t.setAllWear (0.0f);
    const auto healthy = t.render();
    for (int x = 0; x < 19; ++x)
    {
        const auto differs = healthy.getPixelAt (x, kMiddleRow) != atEnd.getPixelAt (x, kMiddleRow);
        EXPECT_EQ (differs, x == 10) << "x " << x;
    }
}

TEST (WearView, OverlaysReadOverHealthyBars)
{
    struct Case
    {
        const char* name;
        juce::Image reference;
        juce::Colour colour;
    };
    const Case cases[] = { { "age", ageReference ("AGE 0%"), palette::text }, { "badge", frozenReference(), palette::accent } };

    ViewUnderTest t;
    t.setAllWear (0.0f);
    t.display.displayAge.store (0.0f);
    t.display.displayFrozen.store (true);
    const auto image = t.render();
    ASSERT_TRUE (coloursNear (image.getPixelAt (400, kMiddleRow), palette::healthyTape, 20)) << "bright bars everywhere";
    ASSERT_LT (contrastRatio (palette::accent, palette::healthyTape), 1.5) << "the badge alone would vanish in the bars";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ink = inkBounds (c.reference, palette::panel);
        ASSERT_FALSE (ink.isEmpty());

        // The text itself is unchanged: same letters, colour and place as on bare tape.
        EXPECT_TRUE (sameArea (image, ink, c.reference, ink.getPosition()));

        // A dark frame one pixel around the letters, where the bars would otherwise show.
        const auto frame = ink.expanded (1);
        for (int x = frame.getX(); x < frame.getRight(); ++x)
            for (const auto y : { frame.getY(), frame.getBottom() - 1 })
                EXPECT_LT (contrastRatio (image.getPixelAt (x, y), palette::panel), 1.1) << x << ", " << y;
        for (int y = frame.getY(); y < frame.getBottom(); ++y)
            for (const auto x : { frame.getX(), frame.getRight() - 1 })
                EXPECT_LT (contrastRatio (image.getPixelAt (x, y), palette::panel), 1.1) << x << ", " << y;

        EXPECT_GE (contrastRatio (c.colour, palette::panel), 4.5) << "readable on its backing";
    }

    // The backing hugs the text: past its ends the bars show again.
    EXPECT_TRUE (coloursNear (image.getPixelAt (120, 16), palette::healthyTape, 20)) << "right of a short age text";
    EXPECT_TRUE (coloursNear (image.getPixelAt (740, 16), palette::healthyTape, 20)) << "left of the badge";
}
