/*
 * Looks up each control's parameter and raw value once, by the ID its controlInfo gives. Later
 * reads and writes then index arrays by control number instead of searching by ID.
 */
#include "ParameterTreeStore.h"

ParameterTreeStore::ParameterTreeStore (juce::AudioProcessorValueTreeState& tree)
{
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
    {
        const auto* id = vt::controlInfo (control).id;
        parameters[control] = tree.getParameter (id);
        rawValues[control] = tree.getRawParameterValue (id);
        jassert (parameters[control] != nullptr); // the layout is built from the same table
    }
}

void ParameterTreeStore::setPlainValue (std::size_t control, float plainValue, bool asUserGesture)
{
    auto& parameter = *parameters[control];
    // Only a change that stands for the user is wrapped in its own begin and end gesture.
    if (asUserGesture)
        parameter.beginChangeGesture();
    // The plain value is normalised through the parameter's own range before the host is notified.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    if (asUserGesture)
        parameter.endChangeGesture();
}
