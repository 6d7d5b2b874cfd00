/*
 * Carries control changes from the editor and the presets to a CLAP host. setPlainValue writes the
 * store first, then queues a value event, with begin and end gesture events around it when the
 * move is a user gesture. Events wait in a fixed array of Event slots whose indices a
 * juce::AbstractFifo hands out. Each queue call also asks the host for a flush, if the host offers
 * the params extension. sendTo is called in a block or a flush, drains every ready slot and turns
 * each one into a CLAP param-value or gesture event.
 */
#include "ClapControls.h"

namespace vt::clap
{
ClapControls::ClapControls (ParameterStore& pluginStore, const clap_host_t& clapHost) : store (pluginStore), host (clapHost) {}

void ClapControls::setPlainValue (std::size_t control, float plainValue, bool asUserGesture)
{
    store.setPlainValue (control, plainValue, asUserGesture);
    if (asUserGesture)
        beginGesture (control);
    // The value is read back from the store rather than taken from the argument, so the host hears
    // whatever the store made of it.
    queue (CLAP_EVENT_PARAM_VALUE, control, store.plainValue (control));
    if (asUserGesture)
        endGesture (control);
}

void ClapControls::beginGesture (std::size_t control)
{
    queue (CLAP_EVENT_PARAM_GESTURE_BEGIN, control, 0.0);
}

void ClapControls::endGesture (std::size_t control)
{
    queue (CLAP_EVENT_PARAM_GESTURE_END, control, 0.0);
}

void ClapControls::queue (std::uint16_t type, std::size_t control, double value)
{
    {
        // Reserves one slot: when the fifo is full, blockSize1 is 0, and the event is skipped.
        const auto write = fifo.write (1);
        if (write.blockSize1 == 1)
            events[(std::size_t) write.startIndex1] = { type, (clap_id) control, value };
    }
    // The host flushes at once while it processes no blocks.
    if (const auto* hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS)))
        hostParams->request_flush (&host);
}

void ClapControls::sendTo (const clap_output_events_t& out) noexcept
{
    // Takes everything ready at this moment; the read scope frees those slots when it ends.
    const auto read = fifo.read (fifo.getNumReady());
    read.forEach (
        [this, &out] (int index)
        {
            const auto& event = events[(std::size_t) index];
            if (event.type == CLAP_EVENT_PARAM_VALUE)
            {
                // The four -1 fields (note id, port, channel, key) are wildcards, so the value
                // applies to the whole parameter rather than to one note.
                const clap_event_param_value_t value{ { sizeof (clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, event.type, 0 },
                                                      event.control,
                                                      nullptr,
                                                      -1,
                                                      -1,
                                                      -1,
                                                      -1,
                                                      event.value };
                out.try_push (&out, &value.header);
            }
            else
            {
                // Only value events and gesture events are ever queued, so any other type here is
                // a gesture begin or end.
                const clap_event_param_gesture_t gesture{
                    { sizeof (clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, event.type, 0 }, event.control
                };
                out.try_push (&out, &gesture.header);
            }
        });
}
} // namespace vt::clap
