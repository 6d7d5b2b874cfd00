#pragma once

// What a host does to a processor, shared by the tests and the benchmark.

#include "PluginProcessor.h"
#include "TempoPlayHead.h"

#include <optional>

namespace vt::test
{
// Sets a parameter to a plain value in its own units, the way host automation does.
inline void setPlainValue (VantorProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A state blob in the framework's XML envelope: magic, length, text, a zero
// byte. The length field is the text's true length unless a test forges it.
inline juce::MemoryBlock stateEnvelope (const juce::String& xml, std::optional<int> forgedLength = std::nullopt)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt (forgedLength.value_or ((int) xml.getNumBytesAsUTF8()));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}
} // namespace vt::test
