#pragma once

// Shared helpers of the editor tests: an editor opened and closed as a host
// does, lookup of its controls by what the user sees, message pumping and
// pixel reading.

#include "HostSupport.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PrivateUserFolders.h"
#include "ProcessorEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

namespace juce
{
// JUCE's Linux message dispatcher; its public wrapper runDispatchLoopUntil is
// compiled out while modal loops are disabled.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

// Readable rectangles in test failures.
inline void PrintTo (const Rectangle<int>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace vt::test
{
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches = nullptr)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            if (matches == nullptr || matches (*typed))
                return typed;
    return nullptr;
}

// Counts a parameter's gestures as a host writing automation sees them.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& watched) : parameter (watched) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

// Opens the processor's editor the way a host does and tells the processor
// before deleting it.
struct OpenEditor
{
    // With the default seed, so the seed's label reads the same in every run.
    OpenEditor()
    {
        processor.session().setSeed (vt::Xorshift32::kSeed);
        open();
    }

    ~OpenEditor() { close(); }

    void close()
    {
        processor.editorBeingDeleted (window.get());
        window.reset();
        editor = nullptr;
    }

    // Closes the editor and opens a new one, as a user closing and opening the window.
    void reopen()
    {
        close();
        open();
    }

    // A parameter moved by the host, as the editor shows it from its next tick on.
    void moveFromHost (const juce::String& id, float plainValue)
    {
        setPlainValue (processor, id, plainValue);
        panel().refreshControls();
    }

    // What the editor shows, laid out at its base size.
    EditorPanel& panel() { return *findChild<EditorPanel> (*editor); }

    PrivateUserFolders userFolders;
    VantorProcessor processor;
    // The host's window, and the editor inside it.
    std::unique_ptr<ProcessorEditor> window;
    VantorEditor* editor = nullptr;

private:
    void open()
    {
        window.reset (dynamic_cast<ProcessorEditor*> (processor.createEditorIfNeeded()));
        editor = &window->editor();
    }
};

// Handles whatever is queued on the message thread, then keeps doing so until
// the given time has passed.
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

inline juce::Label* findLabel (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::Label> (parent, [&text] (juce::Label& l) { return l.getText() == text; });
}

inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::Button> (parent, [&text] (juce::Button& b) { return b.getButtonText() == text; });
}

// A knob's slider is the child added just before its caption.
inline juce::Slider* findKnobSlider (juce::Component& parent, const juce::String& caption)
{
    const auto index = parent.getIndexOfChildComponent (findLabel (parent, caption));
    return index > 0 ? dynamic_cast<juce::Slider*> (parent.getChildComponent (index - 1)) : nullptr;
}

inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

inline bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// An opaque background covered by a colour of the given alpha.
inline juce::Colour composite (juce::Colour background, juce::Colour colour, int alpha)
{
    const auto mix = [alpha] (int under, int over)
    { return (juce::uint8) juce::roundToInt ((over * alpha + under * (255 - alpha)) / 255.0); };
    return juce::Colour (mix (background.getRed(), colour.getRed()), mix (background.getGreen(), colour.getGreen()),
                         mix (background.getBlue(), colour.getBlue()));
}

// How many pixels of an area are far from the given colour: text shows up as such pixels.
inline int countPixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!coloursNear (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

inline bool sameArea (const juce::Image& a, juce::Rectangle<int> areaOfA, const juce::Image& b, juce::Point<int> originInB)
{
    for (int y = 0; y < areaOfA.getHeight(); ++y)
        for (int x = 0; x < areaOfA.getWidth(); ++x)
            if (a.getPixelAt (areaOfA.getX() + x, areaOfA.getY() + y) != b.getPixelAt (originInB.x + x, originInB.y + y))
                return false;
    return true;
}
} // namespace vt::test
