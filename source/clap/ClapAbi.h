#pragma once

// The CLAP headers of Debian's dpf-source (CLAP 1.1.1), and what they lack of
// the published CLAP ABI that the plug-in offers: the tail (the plug-in's
// and the host's) and render extensions and the parameter flag for choices, declared here as the ABI
// defines them, under its own names.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";
static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

extern "C"
{
    typedef struct clap_plugin_tail
    {
        // The tail in samples; INT32_MAX or more is an endless one. [main-thread, audio-thread]
        uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;

    typedef struct clap_host_tail
    {
        // The plug-in's tail changed, so the host asks for it anew. [main-thread]
        void (CLAP_ABI* changed) (const clap_host_t* host);
    } clap_host_tail_t;

    enum
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1,
    };
    typedef int32_t clap_plugin_render_mode;

    typedef struct clap_plugin_render
    {
        // Whether the plug-in can only run in real time. [main-thread]
        bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        // Whether the mode was taken. [main-thread]
        bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
    } clap_plugin_render_t;
}

// A parameter whose values are named items (CLAP_PARAM_IS_ENUM, with CLAP_PARAM_IS_STEPPED).
inline constexpr clap_param_info_flags kClapParamIsEnum = 1u << 16;
