#pragma once

// A host's top-level X11 window on the display the test runs on, for the
// tests of plug-in editors our own shells embed, and a way to wait on them.

#include <gtest/gtest.h>
// After the test framework, whose templates the X headers' macros (None, Bool) would break.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace vt::test
{
struct HostWindow
{
    HostWindow()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1800, 1600, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // The plug-in's windows inside this one.
    std::vector<Window> children() const
    {
        XSync (display, False);
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
            found.assign (list, list + count);
        if (list != nullptr)
            XFree (list);
        return found;
    }
    XWindowAttributes attributesOf (Window child) const
    {
        XSync (display, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes (display, child, &attributes);
        return attributes;
    }

    Display* display = nullptr;
    Window window = 0;
};

// Calls the host's periodic callback (a timer, an idle call) until `done`
// holds or two seconds have passed.
inline bool runUntil (const std::function<void()>& hostTick, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (std::chrono::steady_clock::now() < end)
    {
        hostTick();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}
} // namespace vt::test
