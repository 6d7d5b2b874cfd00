#pragma once

#include "ClapAbi.h"
#include "EditorContext.h"

#include <juce_core/juce_core.h>

#include <array>

namespace vt::clap
{
// The controls as the editor and the presets move them under a CLAP host: a
// value is set in the plug-in's store at once, for the next block, and told to
// the host as a parameter event, bracketed in a gesture where the user's move
// is one; the host takes the events at its next block or flush.
class ClapControls final : public EditorControls
{
public:
    // `store` is the plug-in's own, which the host's events also set.
    ClapControls (ParameterStore& store, const clap_host_t& host);

    // From the editor and the presets, on the host's main thread.
    float plainValue (std::size_t control) const noexcept override { return store.plainValue (control); }
    void setPlainValue (std::size_t control, float plainValue, bool asUserGesture) override;
    void beginGesture (std::size_t control) override;
    void endGesture (std::size_t control) override;

    // In a block or a flush: hands the host every event queued since the last.
    void sendTo (const clap_output_events_t& events) noexcept;

private:
    struct Event
    {
        std::uint16_t type = 0;
        clap_id control = 0;
        double value = 0.0;
    };

    void queue (std::uint16_t type, std::size_t control, double value);

    ParameterStore& store;
    const clap_host_t& host;

    // Several times the events of a whole preset load, which sends every
    // control in a gesture of its own; an event that finds it full is dropped
    // with the value already in the store, so only the host's record lags.
    static constexpr int kQueueSize = 1024;
    juce::AbstractFifo fifo{ kQueueSize };
    std::array<Event, kQueueSize> events{};
};
} // namespace vt::clap
