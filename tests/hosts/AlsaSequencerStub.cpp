// An empty ALSA sequencer for Qtractor on machines without one. Qtractor
// starts no session unless its MIDI engine opens the kernel's sequencer
// (/dev/snd/seq), which test machines and containers lack; loaded with
// LD_PRELOAD, these calls stand in for libasound's: the sequencer opens, has
// no other clients, takes every event and never sends one. The rest of
// libasound (event coding, the info structures) stays the library's own.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

// The opaque handle libasound declares; Qtractor never looks inside it.
struct _snd_seq
{
    // Qtractor's MIDI input thread polls the sequencer: it waits on a pipe nothing writes to.
    int neverReadable[2] = { -1, -1 };
    int nextPort = 0;
};

namespace
{
// The first client number the kernel gives to programs.
constexpr int kClientId = 128;
} // namespace

int snd_seq_open (snd_seq_t** handle, const char*, int, int)
{
    auto* sequencer = new (std::nothrow) _snd_seq;
    if (sequencer == nullptr)
        return -ENOMEM;
    if (pipe2 (sequencer->neverReadable, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        delete sequencer;
        return -errno;
    }
    *handle = sequencer;
    return 0;
}

int snd_seq_close (snd_seq_t* sequencer)
{
    close (sequencer->neverReadable[0]);
    close (sequencer->neverReadable[1]);
    delete sequencer;
    return 0;
}

int snd_seq_poll_descriptors_count (snd_seq_t*, short)
{
    return 1;
}

int snd_seq_poll_descriptors (snd_seq_t* sequencer, struct pollfd* descriptors, unsigned int space, short events)
{
    if (space < 1)
        return 0;
    descriptors[0] = { sequencer->neverReadable[0], events, 0 };
    return 1;
}

int snd_seq_create_simple_port (snd_seq_t* sequencer, const char*, unsigned int, unsigned int)
{
    return sequencer->nextPort++;
}

int snd_seq_client_id (snd_seq_t*)
{
    return kClientId;
}

int snd_seq_event_input (snd_seq_t*, snd_seq_event_t** event)
{
    *event = nullptr;
    return -EAGAIN;
}

// No other clients, ports or subscribers to list or look up.
int snd_seq_query_next_client (snd_seq_t*, snd_seq_client_info_t*)
{
    return -ENOENT;
}
int snd_seq_query_next_port (snd_seq_t*, snd_seq_port_info_t*)
{
    return -ENOENT;
}
int snd_seq_query_port_subscribers (snd_seq_t*, snd_seq_query_subscribe_t*)
{
    return -ENOENT;
}
int snd_seq_get_any_client_info (snd_seq_t*, int, snd_seq_client_info_t*)
{
    return -ENOENT;
}
int snd_seq_get_any_port_info (snd_seq_t*, int, int, snd_seq_port_info_t*)
{
    return -ENOENT;
}

// Everything else succeeds and does nothing: events go nowhere, the queue
// and the ports keep the settings the caller's structures already hold.
int snd_seq_set_client_name (snd_seq_t*, const char*)
{
    return 0;
}
int snd_seq_delete_simple_port (snd_seq_t*, int)
{
    return 0;
}
int snd_seq_get_port_info (snd_seq_t*, int, snd_seq_port_info_t*)
{
    return 0;
}
int snd_seq_set_port_info (snd_seq_t*, int, snd_seq_port_info_t*)
{
    return 0;
}
int snd_seq_subscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*)
{
    return 0;
}
int snd_seq_unsubscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*)
{
    return 0;
}
int snd_seq_alloc_queue (snd_seq_t*)
{
    return 0;
}
int snd_seq_free_queue (snd_seq_t*, int)
{
    return 0;
}
int snd_seq_control_queue (snd_seq_t*, int, int, int, snd_seq_event_t*)
{
    return 0;
}
int snd_seq_get_queue_status (snd_seq_t*, int, snd_seq_queue_status_t*)
{
    return 0;
}
int snd_seq_get_queue_tempo (snd_seq_t*, int, snd_seq_queue_tempo_t*)
{
    return 0;
}
int snd_seq_set_queue_tempo (snd_seq_t*, int, snd_seq_queue_tempo_t*)
{
    return 0;
}
int snd_seq_set_queue_timer (snd_seq_t*, int, snd_seq_queue_timer_t*)
{
    return 0;
}
int snd_seq_event_input_pending (snd_seq_t*, int)
{
    return 0;
}
int snd_seq_event_output (snd_seq_t*, snd_seq_event_t*)
{
    return 0;
}
int snd_seq_event_output_direct (snd_seq_t*, snd_seq_event_t*)
{
    return 0;
}
int snd_seq_drain_output (snd_seq_t*)
{
    return 0;
}
int snd_seq_drop_input (snd_seq_t*)
{
    return 0;
}
int snd_seq_drop_output (snd_seq_t*)
{
    return 0;
}
int snd_seq_remove_events (snd_seq_t*, snd_seq_remove_events_t*)
{
    return 0;
}
