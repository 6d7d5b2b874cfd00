#include "HostSupport.h"
#include "SafeXml.h"
#include "StateDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>

using namespace vt::test;

namespace
{
juce::MemoryBlock saveState (VantorProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

std::vector<float> rawValues (VantorProcessor& processor)
{
    std::vector<float> values;
    for (auto* param : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

} // namespace

TEST (State, FreshBlobLayout)
{
    VantorProcessor processor;
    const auto blob = saveState (processor);
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // The one attribute is the instance's seed, drawn when it was made.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("seed"), juce::String (processor.session().getSeed()));
    EXPECT_EQ (xml->getNumChildElements(), processor.getParameters().size());

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getNumChildElements(), 0);
        const auto id = child->getStringAttribute ("id");
        ASSERT_NE (processor.apvts.getParameter (id), nullptr) << id;
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), processor.apvts.getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "loopTime")->getStringAttribute ("value"), "2000.0");
}

TEST (State, RoundTripRestoresAllValues)
{
    // Every parameter away from its default, each at its own place in its range.
    VantorProcessor source;
    const auto& parameters = source.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        parameter->setValueNotifyingHost (std::fmod (parameter->getDefaultValue() + 0.37f + 0.11f * (float) i, 1.0f));
    }
    const auto values = rawValues (source);

    const auto blob = saveState (source);
    VantorProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto restored = rawValues (target);
    ASSERT_EQ (restored.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (restored[i], values[i], 1e-4f) << parameters[(int) i]->getName (64);

    // A second save of the restored processor is byte-identical.
    EXPECT_EQ (saveState (target), blob);
}

TEST (State, PartialDocumentChangesOnlyItsParameters)
{
    VantorProcessor processor;
    setPlainValue (processor, "mix", 0.8f);
    const auto before = rawValues (processor);

    const auto blob = stateEnvelope (R"(<?xml version="1.0" encoding="UTF-8"?><PARAMS><PARAM id="feedback" value="0.3"/></PARAMS>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto after = rawValues (processor);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_FLOAT_EQ (after[i], i == 4 ? 0.3f : before[i]) << i;
}

TEST (State, MalformedBlobsChangeNothing)
{
    const juce::String goodXml = R"(<?xml version="1.0" encoding="UTF-8"?><PARAMS><PARAM id="mix" value="0.9"/></PARAMS>)";

    juce::Random random (1234);
    juce::MemoryBlock randomBytes (64);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (stateEnvelope (goodXml).getData(), 8) });
    cases.push_back ({ "random bytes", randomBytes });
    {
        auto badMagic = stateEnvelope (goodXml);
        static_cast<char*> (badMagic.getData())[0] = 'X';
        cases.push_back ({ "bad magic", badMagic });
    }
    cases.push_back ({ "zero length", stateEnvelope (goodXml, 0) });
    cases.push_back ({ "negative length", stateEnvelope (goodXml, -5) });
    cases.push_back ({ "broken XML", stateEnvelope ("<?xml version=\"1.0\"?><PARAMS><PARAM id=\"mix\" value=") });
    cases.push_back ({ "no PARAM elements", stateEnvelope ("<PARAMS><OTHER id=\"mix\" value=\"0.9\"/></PARAMS>") });
    cases.push_back ({ "unknown ids", stateEnvelope ("<PARAMS><PARAM id=\"volume\" value=\"0.9\"/></PARAMS>") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VantorProcessor processor;
        setPlainValue (processor, "mix", 0.2f);
        const auto before = rawValues (processor);
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (rawValues (processor), before);
    }
}

// Elements of other types carry no values, wherever they stand.
TEST (State, OnlyParamElementsCarryValues)
{
    for (const auto* xml :
         { R"(<PARAMS><OTHER id="mix" value="0.1"/><PARAM id="mix" value="0.9"/></PARAMS>)",
           R"(<PARAMS><PARAM id="mix" value="0.9"/><OTHER id="mix" value="0.1"/></PARAMS>)",
           R"(<PARAMS><OTHER id="mix" value="0.1"><PARAM id="mix" value="0.2"/></OTHER><PARAM id="mix" value="0.9"/></PARAMS>)" })
    {
        VantorProcessor processor;
        const auto blob = stateEnvelope (xml);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.9f) << xml;
    }
}

// An attribute written twice loads as its first value; the state saved after
// it carries that value, so it loads into a fresh processor the same way.
TEST (State, RepeatedAttributesLoadAndSaveAsTheFirst)
{
    struct Case
    {
        const char* xml;
        const char* id;
        float value;
    };
    for (const auto& c : { Case{ R"(<PARAMS><PARAM id="flutter" value="0.6" value="0.1"/></PARAMS>)", "flutter", 0.6f },
                           Case{ R"(<PARAMS><PARAM id="mix" id="drive" value="0.9"/></PARAMS>)", "mix", 0.9f },
                           Case{ R"(<PARAMS a="1" a="2"><PARAM id="tone" value="900" value="700"/></PARAMS>)", "tone", 900.0f } })
    {
        SCOPED_TRACE (c.xml);
        VantorProcessor loaded;
        const auto blob = stateEnvelope (c.xml);
        loaded.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (loaded.apvts.getRawParameterValue (c.id)->load(), c.value);

        const auto saved = saveState (loaded);
        VantorProcessor fresh;
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (rawValues (fresh), rawValues (loaded));
        EXPECT_EQ (saveState (fresh), saved);
    }
}

TEST (State, LengthBeyondTheDataUsesTheBytesPresent)
{
    const juce::String xml = R"(<PARAMS><PARAM id="mix" value="0.9"/></PARAMS>)";
    const auto blob = stateEnvelope (xml, 100000);
    VantorProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.9f);
}

TEST (State, LoadingRaisesNoRequest)
{
    VantorProcessor processor;
    const auto blob = saveState (processor);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (processor.session().healRequested.load());
    EXPECT_FALSE (processor.session().clearRequested.load());
}

// A damaged session may hold values that are not numbers; each keeps the
// parameter's current value, and what is saved afterwards is finite again.
TEST (State, NonFiniteValuesKeepTheCurrentValue)
{
    const VantorProcessor listing;
    for (const auto* text : { "nan", "inf", "-inf", "1e999" })
        for (auto* parameter : listing.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            SCOPED_TRACE (id + " = " + text);
            VantorProcessor processor;
            setPlainValue (processor, "mix", 0.3f);
            setPlainValue (processor, "tone", 1500.0f);
            const auto before = rawValues (processor);

            const auto blob = stateEnvelope ("<PARAMS><PARAM id=\"" + id + "\" value=\"" + text + "\"/></PARAMS>");
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
            EXPECT_EQ (rawValues (processor), before);

            const auto saved = saveState (processor);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr);
            EXPECT_TRUE (std::isfinite (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value")));
        }
}

TEST (State, NestingDepthScanSeesOnlyRealTags)
{
    struct Case
    {
        const char* xml;
        int depth;
    };
    const Case cases[] = {
        { "", 0 },
        { R"(<?xml version="1.0"?><PARAMS><PARAM id="mix" value="0.9"/></PARAMS>)", 2 },
        { "<a><b><c></c></b><d/></a>", 3 },
        { "<a/><b/>", 1 },
        { R"(<a x="/>"><b y='/>'/></a>)", 2 },           // "/>" inside quoted values closes nothing
        { "<a><!-- <b><c><d> --></a>", 1 },              // nor do tags inside a comment
        { "<a><![CDATA[<b><c>]]></a>", 1 },              // or a CDATA section
        { "<!DOCTYPE a><a><?pi <b>?></a>", 1 },          // or a declaration and a processing instruction
        { "<a><b><c>", 3 },                              // unclosed elements still count
        { "</a></a><b>", 1 },                            // stray closing tags do not go below zero
        { "<a x=\"unterminated><b><c></c></b></a>", 0 }, // an open quote hides the rest, as the reader would stop there
    };
    for (const auto& c : cases)
        EXPECT_EQ (vt::xmlShape (c.xml, std::strlen (c.xml)).deepest, c.depth) << c.xml;
}

// The framework's reader goes round forever on a processing instruction
// followed by text inside an element; a state never holds an instruction past
// its XML declaration, so one there is refused unread.
TEST (State, ProcessingInstructionsInsideTheDocumentAreRefused)
{
    for (const auto* xml : { R"(<PARAMS><PARAM id="mix" value="0.9"/><?p?>text</PARAMS>)",
                             R"(<PARAMS><PARAM id="mix" value="0.9"><?xml version="1.0"?> </PARAM></PARAMS>)",
                             R"(<?xml version="1.0"?><PARAMS><PARAM id="mix" value="0.9"/><?p?></PARAMS>)" })
    {
        SCOPED_TRACE (xml);
        VantorProcessor processor;
        const auto before = rawValues (processor);
        const auto blob = stateEnvelope (xml);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (rawValues (processor), before);
    }

    // The declaration, and instructions before the first element, are fine.
    VantorProcessor processor;
    const auto declared = stateEnvelope (R"(<?xml version="1.0" encoding="UTF-8"?> <?p?><PARAMS><PARAM id="mix" value="0.9"/></PARAMS>)");
    processor.setStateInformation (declared.getData(), (int) declared.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.9f);
}

// The framework's reader recurses once per level and overflows the stack some
// thirty thousand levels down; such a document is refused before it is read.
TEST (State, DeeplyNestedDocumentsAreRefusedUnread)
{
    const auto nested = [] (int levels)
    {
        juce::String xml = "<PARAMS><PARAM id=\"mix\" value=\"0.9\"/>";
        xml << juce::String::repeatedString ("<X>", levels) << juce::String::repeatedString ("</X>", levels) << "</PARAMS>";
        return stateEnvelope (xml);
    };

    VantorProcessor processor;
    const auto before = rawValues (processor);
    const auto tooDeep = nested (50000);
    processor.setStateInformation (tooDeep.getData(), (int) tooDeep.getSize());
    EXPECT_EQ (rawValues (processor), before);

    // A document well within the bound still loads.
    const auto deepButFine = nested (vt::kMaxXmlNesting - 2);
    processor.setStateInformation (deepButFine.getData(), (int) deepButFine.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.9f);
}

// The scan counts what the framework's reader would build: elements (opened,
// self-closed or left open) and the quoted values in each tag, nothing inside
// comments, CDATA sections, declarations or values.
TEST (State, ShapeScanCountsElementsAndAttributes)
{
    struct Case
    {
        const char* xml;
        std::size_t elements, mostAttributes;
    };
    const Case cases[] = {
        { "", 0, 0 },
        { R"(<?xml version="1.0"?><PARAMS seed="1"><PARAM id="mix" value="0.9"/></PARAMS>)", 2, 2 },
        { R"(<a x="1" y='2' z="3"><b/><c></c><d>)", 4, 3 },
        { R"(<a x="<b c='1' d='2'/>"/>)", 1, 1 },
        { "<a><!-- <b x='1'/> --><![CDATA[<c/>]]><!DOCTYPE d></a>", 1, 0 },
        { R"(<a x="unterminated><b/>)", 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto shape = vt::xmlShape (c.xml, std::strlen (c.xml));
        EXPECT_EQ (shape.elements, c.elements) << c.xml;
        EXPECT_EQ (shape.mostAttributes, c.mostAttributes) << c.xml;
    }
}

// A state is bounded in its shape as well as in its bytes: twenty million
// empty elements (80 MB) took the framework's reader 43 s and 3.9 GB before
// it crashed, and attributes on one element cost the processor the square of
// their number. Documents past a bound are refused before anything is built;
// our largest real state, with its tape kept, parses with room to spare.
TEST (State, DocumentsBeyondTheShapeBoundsAreRefusedUnread)
{
    const auto withChildren = [] (std::size_t count)
    {
        juce::String xml = "<PARAMS><PARAM id=\"mix\" value=\"0.9\"/>";
        xml << juce::String::repeatedString ("<X/>", (int) count - 2) << "</PARAMS>";
        return xml;
    };
    const auto withAttributes = [] (std::size_t count)
    {
        // Built as a standard string: appending to the framework's string
        // copies it each time, which for 160 thousand attributes took minutes.
        std::string xml = "<PARAMS";
        for (std::size_t i = 0; i + 1 < count; ++i)
            xml += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        xml += " b=\"1\"><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>";
        return juce::String (xml);
    };
    const auto nested = [] (int levels)
    {
        juce::String xml = "<PARAMS><PARAM id=\"mix\" value=\"0.9\"/>";
        xml << juce::String::repeatedString ("<X>", levels - 1) << juce::String::repeatedString ("</X>", levels - 1) << "</PARAMS>";
        return xml;
    };

    // The largest state we write: every parameter, the seed, the option to
    // keep the tape and the tape's element with its recording.
    juce::String largest;
    {
        VantorProcessor processor;
        setPlainValue (processor, "mix", 0.9f);
        processor.session().setKeepsTapeWithSession (true);
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 48000 * 3 / 512; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int sample = 0; sample < 512; ++sample)
                    block.setSample (channel, sample, 0.3f * (float) std::sin (0.05 * (i * 512 + sample) + channel));
            processor.processBlock (block, midi);
        }
        const auto blob = saveState (processor);
        largest = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }
    const auto largestShape = vt::xmlShape (largest.toRawUTF8(), largest.getNumBytesAsUTF8());
    ASSERT_TRUE (largest.contains ("<TAPE ")) << "the tape is kept";
    EXPECT_LE (largestShape.elements * 50, vt::kMaxXmlElements) << "a wide margin over our own largest state";
    EXPECT_LE (largestShape.mostAttributes * 10, vt::kMaxXmlAttributesPerElement);

    struct Case
    {
        const char* name;
        juce::String xml;
        bool parses;
    };
    const Case cases[] = {
        { "our largest state, its tape kept", largest, true },
        { "as many elements as allowed", withChildren (vt::kMaxXmlElements), true },
        { "one element too many", withChildren (vt::kMaxXmlElements + 1), false },
        { "a hundred thousand empty elements", withChildren (100000), false },
        { "as many attributes as allowed", withAttributes (vt::kMaxXmlAttributesPerElement), true },
        { "one attribute too many", withAttributes (vt::kMaxXmlAttributesPerElement + 1), false },
        { "160 thousand attributes", withAttributes (160000), false },
        { "nested as deeply as allowed", nested (vt::kMaxXmlNesting), true },
        { "nested one level too deep", nested (vt::kMaxXmlNesting + 1), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* utf8 = c.xml.toRawUTF8();
        EXPECT_EQ (vt::parseSafeXml ({ utf8, c.xml.getNumBytesAsUTF8() }) != nullptr, c.parses);

        // And through the processor: a refused state changes nothing.
        VantorProcessor processor;
        setPlainValue (processor, "mix", 0.2f);
        const auto blob = stateEnvelope (c.xml);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), c.parses ? 0.9f : 0.2f);
        EXPECT_EQ (processor.session().keepsTapeWithSession(), c.parses && c.xml == largest);
    }
}

// The framework's XML reader takes a UTF-8 lead byte's word for how many bytes
// follow, so broken sequences at the end of a quoted value walk it past the end
// of the text (which AddressSanitizer reports). Such text is refused unread;
// proper UTF-8 still loads.
TEST (State, TextThatIsNotUtf8IsRefused)
{
    // Each '#' becomes a byte that cannot stand there; one to four of them reach
    // past the end whatever the text's length is rounded up to.
    const juce::String unterminatedValue = R"(<PARAMS><PARAM id="mix" value="0.9"/><PARAM id="drive" value="0.7)";
    std::vector<juce::MemoryBlock> blobs;
    for (const juce::uint8 byte : { 0xFF, 0xF0, 0xE2, 0xC3 })
        for (int count = 1; count <= 4; ++count)
        {
            auto blob = stateEnvelope (unterminatedValue + juce::String::repeatedString ("#", count));
            auto* bytes = static_cast<juce::uint8*> (blob.getData());
            std::replace (bytes, bytes + blob.getSize(), (juce::uint8) '#', byte);
            blobs.push_back (blob);
        }
    // A stray continuation byte, and 'B' in an over-long form (which the reader
    // would write back as a shorter name each time the state is saved).
    struct Bytes
    {
        const char* xml;
        juce::uint8 first, second; // for '#' and '%'
    };
    for (const auto& c : { Bytes{ R"(<PARAMS><PARAM id="mix" value="0.9#"/></PARAMS>)", 0x80, 0 },
                           Bytes{ R"(<PARAMS><PARAM id="mix" value="0.9"/><#%ml/></PARAMS>)", 0xC1, 0x82 } })
    {
        auto blob = stateEnvelope (c.xml);
        auto* bytes = static_cast<juce::uint8*> (blob.getData());
        std::replace (bytes, bytes + blob.getSize(), (juce::uint8) '#', c.first);
        std::replace (bytes, bytes + blob.getSize(), (juce::uint8) '%', c.second);
        blobs.push_back (blob);
    }

    for (const auto& blob : blobs)
    {
        SCOPED_TRACE (juce::String::toHexString (blob.getData(), (int) blob.getSize()));
        VantorProcessor processor;
        setPlainValue (processor, "mix", 0.2f);
        const auto before = rawValues (processor);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (rawValues (processor), before);
    }

    VantorProcessor processor;
    const auto accented = stateEnvelope (
        juce::String::fromUTF8 (u8"<PARAMS note=\"caf\u00e9 \u2014 \U0001F3B5\"><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>"));
    processor.setStateInformation (accented.getData(), (int) accented.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 0.9f);
}

// A state whose root carries as many attributes as the reader takes loads, and
// what it saves (with the seed and the keep-tape option added) loads again to
// the same bytes: nothing this writes is refused by its own reader.
TEST (State, WhatLoadsSavesAsAStateThatLoadsAgain)
{
    for (const auto keepTape : { false, true })
    {
        SCOPED_TRACE (keepTape ? "keeping the tape" : "parameters only");
        std::string xml = "<PARAMS";
        for (std::size_t i = 0; i < vt::kMaxXmlAttributesPerElement; ++i)
            xml += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        xml += "><PARAM id=\"mix\" value=\"0.9\"/></PARAMS>";
        const auto blob = stateEnvelope (juce::String (xml));

        VantorProcessor first;
        first.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_FLOAT_EQ (first.apvts.getRawParameterValue ("mix")->load(), 0.9f);
        first.session().setKeepsTapeWithSession (keepTape);
        const auto saved = saveState (first);

        VantorProcessor second;
        setPlainValue (second, "mix", 0.2f);
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (second.apvts.getRawParameterValue ("mix")->load(), 0.9f);
        EXPECT_EQ (saveState (second), saved);
    }
}

// A value set through the renderer's store is held as the host's parameter
// holds it, defaults included: on the interval's grid, within the range. A
// default off its grid (a feedback of 0.9 on a grid of 0.001 steps) that the
// store kept as written would make every render differ from the plug-in.
TEST (State, TheRenderersStoreHoldsValuesAsTheParameterTreeDoes)
{
    VantorProcessor processor;
    ParameterTreeStore tree (processor.apvts);
    vt::PlainParameterStore plain;
    for (std::size_t control = 0; control < vt::kNumControls; ++control)
    {
        const auto info = vt::controlInfo (control);
        SCOPED_TRACE (info.id);
        EXPECT_EQ (plain.plainValue (control), tree.plainValue (control));
        constexpr int kSteps = 97; // not a divisor of any range, so most values fall between grid points
        for (int step = -2; step <= kSteps + 2; ++step)
        {
            const auto value = info.start + (info.end - info.start) * (float) step / (float) kSteps;
            plain.setPlainValue (control, value, false);
            tree.setPlainValue (control, value, false);
            EXPECT_EQ (plain.plainValue (control), tree.plainValue (control)) << value;
        }
    }
}

// States saved by earlier versions (their elements sorted by ID, or holding a
// few parameters and a kept tape) open with the values their text gives, in
// the plug-in and in the renderer's session alike, and what either saves
// opens to the same values again.
TEST (State, StatesEarlierVersionsSavedOpenAsTheyWere)
{
    for (const auto* name : { "defaults-by-id.state", "extremes-by-id.state", "kept-tape-48k.state" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (VANTOR_STATE_FIXTURES).getChildFile (name).loadFileAsData (bytes));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        ASSERT_NE (xml, nullptr);

        // Both shells start from one seed, which a state without one keeps.
        VantorProcessor processor;
        const juce::CriticalSection blockLock;
        vt::Session session (blockLock, processor.session().getSeed());
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        vt::PlainParameterStore parameters;
        auto document = vt::readStateDocument (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (document.has_value());
        session.restoreState (std::move (*document), parameters);

        for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = element->getStringAttribute ("id");
            const auto control = vt::findControl (id.toStdString());
            ASSERT_TRUE (control.has_value()) << id;
            const auto expected = vt::heldValue (vt::controlInfo (*control), (float) element->getDoubleAttribute ("value"));
            EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), expected) << id;
            EXPECT_EQ (parameters.plainValue (*control), expected) << id;
        }
        EXPECT_EQ (processor.session().keepsTapeWithSession(), xml->getBoolAttribute ("keepTape"));
        EXPECT_EQ (session.keepsTapeWithSession(), xml->getBoolAttribute ("keepTape"));
        if (xml->hasAttribute ("seed"))
        {
            EXPECT_EQ (processor.session().getSeed(), (std::uint32_t) xml->getStringAttribute ("seed").getLargeIntValue());
            EXPECT_EQ (session.getSeed(), processor.session().getSeed());
        }

        const auto savedByThePlugIn = saveState (processor);
        const auto savedByTheRenderer = vt::writeStateDocument (session.captureState (parameters));
        EXPECT_EQ (savedByThePlugIn, savedByTheRenderer);
        VantorProcessor reopened;
        reopened.setStateInformation (savedByThePlugIn.getData(), (int) savedByThePlugIn.getSize());
        EXPECT_EQ (rawValues (reopened), rawValues (processor));
    }
}

// A kept tape comes back as it was saved: the tape of an earlier version's
// state plays in the plug-in prepared at its rate.
TEST (State, AnEarlierVersionsKeptTapePlays)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (VANTOR_STATE_FIXTURES).getChildFile ("kept-tape-48k.state").loadFileAsData (bytes));
    VantorProcessor processor;
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    processor.prepareToPlay (48000.0, 512);
    const auto& tape = processor.session().captureTape();
    ASSERT_EQ (tape.length, 96000);
    const auto peak = std::accumulate (tape.left.begin(), tape.left.begin() + tape.length, 0.0f,
                                       [] (float loudest, float sample) { return std::max (loudest, std::abs (sample)); });
    EXPECT_GT (peak, 0.1f);
}
