// The bundle's one export: the entry, its factory and the one plug-in it makes.

#include "ClapPlugin.h"

#include <cstring>
#include <new>

namespace
{
// Offers exactly one descriptor, at index 0; any other index gets null.
const clap_plugin_factory_t factory{
    [] (const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, std::uint32_t index) { return index == 0 ? &vt::clap::Plugin::descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Refuses a missing host or id, an id other than the descriptor's, or a host whose CLAP
        // version is incompatible.
        if (host == nullptr || id == nullptr || std::strcmp (id, vt::clap::Plugin::descriptor.id) != 0 ||
            !clap_version_is_compatible (host->clap_version))
            return nullptr;
        try
        {
            // The instance owns itself from here on; the host frees it through the plug-in's
            // destroy callback, which deletes it.
            return (new vt::clap::Plugin (host))->clapPlugin();
        }
        catch (const std::bad_alloc&)
        {
            // Only a failed allocation is caught, so no exception reaches the host.
            return nullptr;
        }
    },
};
} // namespace

// Entry init accepts any path and deinit does nothing; get_factory answers only the plug-in
// factory id.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
