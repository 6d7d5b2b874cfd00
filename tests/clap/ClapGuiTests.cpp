// The editor under a CLAP host: embedded in the host's X11 window on a virtual
// display, driven by the host's timer, sized at its aspect ratio, and what the
// user clicks in it reaches the host as parameter events inside a gesture.

#include "ClapHost.h"
#include "HostWindow.h"
#include "PrivateUserFolders.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
using vt::test::HostedClap;
using vt::test::HostWindow;

// Goes through extension(), which throws when the plug-in offers no GUI extension, so a test
// without an editor fails with that message rather than using a null table.
const clap_plugin_gui_t& guiOf (const HostedClap& hosted)
{
    return hosted.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
}

// Runs the host's timers until `done` holds or two seconds have passed.
bool runTimersUntil (const HostedClap& hosted, const std::function<bool()>& done)
{
    // Each step calls on_timer for every timer the plug-in registered, which is how the editor's
    // pending work gets done here, so a condition about the X window can only change between these
    // steps.
    return vt::test::runUntil ([&hosted] { hosted.runTimers(); }, done);
}

// Searches by the display name the params extension reports and returns the first exact match; an
// index whose get_info fails is skipped, and no match throws, so a renamed parameter fails the
// test at once.
clap_id parameterNamed (const HostedClap& hosted, const std::string& name)
{
    const auto& params = hosted.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    for (std::uint32_t index = 0; index < params.count (hosted.plugin); ++index)
    {
        clap_param_info_t info{};
        if (params.get_info (hosted.plugin, index, &info) && name == info.name)
            return info.id;
    }
    throw std::runtime_error ("no parameter " + name);
}

// An editor opened, embedded and shown in a host's window.
struct OpenGui
{
    // Any failed step leaves `embedded` false, which each test asserts before going on. The
    // members are built in declaration order, so the window and the instance exist before this
    // body runs.
    OpenGui()
    {
        if (window.display == nullptr || hosted.plugin == nullptr || !gui.create (hosted.plugin, CLAP_WINDOW_API_X11, false))
            return;
        clap_window_t parent{};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window.window;
        // The editor is parented into the host's X11 window before it is shown; `embedded` holds
        // only if both calls succeed.
        embedded = gui.set_parent (hosted.plugin, &parent) && gui.show (hosted.plugin);
    }
    ~OpenGui()
    {
        // The body runs before the members are destroyed, so the editor is torn down while the
        // instance and the host window still exist.
        if (hosted.plugin != nullptr)
            gui.destroy (hosted.plugin);
    }

    // The editor's own window, once it shows inside the host's.
    Window editorWindow() const
    {
        // Before the editor maps there are no children and this returns 0, so callers poll with
        // runTimersUntil until it is nonzero.
        const auto children = window.children();
        return children.size() == 1 ? children.front() : 0;
    }

    vt::test::PrivateUserFolders userFolders; // the editor opens at its base size
    HostWindow window;
    HostedClap hosted;
    // Bound to the instance above; `hosted` must stay declared before this member, or guiOf would
    // read an instance not yet built.
    const clap_plugin_gui_t& gui = guiOf (hosted);
    bool embedded = false;
};
} // namespace

TEST (ClapGui, OffersAnEditorEmbeddedInAnX11WindowOnly)
{
    HostedClap hosted;
    ASSERT_NE (hosted.plugin, nullptr);
    const auto& gui = guiOf (hosted);
    EXPECT_TRUE (gui.is_api_supported (hosted.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui.is_api_supported (hosted.plugin, CLAP_WINDOW_API_X11, true)) << "no floating window";
    EXPECT_FALSE (gui.is_api_supported (hosted.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui.create (hosted.plugin, CLAP_WINDOW_API_WAYLAND, false));

    const char* api = nullptr;
    // Starting at true means the check below passes only if get_preferred_api actually writes
    // false.
    bool floating = true;
    ASSERT_TRUE (gui.get_preferred_api (hosted.plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);
}

// Qtractor reads a plug-in's type through an instance under a host that
// offers nothing, and greys out the editor of one that says no there.
TEST (ClapGui, OffersItsEditorToAHostWithoutTimersButOpensItOnlyWithThem)
{
    // With timers withheld, the host's get_extension returns null for timer support, so the editor
    // is still advertised but create must fail.
    HostedClap hosted (HostedClap::Timers::withheld);
    ASSERT_NE (hosted.plugin, nullptr);
    const auto& gui = guiOf (hosted);
    EXPECT_TRUE (gui.is_api_supported (hosted.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui.create (hosted.plugin, CLAP_WINDOW_API_X11, false)) << "nothing would run the editor's messages";
}

TEST (ClapGui, ShowsInTheHostsWindowAndTakesItsSizesAtItsAspectRatio)
{
    OpenGui open;
    ASSERT_NE (open.window.display, nullptr) << "the test runs on an X display";
    ASSERT_TRUE (open.embedded);
    // Exactly one timer is registered once the editor is shown.
    EXPECT_EQ (open.hosted.timerIds.size(), 1u) << "the editor's messages run on a timer of the host's";

    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (open.gui.get_size (open.hosted.plugin, &width, &height));
    EXPECT_EQ (std::pair (width, height), std::pair (860u, 780u));
    ASSERT_TRUE (runTimersUntil (open.hosted, [&open] { return open.editorWindow() != 0; }));
    const auto shown = open.window.attributesOf (open.editorWindow());
    EXPECT_EQ (shown.map_state, IsViewable);
    EXPECT_EQ (std::pair (shown.width, shown.height), std::pair (860, 780));

    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE (open.gui.can_resize (open.hosted.plugin));
    ASSERT_TRUE (open.gui.get_resize_hints (open.hosted.plugin, &hints));
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_EQ (std::pair (hints.aspect_ratio_width, hints.aspect_ratio_height), std::pair (860u, 780u));

    struct Case
    {
        std::uint32_t width, height, adjustedWidth, adjustedHeight;
    };
    // The smaller side decides; the limits are 75 % and 200 % of the base size.
    const Case cases[] = {
        { 1290, 1170, 1290, 1170 }, { 2000, 1170, 1290, 1170 }, { 1290, 400, 645, 585 }, { 10, 10, 645, 585 }, { 5000, 5000, 1720, 1560 },
    };
    // Each side's scale is taken against 860 x 780, the smaller wins and is clamped to 0.75–2.0.
    // For 2000 x 1170: 2000/860 ≈ 2.33 and 1170/780 = 1.5, so 1.5 gives 1290 x 1170; for 1290 x
    // 400 the scale 0.51 clamps to 0.75, giving 645 x 585; 5000 x 5000 clamps to 2.0, giving 1720
    // x 1560.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        width = c.width;
        height = c.height;
        ASSERT_TRUE (open.gui.adjust_size (open.hosted.plugin, &width, &height));
        EXPECT_EQ (std::pair (width, height), std::pair (c.adjustedWidth, c.adjustedHeight));
    }

    EXPECT_TRUE (open.gui.set_size (open.hosted.plugin, 1290, 1170));
    // 1000/860 ≈ 1.163 is smaller than 1000/780 ≈ 1.282, so the width decides and the height
    // becomes 780 × 1.163 ≈ 906.98, which get_size reports as 907.
    EXPECT_FALSE (open.gui.set_size (open.hosted.plugin, 1000, 1000)) << "off the aspect ratio: the editor takes the nearest size";
    ASSERT_TRUE (open.gui.get_size (open.hosted.plugin, &width, &height));
    EXPECT_EQ (std::pair (width, height), std::pair (1000u, 907u));
    // The child window only takes the new width after the timers have run.
    EXPECT_TRUE (runTimersUntil (open.hosted, [&open] { return open.window.attributesOf (open.editorWindow()).width == 1000; }));
    // resizeRequests fills only through the host's request_resize callback.
    EXPECT_TRUE (open.hosted.resizeRequests.empty()) << "a size the host set is not asked back of it";

    ASSERT_TRUE (open.gui.hide (open.hosted.plugin));
    EXPECT_TRUE (runTimersUntil (open.hosted, [&open] { return open.window.attributesOf (open.editorWindow()).map_state != IsViewable; }));

    open.gui.destroy (open.hosted.plugin);
    // Destroying the editor unregisters its timer and removes its child window from the host's
    // window.
    EXPECT_TRUE (open.hosted.timerIds.empty());
    EXPECT_TRUE (open.window.children().empty());
}

TEST (ClapGui, AClickInTheEditorReachesTheHostAsOneGesture)
{
    OpenGui open;
    ASSERT_NE (open.window.display, nullptr) << "the test runs on an X display";
    ASSERT_TRUE (open.embedded);
    ASSERT_TRUE (runTimersUntil (open.hosted, [&open] { return open.editorWindow() != 0; }));
    // Drains whatever the plug-in queued while opening, so `sent` later holds only what the click
    // produced.
    open.hosted.flush();
    const auto freeze = parameterNamed (open.hosted, "Freeze (hold loop)");
    ASSERT_EQ (open.hosted.value (freeze), 0.0);

    // The Freeze toggle sits in the loop row's right-hand strip.
    const auto click = "xdotool mousemove --window " + std::to_string (open.editorWindow()) + " 600 245 click 1";
    // Coordinates are relative to the editor's window; std::system returns 0 when xdotool
    // succeeded.
    ASSERT_EQ (std::system (click.c_str()), 0);

    std::vector<HostedClap::SentEvent> sent;
    // Events are gathered across flushes, since the three may arrive over more than one timer
    // tick.
    EXPECT_TRUE (runTimersUntil (open.hosted,
                                 [&]
                                 {
                                     const auto more = open.hosted.flush();
                                     sent.insert (sent.end(), more.begin(), more.end());
                                     return sent.size() >= 3;
                                 }));
    const std::vector<HostedClap::SentEvent> oneGesture{ { CLAP_EVENT_PARAM_GESTURE_BEGIN, freeze, 0.0 },
                                                         { CLAP_EVENT_PARAM_VALUE, freeze, 1.0 },
                                                         { CLAP_EVENT_PARAM_GESTURE_END, freeze, 0.0 } };
    EXPECT_EQ (sent, oneGesture);
    EXPECT_EQ (open.hosted.value (freeze), 1.0) << "the plug-in's next block takes it";
    // flushRequests is counted by the host's request_flush callback.
    EXPECT_GT (open.hosted.flushRequests.load(), 0) << "a host that runs no blocks is asked to flush";
}
