// JSON and XML from devices, files and the network, read by parsers made for untrusted text
// (the iterative event parser of nlohmann's JSON library, expat) into the framework's var and
// XmlElement trees.
#include "Utilities.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <exception>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <locale.h>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
//==============================================================================
// JSON

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void appendControlEscape(std::string& out, unsigned char c)
{
    static const char* const hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 15];
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", (locale_t) nullptr);
    return locale;
}

// Numbers reach the parser in a form it reads exactly as the framework's parser did. A number
// with an exponent, or of hundreds of digits, is read here and written again in exponent form
// with a lower-case "e" (the same double, and no exponent the parser could trip over); one past
// the double range, which the parser refuses, is written as the marker below and read back as
// infinity (the framework's parser gave infinity). Plain integers and decimals go as they are,
// and a malformed number is copied for the parser to refuse. Returns the index after it.
constexpr const char* infinityMarker = "1E+308";

size_t appendNumber(std::string& out, const char* text, size_t size, size_t at)
{
    size_t end = at;
    bool inExponent = false;
    while (end < size)
    {
        const char c = text[end];
        if (c == 'e' || c == 'E')
            inExponent = true;
        else if (! ((c >= '0' && c <= '9') || c == '.' || ((c == '+' || c == '-') && (text[end - 1] == 'e' || text[end - 1] == 'E'))))
            break;
        ++end;
    }
    const size_t length = end - at;
    if (length <= 300 && ! inExponent)
    {
        out.append(text + at, length);
        return end;
    }
    const std::string token(text + at, length);
    char* parsedEnd = nullptr;
    const double value = strtod_l(token.c_str(), &parsedEnd, cLocale());
    if (parsedEnd != token.c_str() + token.size())
        out += token;
    else if (std::isinf(value))
        out += infinityMarker;
    else
    {
        char number[40];
        std::snprintf(number, sizeof(number), "%.17e", value);
        out += number;
    }
    return end;
}

// The framework's own JSON dialect, which its writer and the console's older files use, turned
// into standard JSON: strings in single quotes, the escapes "\a" and "\'", an escaped character
// that needs none ("\q" is "q"), control characters written raw inside strings, blanks between a
// minus sign and its number, and trailing commas. Nothing is checked here: whatever is not JSON
// afterwards the parser refuses.
std::string toStandardJson(const char* text, size_t size)
{
    std::string out;
    out.reserve(size + 16);
    char quote = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote == 0)
        {
            if (c == '"' || c == '\'')
            {
                quote = c;
                out += '"';
                continue;
            }
            if (c >= '0' && c <= '9')
            {
                i = appendNumber(out, text, size, i) - 1;
                continue;
            }
            if (c == ',')
            {
                // A trailing comma before the end of an object or array, which the framework's
                // parser accepts, is left out.
                size_t next = i + 1;
                while (next < size && isJsonSpace(text[next]))
                    ++next;
                size_t last = out.size();
                while (last > 0 && isJsonSpace(out[last - 1]))
                    --last;
                const bool afterValue = last > 0 && out[last - 1] != '[' && out[last - 1] != '{' && out[last - 1] != ',';
                if (afterValue && next < size && (text[next] == '}' || text[next] == ']'))
                    continue;
            }
            out += c;
            if (c == '-')
                while (i + 1 < size && isJsonSpace(text[i + 1]))
                    ++i;
            continue;
        }
        if (c == quote)
        {
            quote = 0;
            out += '"';
        }
        else if (c == '\\')
        {
            if (++i >= size)
                break;   // an unterminated string: the reader says so
            const char e = text[i];
            switch (e)
            {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': case 'u':
                    out += '\\';
                    out += e;
                    break;
                case 'a': out += "\\u0007"; break;
                default:
                    if ((unsigned char) e < 0x20)
                        appendControlEscape(out, (unsigned char) e);
                    else
                        out += e;
                    break;
            }
        }
        else if (c == '"')
        {
            out += "\\\"";   // inside single quotes
        }
        else if ((unsigned char) c < 0x20)
        {
            appendControlEscape(out, (unsigned char) c);
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// Integers within 31 bits are ints and larger ones 64-bit, as the framework's parser gives
// them; integers past 64 bits and numbers with a fraction or exponent are doubles.
juce::var integerVar(juce::int64 value)
{
    if (value >= -2147483647LL && value <= 2147483647LL)
        return juce::var((int) value);
    return juce::var(value);
}

// The framework's property list offers no way to add a name without looking through all the
// names it holds (each setProperty compares with every one), so an object of n keys cost n²/2
// comparisons: 24,000 keys took a tenth of a second, on whichever thread parsed. The builder
// keeps an object's members in a list of its own, finds repeated names through an index, and
// hands the finished list to the object in one go: NamedValueSet is a standard-layout class whose
// one member is that Array, so the Array is reached through the set's own address.
using NamedValue = juce::NamedValueSet::NamedValue;
static_assert(std::is_standard_layout_v<juce::NamedValueSet>
                  && sizeof(juce::NamedValueSet) == sizeof(juce::Array<NamedValue>),
              "NamedValueSet is no longer a plain wrapper of its Array of values");

juce::Array<NamedValue>& valuesOf(juce::NamedValueSet& set)
{
    return *reinterpret_cast<juce::Array<NamedValue>*>(&set);
}

// Every name of an object goes into the framework's one pool of names (Identifier), which keeps
// them sorted in one array: a new name costs a move of everything after its place, and a name
// no longer used is dropped only when the pool is swept, which takes as long as the unused
// names times the names that follow them, under the lock every part of the console takes for
// its own names. Texts that each bring thousands of names of their own would make both grow
// without end (seconds a text, and a sweep of minutes). The names the reader has put in the
// pool are therefore kept here, so they never become sweepings, and their number is bounded:
// once it is reached, a text with a name not seen before is refused. The console's own
// documents and its devices' replies use a few hundred names in all.
class JsonNames
{
public:
    static constexpr size_t maxKept = 50000;

    // The name, made once for the program's life; false when the store is full.
    bool find(const std::string& text, juce::Identifier& name)
    {
        const std::lock_guard<std::mutex> held(lock);
        if (const auto found = names.find(text); found != names.end())
        {
            name = found->second;
            return true;
        }
        if (names.size() >= maxKept)
            return false;
        name = names.emplace(text, juce::Identifier(juce::String::fromUTF8(text.data(), (int) text.size()))).first->second;
        return true;
    }

    static JsonNames& instance()
    {
        // Never destroyed: values made from texts may outlive any static object.
        static auto* names = new JsonNames();
        return *names;
    }

private:
    std::mutex lock;
    std::unordered_map<std::string, juce::Identifier> names;
};

// Builds the var tree from the parser's events; refuses empty property names, nesting past the
// caller's limit, and more keys in one object or more different names in the text than
// maxJsonKeys, each of which stops the parser at once.
class VarBuilder
{
public:
    using json = nlohmann::json;

    explicit VarBuilder(int nestingLimit) : maxNesting(nestingLimit) {}

    bool null() { return add(juce::var()); }
    bool boolean(bool b) { return add(juce::var(b)); }
    bool number_integer(json::number_integer_t i) { return add(integerVar(i)); }
    bool number_unsigned(json::number_unsigned_t u)
    {
        return add(u <= (json::number_unsigned_t) std::numeric_limits<juce::int64>::max() ? integerVar((juce::int64) u) : juce::var((double) u));
    }
    bool number_float(json::number_float_t d, const json::string_t& text)
    {
        if (text.find('E') != std::string::npos)   // the marker of a number past the double range
            return add(juce::var(text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()));
        return add(juce::var(d));
    }
    bool string(json::string_t& text) { return add(juce::var(juce::String::fromUTF8(text.data(), (int) text.size()))); }
    bool binary(json::binary_t&) { return false; }   // never in JSON text

    bool key(json::string_t& text)
    {
        if (text.empty())
        {
            problem = "a property name that is empty";
            return false;
        }
        auto found = names.find(text);
        if (found == names.end())
        {
            if (names.size() >= (size_t) maxJsonKeys)
            {
                problem = "more than " + juce::String(maxJsonKeys) + " different property names";
                return false;
            }
            juce::Identifier name;
            if (! JsonNames::instance().find(text, name))
            {
                problem = "a property name new to the console, which has read " + juce::String((int) JsonNames::maxKept)
                          + " different ones already";
                return false;
            }
            found = names.emplace(text, name).first;
        }
        open.back().key = found->second;
        return true;
    }

    bool start_object(std::size_t) { return push(true); }
    bool end_object() { return pop(); }
    bool start_array(std::size_t) { return push(false); }
    bool end_array() { return pop(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        errorPosition = position;
        parserMessage = error.what();
        return false;
    }

    juce::var root;
    juce::String problem;
    std::size_t errorPosition = 0;
    std::string parserMessage;
    int deepest = 0;   // the most containers open at once

private:
    struct Open
    {
        bool isObject = false;
        juce::Identifier key;
        juce::Array<juce::var> items;   // of an array
        std::vector<NamedValue> members; // of an object, in the order their names first came
        // Where each name stands in members (by the pooled text's address), once there are enough
        // of them for a look through the list to cost more than the index.
        std::unordered_map<const void*, size_t> index;
    };
    static constexpr size_t membersWithoutIndex = 16;

    bool push(bool isObject)
    {
        if ((int) open.size() >= maxNesting)
        {
            problem = "values nested more than " + juce::String(maxNesting) + " levels deep";
            return false;
        }
        open.emplace_back();
        open.back().isObject = isObject;
        deepest = std::max(deepest, (int) open.size());
        return true;
    }

    bool pop()
    {
        auto& finished = open.back();
        juce::var value;
        if (finished.isObject)
        {
            auto* object = new juce::DynamicObject();
            value = juce::var(object);
            auto& values = valuesOf(object->getProperties());
            values.ensureStorageAllocated((int) finished.members.size());
            for (auto& member : finished.members)
                values.add(std::move(member));
        }
        else
        {
            value = juce::var(std::move(finished.items));
        }
        open.pop_back();
        return add(std::move(value));
    }

    bool add(juce::var value)
    {
        if (open.empty())
        {
            root = std::move(value);
            return true;
        }
        auto& parent = open.back();
        if (! parent.isObject)
        {
            parent.items.add(std::move(value));
            return true;
        }
        // A name given twice keeps its first place and takes the last value, as setProperty does.
        const void* name = parent.key.getCharPointer().getAddress();
        auto& members = parent.members;
        if (members.size() < membersWithoutIndex)
        {
            for (auto& member : members)
                if (member.name == parent.key)
                {
                    member.value = std::move(value);
                    return true;
                }
        }
        else
        {
            if (parent.index.empty())
                for (size_t i = 0; i < members.size(); ++i)
                    parent.index.emplace(members[i].name.getCharPointer().getAddress(), i);
            if (const auto found = parent.index.find(name); found != parent.index.end())
            {
                members[found->second].value = std::move(value);
                return true;
            }
        }
        if (members.size() >= (size_t) maxJsonKeys)
        {
            problem = "an object of more than " + juce::String(maxJsonKeys) + " keys";
            return false;
        }
        if (! parent.index.empty() || members.size() >= membersWithoutIndex)
            parent.index.emplace(name, members.size());
        members.emplace_back(parent.key, std::move(value));
        return true;
    }

    const int maxNesting;
    std::vector<Open> open;
    // The names of this text, each looked up once.
    std::unordered_map<std::string, juce::Identifier> names;
};

// The parser's own message without its prefix ("[json.exception.parse_error.101] parse error at
// line 3, column 3: "), which names the parser and repeats the place.
juce::String parserReason(const std::string& message)
{
    // The message quotes the text it stopped at, which may be any bytes.
    auto reason = textFromBytes(message.data(), message.size());
    if (reason.startsWith("[json.exception."))
        reason = reason.fromFirstOccurrenceOf("] ", false, false);
    if (reason.contains(": "))
        reason = reason.fromFirstOccurrenceOf(": ", false, false);
    return reason;
}

juce::String lineAndColumn(const std::string& text, size_t offset)
{
    int line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
    {
        ++column;
        if (text[i] == '\n')
        {
            ++line;
            column = 1;
        }
    }
    return juce::String(line) + ":" + juce::String(column);
}

//==============================================================================
// XML

bool isXmlChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the entity reference at `at` (an ampersand) when it is one the parser knows: one of
// the five named ones or a character reference to a character XML allows; else 0.
size_t entityLength(const std::string& s, size_t at)
{
    static const char* const named[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
    for (const auto* n : named)
        if (s.compare(at + 1, std::strlen(n), n) == 0)
            return 1 + std::strlen(n);
    size_t i = at + 1;
    if (i >= s.size() || s[i] != '#')
        return 0;
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex)
        ++i;
    const size_t digitsStart = i;
    uint32_t value = 0;
    while (i < s.size() && (hex ? std::isxdigit((unsigned char) s[i]) != 0 : std::isdigit((unsigned char) s[i]) != 0))
    {
        if (i - digitsStart < 8)
            value = value * (hex ? 16u : 10u) + (uint32_t) juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) s[i]);
        ++i;
    }
    const size_t digits = i - digitsStart;
    if (digits == 0 || digits > 8 || i >= s.size() || s[i] != ';' || ! isXmlChar(value))
        return 0;
    return i + 1 - at;
}

// Devices write a bare "&" in text and attribute values: an ampersand that does not start a
// reference the parser knows is read as a plain "&" (so references to entities of a document
// type are kept as text, never expanded). Comments, CDATA sections and instructions are
// copied as they are. Leading blanks before the XML declaration go, as the framework's parser
// skipped them.
std::string withPlainAmpersands(const std::string& s)
{
    std::string out;
    out.reserve(s.size() + 16);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    const auto copyThrough = [&](const char* close) {
        const auto end = s.find(close, i);
        const size_t stop = end == std::string::npos ? s.size() : end + std::strlen(close);
        out.append(s, i, stop - i);
        i = stop;
    };
    while (i < s.size())
    {
        const char c = s[i];
        if (c == '<' && s.compare(i, 4, "<!--") == 0)
            copyThrough("-->");
        else if (c == '<' && s.compare(i, 9, "<![CDATA[") == 0)
            copyThrough("]]>");
        else if (c == '<' && s.compare(i, 2, "<?") == 0)
            copyThrough("?>");
        else if (c == '&')
        {
            const auto length = entityLength(s, i);
            if (length == 0)
            {
                out += "&amp;";
                ++i;
            }
            else
            {
                out.append(s, i, length);
                i += length;
            }
        }
        else
        {
            out += c;
            ++i;
        }
    }
    return out;
}

struct XmlBuilder
{
    // An element being read, and the children it has so far. They are handed to it when it
    // ends: the framework's element adds a child by walking to the end of its list, which makes
    // a list of many elements cost the square of their number, but puts one in front at once.
    // Until then they belong here, so that a document that fails leaves none behind.
    struct Open
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    // The framework keeps every element and attribute name in one sorted table for the whole
    // program, which a new name enters by moving those after it, and finds an attribute of an
    // element by walking them all: a document of a million names, or of elements with
    // thousands of attributes, would take hours. Documents of devices and files use some tens.
    static constexpr size_t maxNames = 10000;
    static constexpr int maxAttributes = 256;

    XML_Parser parser = nullptr;
    int maxDepth = 256;
    std::unordered_set<std::string> names;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<Open> open;
    std::string text;
    bool complete = false;
    juce::String problem;

    // Text between tags becomes one text element (comments and instructions inside it do not
    // split it); blanks alone are dropped, as the framework's parser drops them.
    void flushText()
    {
        if (! text.empty() && ! open.empty())
        {
            const auto content = juce::String::fromUTF8(text.data(), (int) text.size());
            if (content.containsNonWhitespaceChars())
                open.back().children.emplace_back(juce::XmlElement::createTextElement(content));
        }
        text.clear();
    }

    // The callbacks run inside the C parser: nothing may be thrown through it.
    template <typename Body>
    static void guarded(void* data, Body&& body)
    {
        auto& b = *static_cast<XmlBuilder*>(data);
        try
        {
            body(b);
        }
        catch (const std::exception&)
        {
            b.problem = "out of memory";
            XML_StopParser(b.parser, XML_FALSE);
        }
    }

    static void start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        guarded(data, [&](XmlBuilder& b) { b.startElement(name, attributes); });
    }

    void startElement(const XML_Char* name, const XML_Char** attributes)
    {
        flushText();
        if ((int) open.size() >= maxDepth)
        {
            problem = "elements nested more than " + juce::String(maxDepth) + " levels deep";
            XML_StopParser(parser, XML_FALSE);
            return;
        }
        int attributeCount = 0;
        for (auto** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
            ++attributeCount;
        if (attributeCount > maxAttributes)
        {
            problem = "an element with more than " + juce::String(maxAttributes) + " attributes";
            XML_StopParser(parser, XML_FALSE);
            return;
        }
        names.insert(name);
        for (auto** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
            names.insert(a[0]);
        if (names.size() > maxNames)
        {
            problem = "more than " + juce::String((int) maxNames) + " different element and attribute names";
            XML_StopParser(parser, XML_FALSE);
            return;
        }
        auto element = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(name));
        for (auto** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
            element->setAttribute(juce::Identifier(juce::String::fromUTF8(a[0])), juce::String::fromUTF8(a[1]));
        auto* raw = element.get();
        if (open.empty())
            root = std::move(element);
        else
            open.back().children.push_back(std::move(element));
        open.push_back({ raw, {} });
    }

    static void end(void* data, const XML_Char*)
    {
        guarded(data, [](XmlBuilder& b) { b.endElement(); });
    }

    void endElement()
    {
        // The parser may still report the end of an element refused at its start.
        if (problem.isNotEmpty() || open.empty())
            return;
        flushText();
        auto& ended = open.back();
        for (auto child = ended.children.rbegin(); child != ended.children.rend(); ++child)
            ended.element->prependChildElement(child->release());
        open.pop_back();
        if (open.empty())
        {
            // What follows the document element is not read, as before.
            complete = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }

    static void characters(void* data, const XML_Char* s, int length)
    {
        guarded(data, [&](XmlBuilder& b) {
            if (length > 0)
                b.text.append(s, (size_t) length);
        });
    }

    static void startCdata(void* data)
    {
        guarded(data, [](XmlBuilder& b) { b.flushText(); });
    }

    // A CDATA section is a text element of its own, blanks and all.
    static void endCdata(void* data)
    {
        guarded(data, [](XmlBuilder& b) {
            if (! b.open.empty())
                b.open.back().children.emplace_back(juce::XmlElement::createTextElement(juce::String::fromUTF8(b.text.data(), (int) b.text.size())));
            b.text.clear();
        });
    }
};
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text)
{
    juce::String ignored;
    return parseUntrustedXml(text, ignored);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text, juce::String& error)
{
    error.clear();
    const auto prepared = withPlainAmpersands(text.toStdString());
    if (prepared.empty())
    {
        error = "XML: no document element";
        return {};
    }

    XmlBuilder builder;
    // The text is already Unicode: its declared encoding no longer applies.
    builder.parser = XML_ParserCreate("UTF-8");
    if (builder.parser == nullptr)
    {
        error = "XML: out of memory";
        return {};
    }
    XML_SetUserData(builder.parser, &builder);
    XML_SetElementHandler(builder.parser, &XmlBuilder::start, &XmlBuilder::end);
    XML_SetCharacterDataHandler(builder.parser, &XmlBuilder::characters);
    XML_SetCdataSectionHandler(builder.parser, &XmlBuilder::startCdata, &XmlBuilder::endCdata);

    const auto status = XML_Parse(builder.parser, prepared.data(), (int) prepared.size(), XML_TRUE);
    if (status == XML_STATUS_ERROR && ! builder.complete && builder.problem.isEmpty())
        builder.problem = juce::String(XML_ErrorString(XML_GetErrorCode(builder.parser))) + " at line "
                          + juce::String((int) XML_GetCurrentLineNumber(builder.parser)) + ", column "
                          + juce::String((int) XML_GetCurrentColumnNumber(builder.parser) + 1);
    XML_ParserFree(builder.parser);

    if (! builder.complete || builder.root == nullptr)
    {
        error = "XML: " + (builder.problem.isNotEmpty() ? builder.problem : juce::String("no document element"));
        return {};
    }
    return std::move(builder.root);
}

juce::var parseUntrustedJson(const juce::String& text)
{
    juce::var result;
    parseUntrustedJson(text, result);
    return result;
}

namespace
{
// The texts of the message bus are parsed once. A broadcast hands every listener the same
// string (one buffer, shared), and most listeners parse it to read its type: a large command
// parsed again by each of some hundred listeners held the message thread for seconds. The
// parsed value of a large text is kept, with the text so that its buffer cannot be reused by
// another string while kept, and each caller gets a copy of its own (listeners may change what
// they were given). A text made for the bus from a value (jsonTextForListeners) is kept with
// that value, so not even the first listener parses it. Small texts are parsed as before: that
// is quicker than the copy. Texts larger than any message (whole files) are not kept either.
// A text stays while its deliveries wait in the message queue (listeners that pass a message on
// post it again, behind later ones, so several commands may be under way at once); one that
// only this list still holds has been read by everybody and goes first.
class RecentParses
{
public:
    static constexpr size_t smallestKeptBytes = 16 * 1024;
    static constexpr size_t largestKeptBytes = 1 << 20;
    static constexpr size_t keptTexts = 16;

    static bool worthKeeping(const juce::String& text)
    {
        const auto bytes = text.getNumBytesAsUTF8();
        return bytes >= smallestKeptBytes && bytes <= largestKeptBytes;
    }

    // A value of `depth` levels parses within any limit of at least as many.
    bool find(const juce::String& text, int maxNesting, juce::var& result)
    {
        juce::var kept;
        {
            const std::lock_guard<std::mutex> held(lock);
            for (const auto& entry : entries)
                if (entry.text.getCharPointer().getAddress() == text.getCharPointer().getAddress() && entry.depth <= maxNesting)
                {
                    kept = entry.value;
                    break;
                }
        }
        if (kept.isVoid())
            return false;
        // The kept value is never changed, so it is copied outside the lock.
        result = kept.clone();
        return true;
    }

    void keep(const juce::String& text, int depth, const juce::var& value)
    {
        auto copy = value.clone();
        const std::lock_guard<std::mutex> held(lock);
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.text.getReferenceCount() <= 1; }),
                      entries.end());
        if (entries.size() >= keptTexts)
            entries.erase(entries.begin());
        entries.push_back({ text, depth, std::move(copy) });
    }

private:
    struct Entry
    {
        juce::String text;
        int depth;
        juce::var value;
    };
    std::mutex lock;
    std::vector<Entry> entries;
};

RecentParses& recentParses()
{
    static RecentParses parses;
    return parses;
}

// Containers inside containers, as the parser counts its nesting.
int depthOf(const juce::var& value, int limit)
{
    int deepest = 0;
    if (limit <= 0)
        return 1;
    if (const auto* items = value.getArray())
    {
        for (const auto& item : *items)
            deepest = std::max(deepest, depthOf(item, limit - 1));
        return deepest + 1;
    }
    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            deepest = std::max(deepest, depthOf(property.value, limit - 1));
        return deepest + 1;
    }
    return 0;
}

juce::Result parseWhole(const juce::String& text, juce::var& result, int maxNesting, int* depth = nullptr);
}

juce::Result parseUntrustedJson(const juce::String& text, juce::var& result, int maxNesting)
{
    if (! RecentParses::worthKeeping(text))
        return parseWhole(text, result, maxNesting);
    if (recentParses().find(text, maxNesting, result))
        return juce::Result::ok();
    int depth = 0;
    const auto parsed = parseWhole(text, result, maxNesting, &depth);
    // A text nobody else holds (made for this parse) is not read again.
    if (parsed.wasOk() && text.getReferenceCount() > 1)
        recentParses().keep(text, depth, result);
    return parsed;
}

juce::String jsonTextForListeners(const juce::var& message)
{
    const auto text = juce::JSON::toString(message, false);
    // Past the deepest a listener reads, the value is left to their own parse to refuse.
    constexpr int deepestRead = 257;
    if (RecentParses::worthKeeping(text))
        if (const int depth = depthOf(message, deepestRead); depth < deepestRead)
            recentParses().keep(text, depth, message);
    return text;
}

namespace
{
juce::Result parseWhole(const juce::String& text, juce::var& result, int maxNesting, int* depth)
{
    result = juce::var();
    const char* const raw = text.toRawUTF8();
    const size_t size = text.getNumBytesAsUTF8();
    size_t first = 0;
    while (first < size && isJsonSpace(raw[first]))
        ++first;
    if (first == size)
        return juce::Result::ok();   // nothing at all reads as nothing, as before
    if (raw[first] != '{' && raw[first] != '[')
        return juce::Result::fail("1:1: error: Expected '{' or '['");

    const auto prepared = toStandardJson(raw + first, size - first);
    VarBuilder builder(maxNesting);
    bool parsed = false;
    try
    {
        // Not strict: what follows the first value is not read, as before.
        parsed = nlohmann::json::sax_parse(prepared.begin(), prepared.end(), &builder, nlohmann::json::input_format_t::json, false);
    }
    catch (const std::exception& e)
    {
        builder.problem = juce::String("the JSON reader failed: ") + e.what();
    }
    if (! parsed)
    {
        if (builder.problem.isNotEmpty())
            return juce::Result::fail(builder.problem);
        const auto at = builder.errorPosition > 0 ? builder.errorPosition - 1 : 0;
        return juce::Result::fail(lineAndColumn(prepared, std::min(at, prepared.size())) + ": error: " + parserReason(builder.parserMessage));
    }
    result = builder.root;
    if (depth != nullptr)
        *depth = builder.deepest;
    return juce::Result::ok();
}
}
