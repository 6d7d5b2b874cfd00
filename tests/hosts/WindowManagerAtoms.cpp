// A bare virtual X server has no window manager, so the atoms a window manager
// would create (WM_STATE and the _NET_WM ones) do not exist. JUCE's windows ask
// for them, and outside a JUCEApplication JUCE installs no X error handler, so
// the first such query would end the test process. This creates them before
// main() starts JUCE and keeps its connection open, so the server does not
// reset and drop them. Without a display it does nothing.

#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    Display* display = XOpenDisplay (nullptr);
};

const WindowManagerAtoms createdBeforeJuceStarts;
} // namespace
