#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace vt::render
{
struct AutomationPoint
{
    double seconds = 0.0;
    float value = 0.0f; // in the parameter's own units
};

// One parameter's course over a render: straight lines between its points,
// holding the first value before them and the last after them. Switches and
// choices step at each point instead, since a value between two items means
// nothing.
struct ParameterAutomation
{
    juce::String id;
    std::size_t control = 0;             // its index among the controls
    std::vector<AutomationPoint> points; // times never decrease
    bool steps = false;

    // The value at a block's first sample, as a host's automation delivers it.
    // A step lands where a press at its time would: on the first block whose
    // first sample is at or after its time rounded to a sample.
    float valueAt (juce::int64 sample, double sampleRate) const;
};

// Everything that changes during a render: parameter courses and the Heal and
// Clear Loop presses.
struct Automation
{
    std::vector<ParameterAutomation> parameters;
    std::vector<double> healTimes, clearTimes;
};

// "ID=T1:V1,T2:V2,..." as --ramp takes it. Throws UsageError.
ParameterAutomation parseRamp (const juce::String& argument);

// Adds the courses and presses of an automation file (JSON, see docs/vantor-render.md), or
// of stdin for "-", to automation. Throws UsageError with one line naming the file.
void loadAutomationFile (const juce::String& name, Automation& automation);

// Adds a course, refusing a second one for the same parameter.
void addParameterAutomation (Automation& automation, ParameterAutomation course, const juce::String& context);
} // namespace vt::render
