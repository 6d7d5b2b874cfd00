// The editor as the LV2's UI, as a host of X11 UIs opens it: found in the
// bundle's description, instantiated on the instance it shows with a window of
// the host's on a virtual display, driven by the host's idle calls, and what
// the user clicks in it reaches the host as a port write inside a touch.

#include "Lv2Host.h"
#include "PrivateUserFolders.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Last: the X headers' macros (None, Bool) break the headers of other libraries.
#include "HostWindow.h"

namespace
{
using vt::test::HostedLv2;
using vt::test::HostWindow;
using vt::test::lv2World;

// The bundle's UI: its class and binary as the description gives them.
struct DescribedUi
{
    DescribedUi()
    {
        auto* uis = lilv_plugin_get_uis (lv2World().plugin);
        LILV_FOREACH (uis, it, uis)
        {
            const auto* ui = lilv_uis_get (uis, it);
            uri = lilv_node_as_uri (lilv_ui_get_uri (ui));
            auto* x11 = lilv_new_uri (lv2World().world, LV2_UI__X11UI);
            isX11 = lilv_ui_is_a (ui, x11);
            lilv_node_free (x11);
            char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
            binary = path;
            lilv_free (path);
            ++count;
        }
        lilv_uis_free (uis);
    }

    int count = 0;
    std::string uri, binary;
    bool isX11 = false;
};

// What the host heard from the UI.
struct HostSide
{
    struct Write
    {
        std::uint32_t port;
        float value;
        bool operator== (const Write& other) const { return port == other.port && value == other.value; }
    };
    std::vector<Write> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizes;

    LV2UI_Touch touch{ this, [] (LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed)
                       { static_cast<HostSide*> (self)->touches.emplace_back (port, grabbed); } };
    LV2UI_Resize resize{ this, [] (LV2UI_Feature_Handle self, int width, int height)
                         {
                             static_cast<HostSide*> (self)->sizes.emplace_back (width, height);
                             return 0;
                         } };
    static void write (LV2UI_Controller self, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof (float))
            static_cast<HostSide*> (self)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
    }
};

// The UI opened on an instance in a host's window, and closed at the end.
struct OpenUi
{
    OpenUi()
    {
        library = dlopen (described.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr || window.display == nullptr)
            return;
        const auto entry = reinterpret_cast<const LV2UI_Descriptor* (*) (std::uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;
        const LV2_Feature instanceAccess{ LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.instance) };
        const LV2_Feature parent{ LV2_UI__parent, reinterpret_cast<void*> (window.window) };
        const LV2_Feature touch{ LV2_UI__touch, &host.touch };
        const LV2_Feature resize{ LV2_UI__resize, &host.resize };
        const LV2_Feature map{ LV2_URID__map, &vt::test::urids().mapFeature };
        const LV2_Feature* features[] = { &instanceAccess, &parent, &touch, &resize, &map, nullptr };
        ui = descriptor->instantiate (descriptor, vt::lv2::kPluginUri, "", &HostSide::write, &host, &widget, features);
        if (ui != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }
    ~OpenUi()
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        if (library != nullptr)
            dlclose (library);
    }

    // Runs the host's idle calls until `done` holds or two seconds have passed.
    bool idleUntil (const std::function<bool()>& done)
    {
        return vt::test::runUntil ([this] { EXPECT_EQ (idle->idle (ui), 0); }, done);
    }

    vt::test::PrivateUserFolders userFolders; // the editor opens at its base size
    DescribedUi described;
    HostWindow window;
    HostedLv2 plugin{ 48000.0 };
    HostSide host;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};
} // namespace

TEST (Lv2Ui, TheBundleDescribesOneX11UiInThePlugInsBinary)
{
    const DescribedUi described;
    EXPECT_EQ (described.count, 1);
    EXPECT_TRUE (described.isX11);
    char* pluginBinary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (lv2World().plugin)), nullptr);
    EXPECT_EQ (described.binary, pluginBinary) << "the UI reaches its instance, so it lives in the same binary";
    lilv_free (pluginBinary);
}

TEST (Lv2Ui, ShowsInTheHostsWindowAtItsSizeAndFollowsTheHostsResize)
{
    OpenUi open;
    ASSERT_NE (open.window.display, nullptr) << "the test runs on an X display";
    ASSERT_NE (open.ui, nullptr);
    ASSERT_NE (open.idle, nullptr);
    ASSERT_NE (open.widget, nullptr);
    const auto editorWindow = (Window) reinterpret_cast<std::uintptr_t> (open.widget);
    ASSERT_TRUE (open.idleUntil ([&] { return open.window.attributesOf (editorWindow).map_state == IsViewable; }));
    EXPECT_EQ (std::pair (open.window.attributesOf (editorWindow).width, open.window.attributesOf (editorWindow).height),
               std::pair (860, 780));
    ASSERT_FALSE (open.host.sizes.empty());
    EXPECT_EQ (open.host.sizes.back(), std::pair (860, 780)) << "the host hears the editor's size";

    const auto* resize = static_cast<const LV2UI_Resize*> (open.descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    EXPECT_EQ (resize->ui_resize (open.ui, 1290, 1400), 0);
    EXPECT_TRUE (open.idleUntil ([&] { return open.window.attributesOf (editorWindow).width == 1290; }));
    EXPECT_EQ (open.window.attributesOf (editorWindow).height, 1170) << "at the editor's aspect ratio";
}

TEST (Lv2Ui, AClickInTheEditorReachesTheHostAsATouchedPortWrite)
{
    OpenUi open;
    ASSERT_NE (open.window.display, nullptr) << "the test runs on an X display";
    ASSERT_NE (open.ui, nullptr);
    const auto editorWindow = (Window) reinterpret_cast<std::uintptr_t> (open.widget);
    ASSERT_TRUE (open.idleUntil ([&] { return open.window.attributesOf (editorWindow).map_state == IsViewable; }));

    // The Freeze toggle sits in the loop row's right-hand strip.
    const auto click = "xdotool mousemove --window " + std::to_string (editorWindow) + " 600 245 click 1";
    ASSERT_EQ (std::system (click.c_str()), 0);
    const auto freezePort = vt::lv2::portOf (*vt::findControl ("freeze"));
    EXPECT_TRUE (open.idleUntil ([&] { return !open.host.writes.empty(); }));
    EXPECT_EQ (open.host.writes, (std::vector<HostSide::Write>{ { freezePort, 1.0f } }));
    EXPECT_EQ (open.host.touches, (std::vector<std::pair<std::uint32_t, bool>>{ { freezePort, true }, { freezePort, false } }));
}
