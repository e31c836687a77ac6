// Outside text through the JSON and XML readers. Besides not crashing: what the JSON reader
// accepts, written back by the framework's writer, reads back to the same text (the tree holds
// nothing the writer cannot express), and an XML tree written out reads back as itself.
#include "Utilities.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto text = textFromBytes(data, size);

    juce::var parsed;
    if (parseUntrustedJson(text, parsed, 64).wasOk() && ! parsed.isVoid())
    {
        const auto written = juce::JSON::toString(parsed, true);
        juce::var again;
        if (parseUntrustedJson(written, again, 64).failed() || juce::JSON::toString(again, true) != written)
            __builtin_trap();
    }

    juce::String error;
    if (const auto root = parseUntrustedXml(text, error))
    {
        // Blanks alone in a CDATA section are kept but written as plain text, which reads as
        // nothing: the check starts from the tree read back once.
        const auto format = juce::XmlElement::TextFormat().withoutHeader();
        const auto again = parseUntrustedXml(root->toString(format), error);
        if (again == nullptr)
            __builtin_trap();
        const auto written = again->toString(format);
        const auto third = parseUntrustedXml(written, error);
        if (third == nullptr || third->toString(format) != written)
            __builtin_trap();
    }
    else if (error.isEmpty())
    {
        __builtin_trap();   // a refusal always says why
    }
    return 0;
}
