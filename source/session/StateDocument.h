#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vt
{
// What a host keeps of a session and hands back when the session opens: the
// same document in every plug-in format and in vantor-render's state files.
//
// Its bytes are XML text in the envelope JUCE's plug-ins write (a magic
// number, the text's length, the text, a zero), so every state saved so far
// reads as it did: a "PARAMS" root with a "PARAM" element (id, value) per
// control, the seed and keep-tape option as root attributes, and the kept tape
// as a "TAPE" element.
struct StateDocument
{
    // Each control's plain value, or none where the state gives no finite one
    // (the control then keeps its value).
    std::array<std::optional<float>, kNumControls> values;
    std::optional<std::uint32_t> seed; // none: the session keeps its seed
    bool keepTape = false;
    std::unique_ptr<juce::XmlElement> tape; // with keepTape, the tape as the transfer writes it
    // Attributes of the root that are not ours, in their order: a state a
    // newer version or another tool wrote saves back with them.
    std::vector<std::pair<juce::String, juce::String>> otherRootAttributes;
};

// The root attributes of the seed and the keep-tape option.
inline constexpr const char* kSeedAttribute = "seed";
inline constexpr const char* kKeepTapeAttribute = "keepTape";

// The document in a state's bytes, or nothing for bytes that are no state
// (another envelope, damaged text, or XML that parseSafeXml refuses). Of
// elements and attributes written twice the first counts; elements other than
// "PARAM" and "TAPE" and controls we do not know are passed over.
std::optional<StateDocument> readStateDocument (const void* data, std::size_t size);

// The bytes of a document; read back, they give the same document.
juce::MemoryBlock writeStateDocument (const StateDocument& document);
} // namespace vt
