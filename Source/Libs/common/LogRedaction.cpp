#include "LogRedaction.h"

#include <cctype>

namespace
{
constexpr std::string_view hidden = "***";

bool isWordChar(char c) { return std::isalnum((unsigned char) c) != 0 || c == '_' || c == '-'; }

bool startsWithPass(std::string_view text, size_t at)
{
    if (at + 4 > text.size())
        return false;
    static constexpr std::string_view pass = "pass";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower((unsigned char) text[at + i]) != pass[i])
            return false;
    return true;
}

// The end of a JSON string whose opening quote is just before `from`: the closing quote, or
// for JSON quoted inside a JSON string (where quotes stand as \") the backslash before it; the
// text's end when it is cut off.
size_t endOfJsonString(std::string_view text, size_t from, bool escaped)
{
    for (size_t i = from; i < text.size(); ++i)
    {
        if (escaped && text.compare(i, 2, "\\\"") == 0)
            return i;
        if (text[i] == '\\')
            ++i;
        else if (! escaped && text[i] == '"')
            return i;
    }
    return text.size();
}

// `"pass...": value` with the key's opening quote at `at`: appends the key and a hidden value
// and returns where the text goes on, or 0 when this is no such key.
size_t jsonPassKey(std::string_view text, size_t at, std::string& out)
{
    const bool escaped = at > 0 && text[at - 1] == '\\';
    const size_t quoteLength = escaped ? 2 : 1;
    const size_t keyEnd = endOfJsonString(text, at + 1, escaped);
    if (keyEnd >= text.size())
        return 0;
    size_t i = keyEnd + quoteLength;
    while (i < text.size() && std::isspace((unsigned char) text[i]))
        ++i;
    if (i >= text.size() || text[i] != ':')
        return 0;
    ++i;
    while (i < text.size() && std::isspace((unsigned char) text[i]))
        ++i;
    const bool quoted = escaped ? text.compare(i, 2, "\\\"") == 0 : (i < text.size() && text[i] == '"');
    if (quoted)
    {
        const size_t valueStart = i + quoteLength;
        const size_t valueEnd = endOfJsonString(text, valueStart, escaped);
        out.append(text.substr(at, valueStart - at)).append(hidden);
        return valueEnd;   // the closing quote (or the end) follows as it stands
    }
    // Numbers count as secrets too; null, booleans, objects and arrays show nothing.
    size_t valueEnd = i;
    while (valueEnd < text.size() && (std::isdigit((unsigned char) text[valueEnd]) || text[valueEnd] == '-' || text[valueEnd] == '.'
                                      || text[valueEnd] == 'e' || text[valueEnd] == 'E' || text[valueEnd] == '+'))
        ++valueEnd;
    if (valueEnd == i)
        return 0;
    out.append(text.substr(at, i - at)).append(hidden);
    return valueEnd;
}

// `pass...=value` at `at`, as a query item or a word: appends the key and a hidden value.
size_t assignedPassKey(std::string_view text, size_t at, std::string& out)
{
    size_t i = at + 4;
    while (i < text.size() && isWordChar(text[i]))
        ++i;
    if (i >= text.size() || text[i] != '=')
        return 0;
    size_t valueEnd = i + 1;
    while (valueEnd < text.size() && std::string_view("&#;,\"' \t\r\n<>").find(text[valueEnd]) == std::string_view::npos)
        ++valueEnd;
    out.append(text.substr(at, i + 1 - at)).append(hidden);
    return valueEnd;
}

// "user:password@" after the "://" at `at`: appends up to the password and a hidden one.
size_t urlPassword(std::string_view text, size_t at, std::string& out)
{
    const size_t start = at + 3;
    size_t colon = std::string_view::npos;
    for (size_t i = start; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '@')
        {
            if (colon == std::string_view::npos)
                return 0;
            out.append(text.substr(at, colon + 1 - at)).append(hidden);
            return i;
        }
        if (c == ':' && colon == std::string_view::npos)
            colon = i;
        if (std::string_view("/?#\"' \t\r\n<>").find(c) != std::string_view::npos)
            return 0;
    }
    return 0;
}
}

std::string redactSecretsForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        size_t next = 0;
        if (text[i] == '"' && startsWithPass(text, i + 1))
            next = jsonPassKey(text, i, out);
        else if (startsWithPass(text, i) && (i == 0 || ! isWordChar(text[i - 1])))
            next = assignedPassKey(text, i, out);
        else if (text.compare(i, 3, "://") == 0)
            next = urlPassword(text, i, out);
        if (next > i)
        {
            i = next;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}
