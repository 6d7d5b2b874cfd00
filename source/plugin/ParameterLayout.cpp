/*
 * Builds the host's parameter layout from kParameterTable, one JUCE parameter per row according to
 * its kind, followed by one switch per row of kSessionSwitchTable. The host therefore sees the
 * parameters in the tables' order.
 */
#include "ParameterLayout.h"

#include "Parameters.h"

namespace vt
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : kParameterTable)
    {
        // Every parameter gets version hint 1, built from the row's ID.
        const juce::ParameterID id{ info.id, 1 };
        switch (info.kind)
        {
            case ParameterKind::continuous:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, info.name, juce::NormalisableRange<float> (info.start, info.end, info.interval, info.skew), info.defaultValue));
                break;
            case ParameterKind::toggle:
                // The table keeps a toggle's default as a float, and only a value above 0.5 turns
                // it on: 1 gives on and 0 gives off.
                layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
                break;
            case ParameterKind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, info.name, juce::StringArray (info.choices, info.numChoices),
                                                                          (int) info.defaultValue));
                break;
        }
    }
    for (const auto& info : kSessionSwitchTable)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ info.id, 1 }, info.name, false));
    return layout;
}
} // namespace vt
