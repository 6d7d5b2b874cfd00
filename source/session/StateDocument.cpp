#include "StateDocument.h"

#include "SafeXml.h"
#include "TapeTransfer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace vt
{
namespace
{
// The envelope: a magic number and the text's length, each four bytes, little-endian.
constexpr juce::uint32 kEnvelopeMagic = 0x21324356;
constexpr std::size_t kEnvelopeHeaderSize = 8;

constexpr const char* kRootElement = "PARAMS";
constexpr const char* kControlElement = "PARAM";

// The seed and the option are written after the other attributes, so only as
// many of those are kept as leave room for them: a state this writes must
// never be one its own reader refuses.
constexpr std::size_t kOtherRootAttributesKept = kMaxXmlAttributesPerElement - 2;

// A seed written as a decimal number that fits in 32 bits; anything else is none.
std::optional<std::uint32_t> seedFromText (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 10 || !text.containsOnly ("0123456789"))
        return std::nullopt;
    const auto value = text.getLargeIntValue();
    if (value > (juce::int64) std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return (std::uint32_t) value;
}

// A control element's value: its number (a text that is none reads as 0, as
// states have always been read), the control's default where it has no
// value, or none where the number is not finite.
std::optional<float> valueOf (const juce::XmlElement& element, std::size_t control)
{
    if (!element.hasAttribute ("value"))
        return controlInfo (control).defaultValue;
    const auto value = (float) element.getStringAttribute ("value").getDoubleValue();
    return std::isfinite (value) ? std::optional<float> (value) : std::nullopt;
}

StateDocument documentOf (const juce::XmlElement& root)
{
    StateDocument document;
    for (auto* element : root.getChildWithTagNameIterator (kControlElement))
        if (const auto control = findControl (element->getStringAttribute ("id").toStdString()))
            if (auto& value = document.values[*control]; !value)
                value = valueOf (*element, *control);

    document.seed = seedFromText (root.getStringAttribute (kSeedAttribute));
    document.keepTape = root.getBoolAttribute (kKeepTapeAttribute);
    if (const auto* tape = root.getChildByName (kTapeElement); tape != nullptr && document.keepTape)
        document.tape = std::make_unique<juce::XmlElement> (*tape);

    auto& others = document.otherRootAttributes;
    for (int i = 0; i < root.getNumAttributes() && others.size() < kOtherRootAttributesKept; ++i)
    {
        const auto name = root.getAttributeName (i);
        const auto isOurs = name == kSeedAttribute || name == kKeepTapeAttribute;
        const auto seenBefore = std::any_of (others.begin(), others.end(), [&name] (const auto& other) { return other.first == name; });
        if (!isOurs && !seenBefore)
            others.emplace_back (name, root.getAttributeValue (i));
    }
    return document;
}
} // namespace

std::optional<StateDocument> readStateDocument (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size <= kEnvelopeHeaderSize || juce::ByteOrder::littleEndianInt (bytes) != kEnvelopeMagic)
        return std::nullopt;
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return std::nullopt;
    // A length beyond the bytes present reads the bytes present.
    const auto root =
        parseSafeXml (std::string_view (bytes + kEnvelopeHeaderSize, std::min (size - kEnvelopeHeaderSize, (std::size_t) length)));
    if (root == nullptr)
        return std::nullopt;
    return documentOf (*root);
}

juce::MemoryBlock writeStateDocument (const StateDocument& document)
{
    juce::XmlElement root (kRootElement);
    for (const auto& [name, value] : document.otherRootAttributes)
        root.setAttribute (name, value);
    if (document.seed)
        root.setAttribute (kSeedAttribute, juce::String (*document.seed));
    if (document.keepTape)
        root.setAttribute (kKeepTapeAttribute, 1);
    for (std::size_t control = 0; control < kNumControls; ++control)
        if (const auto& value = document.values[control])
        {
            auto* element = root.createNewChildElement (kControlElement);
            element->setAttribute ("id", controlInfo (control).id);
            element->setAttribute ("value", (double) *value);
        }
    if (document.keepTape && document.tape != nullptr)
        root.addChildElement (new juce::XmlElement (*document.tape));

    // The text on one line with its declaration, then a zero; the length counts the text.
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        out.writeInt ((int) kEnvelopeMagic);
        out.writeInt (0);
        root.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (bytes.getSize() - kEnvelopeHeaderSize - 1));
    bytes.copyFrom (&textLength, 4, sizeof (textLength));
    return bytes;
}
} // namespace vt
