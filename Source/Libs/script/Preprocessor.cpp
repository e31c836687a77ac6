// Preprocessor: directives, macro expansion, comment removal and white-space compression.
// Every output line is preceded by a position comment "\n/*file:line*/" for the scanner.
#include "Interp.h"
#include "FileRead.h"
#include "Logging.h"
#include <algorithm>
#include <fstream>
#include <sstream>

namespace qnc
{
namespace
{
// Bounds how deeply PreprocLine may rescan one expansion inside another. A chain of macros, each
// naming the next, fails with error 32 when the 201st level is opened.
constexpr int maxExpansionNesting = 200;
// Limits an argument's text while ExpandMacro collects it, before the argument's own macros are
// expanded.
constexpr size_t maxMacroArgument = 128;
// 1,048,576 bytes, passed to readOwnFile as the limit for one included file.
constexpr size_t maxIncludeFileSize = 0x100000;
// Compared with includeCounter, which AddToFileList raises for each include and does not lower on
// the way out, so including one file repeatedly uses it up as well.
constexpr int maxFileNumber = 255;

// The newline is not in this set, because it ends the scans of directives and macro arguments;
// callers that want it skipped test for it themselves. The parameter is unsigned because 0x89 and
// 0x8C would be negative in a signed char and would not match.
bool isPpSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == 0x89 || c == 0x8C;
}
bool isWordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_';
}
// Quotes are excluded, so needSpace asks for no space beside a literal: x = "a" "b" comes out as
// x="a""b".
bool isPunct(unsigned char c)
{
    return c > ' ' && c < 0x7f && !isWordChar(c) && c != '"' && c != '\'';
}
// One space is kept where dropping it would join two words, or two operator characters
// into another operator ("a - -b" must not become "a--b").
bool needSpace(unsigned char last, unsigned char next)
{
    return (isWordChar(last) && isWordChar(next)) || (isPunct(last) && isPunct(next));
}
// Newlines go too, because the text of a directive still carries the end of its line. For text of
// white space alone, a reaches b and the result is empty.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (isPpSpace((unsigned char) s[a]) || s[a] == '\n'))
        ++a;
    while (b > a && (isPpSpace((unsigned char) s[b - 1]) || s[b - 1] == '\n'))
        --b;
    return s.substr(a, b - a);
}
// Index just past a quoted literal starting at pos, or npos when it does not end in text.
size_t literalEnd(const std::string& t, size_t pos, size_t end)
{
    const char q = t[pos];
    size_t i = pos + 1;
    while (i < end)
    {
        // A backslash takes the following character with it, so an escaped quote does not close
        // the literal. If the backslash is the last character, i passes end, the loop stops and
        // the result is npos.
        if (t[i] == '\\')
        {
            i += 2;
            continue;
        }
        if (t[i] == '\n')
            return std::string::npos;
        if (t[i] == q)
            return i + 1;
        ++i;
    }
    return std::string::npos;
}

struct DirectiveName
{
    const char* name;
    // Case label in the switch of ppDirective; 0 is used there for a word that is not in the
    // table.
    int id;
};
// Must stay sorted by name, because ppDirective searches it with std::lower_bound. An entry out of
// order could be missed, and the directive would then fail with error 61. The ids need no order,
// only agreement with the switch.
const DirectiveName directives[] = { { "define", 1 }, { "elif", 3 }, { "else", 2 }, { "endif", 4 }, { "error", 5 },
                                     { "if", 6 }, { "ifdef", 7 }, { "ifndef", 8 }, { "include", 9 }, { "undef", 10 } };
}

// Output is appended one character at a time through here, so this one test bounds both the final
// text and the temporary buffers that expandText swaps in. ScriptError does not return: the
// noreturn function fail() ends with it, and callers use their values afterwards without another
// check.
void Interp::ppPut(char c)
{
    if (ppOut.size() >= (size_t) preprocLimit)
    {
        logPrintfScript("PREPROC: pre-processed source overflows buffer");
        ScriptError(98);
    }
    ppOut.push_back(c);
}

void Interp::ppPutText(const std::string& s)
{
    for (char c : s)
        ppPut(c);
}

// Resets the output, the position and the conditionals, defines the built-in macros and then runs
// the text, with included files handled by recursion. The result is left in ppOut.
void Interp::preprocessAll(const std::string& text)
{
    ppOut.clear();
    ppOut.reserve(0x10000);
    curFile = 0;
    curLine = 0;
    conds.clear();
    // The built-in macros must exist before the first line is read, since the script may test them
    // with #ifdef. A body with inner quotes expands to a string literal, one without them to a
    // number.
    AddMacro("C_INTERPRETER", false, "", "\"QNC\"");
    AddMacro("QNC_INTERPRETER", false, "", "1");
    AddMacro("QNC_VERSION", false, "", "\"4.1\"");
    AddMacro("OS_NUCLEUS", false, "", "1");
    AddMacro("__OS__", false, "", "\"NUCLEUS\"");
    AddMacro("__NEWLIB__", false, "", "1");
    AddMacro("__LIBC__", false, "", "\"NEWLIB\"");
    Preprocess(text);
    // Each #if, #ifdef and #ifndef pushes a level and #endif pops it, so a level left here means
    // an #endif is absent.
    if (!conds.empty())
        ScriptError(67);
    macros.clear();
}

// Hands out the next line of the current source with its newline, and returns false at the end of
// the text. Block comments and continued directives also fetch their further lines here, so
// curLine counts those lines too. A construct cannot run on from an included file into the
// including one, because src covers a single text.
bool Interp::ReadSourceLine(std::string& line)
{
    const std::string& t = *src->text;
    if (src->pos >= t.size())
        return false;
    const size_t nl = t.find('\n', src->pos);
    const size_t end = nl == std::string::npos ? t.size() : nl + 1;
    line.assign(t, src->pos, end - src->pos);
    src->pos = end;
    ++curLine;
    return true;
}

// Runs one text line by line. AddToFileList calls it again for an included file, so the previous
// source is saved in src's place and put back at the end; the including text then resumes at its
// own pos. The text must outlive the call, because source holds only a pointer to it.
void Interp::Preprocess(const std::string& text)
{
    Source source { &text, 0 };
    Source* saved = src;
    src = &source;
    std::string line;
    // Two ints of at most 11 characters, 6 fixed characters and the terminator make 29, which
    // fits.
    char position[40];
    while (ReadSourceLine(line))
    {
        // The last line must end in a newline too. The code below depends on it: the scan for the
        // first non-blank character stops at the newline at the latest, and size() - 1 cuts
        // exactly that character off.
        if (line.back() != '\n')
        {
            logPrintfScript("PREPROC: len = %d, lastchar = 0x%02x, line = \"%s\" ", (int) line.size(),
                            (unsigned char) line.back(), line.c_str());
            ScriptError(60);
        }
        size_t i = 0;
        while (i < line.size() && isPpSpace((unsigned char) line[i]))
            ++i;
        // Directives are handled before the test for skipping, because #else, #elif and #endif
        // must be seen inside a skipped branch to end it.
        if (line[i] == '#')
        {
            ppDirective(line.substr(i + 1));
            continue;
        }
        if (ppIsSkipping() || line[i] == '\n')
            continue;
        std::snprintf(position, sizeof(position), "\n/*%d:%d*/", curFile, curLine);
        ppPutText(position);
        PreprocLine(line, i, line.size() - 1, true);
    }
    // A closing position, so that the end of the text also has a file and line. It must be written
    // before control returns to AddToFileList, which restores the including file's numbers.
    std::snprintf(position, sizeof(position), "\n/*%d:%d*/", curFile, curLine);
    ppPutText(position);
    src = saved;
}

// Scans [pos, end) token by token and appends the result to ppOut. With fromSource set, an open
// block comment may fetch more lines from the current source; without it, the text is an
// expansion, an argument or an #if line and must be complete in itself. Each expansion is scanned
// again by a recursive call, which is how macros named in a macro's body get replaced.
void Interp::PreprocLine(const std::string& text, size_t pos, size_t end, bool fromSource)
{
    // Holds a line fetched while a block comment is open. t then points here instead of at the
    // caller's text, which stays unchanged.
    std::string lineCopy;
    const std::string* t = &text;
    while (pos < end)
    {
        const unsigned char c = (unsigned char) (*t)[pos];
        if (isPpSpace(c) || c == '\n')
        {
            while (pos < end && (isPpSpace((unsigned char) (*t)[pos]) || (*t)[pos] == '\n'))
                ++pos;
            // White space at the end of the range is dropped, since no character follows it. The
            // test looks at the last character written, not the last one read, so it also holds
            // after a macro has been replaced.
            if (pos < end && !ppOut.empty() && needSpace((unsigned char) ppOut.back(), (unsigned char) (*t)[pos]))
                ppPut(' ');
            continue;
        }
        if (isWordChar(c))
        {
            // Takes digits as well as letters, so 0x1F is read as one word. The isdigit test below
            // then keeps x1F or any other part of a number from being looked up as a macro.
            size_t q = pos;
            while (q < end && isWordChar((unsigned char) (*t)[q]))
                ++q;
            // Only while an #if or #elif line is being expanded. The operand must be copied before
            // the macro lookup below, or its name would be replaced by its value.
            if (keepDefinedOperands && t->compare(pos, q - pos, "defined") == 0)
            {
                pos = copyDefinedOperator(*t, q, end);
                continue;
            }
            std::string expansion;
            const Macro* used = nullptr;
            size_t after = pos;
            if (!std::isdigit(c) && ExpandMacro(*t, after, expansion, used) > 0 && after <= end)
            {
                if (++expandNesting > maxExpansionNesting)
                    ScriptError(32);
                // The macro counts as disabled only while its own result is scanned again. With
                // #define N N+1, a use of N gives N+1: the inner N is found in disabled and copied
                // as a plain word.
                disabled.push_back(used);
                PreprocLine(expansion, 0, expansion.size(), false);
                disabled.pop_back();
                --expandNesting;
                pos = after;
            }
            else
            {
                for (size_t k = pos; k < q; ++k)
                    ppPut((*t)[k]);
                pos = q;
            }
            continue;
        }
        if (c == '"' || c == '\'')
        {
            // A literal is copied unchanged, so macro names and comment marks inside it have no
            // effect.
            const size_t e = literalEnd(*t, pos, end);
            if (e == std::string::npos)
                ScriptError(c == '"' ? 68 : 69);
            for (size_t k = pos; k < e; ++k)
                ppPut((*t)[k]);
            pos = e;
            continue;
        }
        if (c == '/' && pos + 1 < end && (*t)[pos + 1] == '*')
        {
            // Steps over both opening characters first, so that the star of the opening cannot
            // also serve as the star of the closing mark.
            pos += 2;
            for (;;)
            {
                const size_t close = t->find("*/", pos);
                if (close != std::string::npos && close + 1 < end + (fromSource ? 1 : 0) + 1)
                {
                    pos = close + 2;
                    break;
                }
                if (!fromSource || !ReadSourceLine(lineCopy))
                    ScriptError(53);
                // Scanning goes on in the fetched line, whose indexes start again at 0. Text after
                // the closing mark is therefore still part of the output line begun before the
                // comment.
                t = &lineCopy;
                pos = 0;
                end = lineCopy.back() == '\n' ? lineCopy.size() - 1 : lineCopy.size();
            }
            // A comment separates what stands around it.
            if (pos < end && !ppOut.empty() && needSpace((unsigned char) ppOut.back(), (unsigned char) (*t)[pos]))
                ppPut(' ');
            continue;
        }
        // The rest of the range belongs to a line comment and is dropped.
        if (c == '/' && pos + 1 < end && (*t)[pos + 1] == '/')
            break;
        ppPut((char) c);
        ++pos;
    }
}

// Returns a directive's text with each block comment turned into one space and a line comment into
// a newline. A block comment may run over several lines; the directive then continues after its
// closing mark. The parameter is a copy because it is replaced by each line fetched.
std::string Interp::stripDirectiveComments(std::string line)
{
    std::string out;
    size_t i = 0;
    std::string next;
    while (i < line.size())
    {
        const char c = line[i];
        if (c == '"' || c == '\'')
        {
            const size_t e = literalEnd(line, i, line.size());
            // A quote without a partner is no error here: the remainder is copied as it stands, so
            // #error can't open gives its message whole.
            const size_t stop = e == std::string::npos ? line.size() : e;
            out.append(line, i, stop - i);
            i = stop;
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
        {
            out.push_back('\n');
            break;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*')
        {
            size_t close = line.find("*/", i + 2);
            while (close == std::string::npos)
            {
                if (!ReadSourceLine(next))
                    ScriptError(53);
                // The earlier part of the directive is already in out, so the old line can be
                // dropped and the search restarted at 0.
                line = next;
                i = 0;
                close = line.find("*/");
            }
            out.push_back(' ');
            i = close + 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Takes the text after the '#', finds the directive and carries it out. While skipping, only the
// directives that open, switch or close a conditional have an effect, though an unknown word still
// ends in an error.
void Interp::ppDirective(std::string rest)
{
    rest = stripDirectiveComments(rest);
    size_t i = 0;
    while (i < rest.size() && isPpSpace((unsigned char) rest[i]))
        ++i;
    size_t j = i;
    while (j < rest.size() && std::isalnum((unsigned char) rest[j]))
        ++j;
    const std::string word = rest.substr(i, j - i);
    // A '#' with nothing after it is accepted and does nothing.
    if (word.empty())
        return;
    // lower_bound gives the first entry not less than word, which may be another name, so equality
    // is tested afterwards. For "elseif" it stops at "endif", the names differ and id becomes 0.
    const auto* found = std::lower_bound(std::begin(directives), std::end(directives), word,
                                         [](const DirectiveName& d, const std::string& w) { return w.compare(d.name) > 0; });
    const int id = found != std::end(directives) && word == found->name ? found->id : 0;
    const std::string args = rest.substr(j);
    // Read before the switch changes conds, so for a new #if it tells whether the surrounding text
    // is skipped.
    const bool skipping = ppIsSkipping();
    switch (id)
    {
        case 1:
            if (!skipping)
                DefineMacro(args);
            break;
        case 10:
            if (!skipping)
            {
                size_t a = 0;
                while (a < args.size() && isPpSpace((unsigned char) args[a]))
                    ++a;
                size_t b = a;
                while (b < args.size() && isWordChar((unsigned char) args[b]))
                    ++b;
                // Erasing a name that is not defined has no effect.
                macros.erase(args.substr(a, b - a));
            }
            break;
        case 9:
            if (!skipping)
                AddToFileList(args);
            break;
        case 5:
            if (!skipping)
            {
                errorText = trim(args).substr(0, 160) + " ";
                ScriptError(97);
            }
            break;
        case 6:
        case 7:
        case 8:
        {
            if ((int) conds.size() >= maxConditionals)
                ScriptError(96);
            // Inside skipped text the level is still pushed, so that its #endif pairs with it, but
            // its condition is not evaluated. Names or expressions that make sense only in the
            // other branch therefore cause no error.
            CondLevel level { skipping, false };
            if (!skipping)
            {
                bool truth;
                if (id == 6)
                    truth = MacroExpression(expandText(args, true)) != 0;
                else
                {
                    size_t a = 0;
                    while (a < args.size() && isPpSpace((unsigned char) args[a]))
                        ++a;
                    size_t b = a;
                    while (b < args.size() && isWordChar((unsigned char) args[b]))
                        ++b;
                    const bool exists = macros.count(args.substr(a, b - a)) != 0;
                    truth = id == 7 ? exists : !exists;
                }
                // taken records that a branch of this level has been chosen; skipping says whether
                // the present branch is left out. For #if 0, #elif 1, #else: the first leaves
                // taken false, the second sets it and is output, the third is skipped.
                level.taken = truth;
                level.skipping = !truth;
            }
            conds.push_back(level);
            break;
        }
        case 3:
        {
            if (conds.empty())
                ScriptError(65);
            // The level below the top one is the enclosing conditional. If that is skipped, no
            // branch here may become active, whatever its condition says.
            const bool parentSkipping = conds.size() > 1 && conds[conds.size() - 2].skipping;
            auto& level = conds.back();
            if (level.taken || parentSkipping)
                level.skipping = true;
            else
            {
                // Reached only while no branch has been chosen, so the expression of an #elif
                // after a chosen branch is not evaluated.
                const bool truth = MacroExpression(expandText(args, true)) != 0;
                level.taken = truth;
                level.skipping = !truth;
            }
            break;
        }
        case 2:
        {
            if (conds.empty())
                ScriptError(64);
            const bool parentSkipping = conds.size() > 1 && conds[conds.size() - 2].skipping;
            auto& level = conds.back();
            level.skipping = parentSkipping || level.taken;
            // Set even when the branch is skipped: it makes a later #elif or #else of this level
            // skip as well.
            level.taken = true;
            break;
        }
        case 4:
            if (conds.empty())
                ScriptError(63);
            conds.pop_back();
            break;
        default:
            // Only the ten directives exist, also in a branch that is skipped.
            ScriptError(61);
    }
}

// Splits the text after "define" into name, parameter list and body, then passes them to AddMacro.
// The parameter list must close in the directive's first text; only the body can be continued with
// backslashes.
void Interp::DefineMacro(const std::string& rest)
{
    size_t i = 0;
    while (i < rest.size() && isPpSpace((unsigned char) rest[i]))
        ++i;
    size_t j = i;
    while (j < rest.size() && isWordChar((unsigned char) rest[j]))
        ++j;
    const std::string name = rest.substr(i, j - i);
    if (name.empty())
        ScriptError(33);
    bool hasParamList = false;
    std::string plist;
    // The '(' counts as a parameter list only when it touches the name. F(x) has one parameter,
    // while F (x) is a macro without a list whose body is "(x)".
    if (j < rest.size() && rest[j] == '(')
    {
        const size_t close = rest.find(')', j);
        if (close == std::string::npos)
            ScriptError(33);
        hasParamList = true;
        plist = rest.substr(j + 1, close - j - 1);
        j = close + 1;
    }
    std::string body = trim(rest.substr(j));
    std::string next;
    // Works because trim has removed the newline, leaving the backslash last. The lines are joined
    // with one space, so a word cannot be split across two of them. At the end of the text the
    // body collected so far is used.
    while (!body.empty() && body.back() == '\\')
    {
        body.pop_back();
        body = trim(body);
        if (!ReadSourceLine(next))
            break;
        const std::string more = trim(stripDirectiveComments(next));
        body = body.empty() ? more : body + " " + more;
    }
    // A macro that is nothing but its own name is refused here; one that merely contains its name
    // is accepted and handled by disabled during expansion.
    if (body == name)
    {
        logPrintfScript("PREPROC: macro <%s> circular definition", name.c_str());
        ScriptError(33);
    }
    AddMacro(name, hasParamList, plist, body);
}

// Stores a macro. Without a parameter list the body is kept as given; with one it is cut into
// pieces that ExpandMacro strings together, so the body is not searched for parameters at each
// use.
void Interp::AddMacro(const std::string& name, bool hasParamList, const std::string& plist, const std::string& body)
{
    Macro m;
    m.name = name;
    m.hasParamList = hasParamList;
    std::vector<std::string> params;
    if (hasParamList)
    {
        size_t i = 0;
        while (i < plist.size())
        {
            const unsigned char c = (unsigned char) plist[i];
            if (isPpSpace(c) || c == ',')
            {
                ++i;
                continue;
            }
            if (!isWordChar(c))
            {
                logPrintfScript("PREPROC: AddMacro DEFINERR, *plist = %c (0x%02x)", c, c);
                ScriptError(33);
            }
            size_t j = i;
            while (j < plist.size() && isWordChar((unsigned char) plist[j]))
                ++j;
            params.push_back(plist.substr(i, j - i));
            // Ten parameters have the indexes 0 to 9, so each index fits the single digit written
            // into m.body below.
            if (params.size() > 10)
            {
                logPrintfScript("PREPROC: AddMacro MAXPARMS, %d", 10);
                ScriptError(33);
            }
            i = j;
        }
        m.nparams = (int) params.size();
        // The body becomes pieces of text and parameter uses; "##" joins its neighbours.
        std::string text;
        // Ends the current run of plain text as one piece. It must run before a parameter piece is
        // added and once after the loop, or text would land out of order or be lost.
        auto flush = [&] {
            if (!text.empty())
                m.pieces.push_back({ false, false, 0, text });
            text.clear();
        };
        // last is the previous body character, and 0 means no space may be kept before what
        // follows. For "return x" with parameter x, last is 'n', so the space is kept and the
        // pieces are the text "return " and parameter 0.
        unsigned char last = 0;
        bool pendingSpace = false;
        size_t i2 = 0;
        while (i2 < body.size())
        {
            const unsigned char c = (unsigned char) body[i2];
            if (isPpSpace(c))
            {
                pendingSpace = true;
                ++i2;
                continue;
            }
            if (c == '#' && i2 + 1 < body.size() && body[i2 + 1] == '#')
            {
                // Forgetting both the space and the last character makes the neighbours touch.
                // With a ## b and the arguments x and 1 the result is x1, which PreprocLine then
                // reads as one word.
                pendingSpace = false;
                last = 0;
                i2 += 2;
                while (i2 < body.size() && isPpSpace((unsigned char) body[i2]))
                    ++i2;
                continue;
            }
            if (pendingSpace && last != 0 && needSpace(last, c))
                text.push_back(' ');
            pendingSpace = false;
            if (c == '"' || c == '\'')
            {
                const size_t e = literalEnd(body, i2, body.size());
                if (e == std::string::npos)
                {
                    logPrintfScript("PREPROC: AddMacro DEFINERR, *value = %c (0x%02x)", c, c);
                    ScriptError(33);
                }
                // Literals go into the text whole, so a parameter name inside quotes is not
                // replaced.
                text.append(body, i2, e - i2);
                last = (unsigned char) body[e - 1];
                i2 = e;
                continue;
            }
            if (c == '#')
            {
                // A single '#' must be followed by a parameter name, with or without space
                // between; anything else is error 86.
                size_t k = i2 + 1;
                while (k < body.size() && isPpSpace((unsigned char) body[k]))
                    ++k;
                size_t e = k;
                while (e < body.size() && isWordChar((unsigned char) body[e]))
                    ++e;
                const auto p = std::find(params.begin(), params.end(), body.substr(k, e - k));
                if (e == k || p == params.end())
                    ScriptError(86);
                flush();
                m.pieces.push_back({ true, true, (int) (p - params.begin()), {} });
                last = '"';
                i2 = e;
                continue;
            }
            if (isWordChar(c))
            {
                size_t e = i2;
                while (e < body.size() && isWordChar((unsigned char) body[e]))
                    ++e;
                const std::string word = body.substr(i2, e - i2);
                const auto p = std::find(params.begin(), params.end(), word);
                if (p != params.end())
                {
                    flush();
                    m.pieces.push_back({ true, false, (int) (p - params.begin()), {} });
                }
                else
                    text += word;
                last = (unsigned char) body[e - 1];
                i2 = e;
                continue;
            }
            text.push_back((char) c);
            last = c;
            ++i2;
        }
        flush();
        // Builds a normal form used for comparing definitions: byte 1 and the index stand for a
        // parameter, with '#' between them when it is quoted. F(a) a + 1 and F(b) b+1 both give
        // byte 1 followed by "0+1", so they count as the same definition.
        for (const auto& piece : m.pieces)
            m.body += piece.param ? std::string(piece.stringize ? "\x01#" : "\x01") + char('0' + piece.index) : piece.text;
    }
    else
        m.body = body;

    const auto existing = macros.find(name);
    // Repeating an identical definition is accepted and changes nothing. A different one is error
    // 62, so a script must use #undef before giving a name a new meaning.
    if (existing != macros.end())
    {
        if (existing->second.nparams == m.nparams && existing->second.hasParamList == m.hasParamList
            && existing->second.body == m.body)
            return;
        logPrintfScript("PREPROC: macro <%s> already defined", name.c_str());
        ScriptError(62);
    }
    macros.emplace(name, std::move(m));
}

// Tries to expand the word at pos. On success it returns 1, fills expansion and used, and moves
// pos past the use, including its arguments. If the word is no macro, or is disabled, it returns 0
// and pos stays. The caller scans the expansion again.
int Interp::ExpandMacro(const std::string& text, size_t& pos, std::string& expansion, const Macro*& used)
{
    // Every nested expansion, of a macro's body or of its arguments, passes here: macros that
    // nest their uses in their arguments go deeper than the count of expansions shows.
    checkHostStack(32);
    size_t q = pos;
    while (q < text.size() && isWordChar((unsigned char) text[q]))
        ++q;
    const auto found = macros.find(text.substr(pos, q - pos));
    if (found == macros.end())
        return 0;
    const Macro& m = found->second;
    // A macro is not expanded again inside its own expansion.
    if (std::find(disabled.begin(), disabled.end(), &m) != disabled.end())
        return 0;
    used = &m;
    if (!m.hasParamList)
    {
        expansion = m.body;
        pos = q;
        return 1;
    }
    size_t i = q;
    while (i < text.size() && isPpSpace((unsigned char) text[i]))
        ++i;
    // A macro defined with a parameter list must be used with one. Spaces may come before the '(',
    // unlike in the definition, but a newline may not.
    if (i >= text.size() || text[i] != '(')
        ScriptError(18);
    ++i;
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    bool closed = false;
    // The arguments must close on the same line; a newline ends the loop with closed still false,
    // which is error 18.
    while (i < text.size() && text[i] != '\n')
    {
        const char c = text[i];
        if (c == '"' || c == '\'')
        {
            const size_t e = literalEnd(text, i, text.size());
            if (e == std::string::npos)
                ScriptError(c == '"' ? 68 : 69);
            current.append(text, i, e - i);
            i = e;
            continue;
        }
        // Inner parentheses are counted so that their commas do not split: F(g(a, b), c) has the
        // two arguments "g(a, b)" and "c".
        if (c == '(')
            ++depth;
        else if (c == ')')
        {
            if (depth == 0)
            {
                closed = true;
                ++i;
                break;
            }
            --depth;
        }
        else if (c == ',' && depth == 0)
        {
            args.push_back(current);
            current.clear();
            ++i;
            continue;
        }
        // Drops the white space before an argument; what stands inside or after it is kept.
        if (current.empty() && isPpSpace((unsigned char) c))
        {
            ++i;
            continue;
        }
        current.push_back(c);
        if (current.size() > maxMacroArgument)
            ScriptError(18);
        ++i;
    }
    if (!closed)
        ScriptError(18);
    // F() is read as no arguments only for a macro with none. For a macro with one parameter the
    // same text supplies one empty argument.
    if (!(args.empty() && trim(current).empty() && m.nparams == 0))
        args.push_back(current);
    if ((int) args.size() != m.nparams)
        ScriptError(71);
    // Arguments are expanded before PreprocLine disables this macro, so a macro may appear in its
    // own arguments. With F(x) defined as x+1, F(F(1)) first turns the argument into 1+1 and then
    // gives 1+1+1.
    std::vector<std::string> expanded(args.size());
    for (size_t k = 0; k < args.size(); ++k)
        expanded[k] = expandText(args[k], false);
    expansion.clear();
    for (const auto& piece : m.pieces)
    {
        if (!piece.param)
            expansion += piece.text;
        else if (piece.stringize)
            expansion += "\"" + trim(args[(size_t) piece.index]) + "\"";
        else
            expansion += expanded[(size_t) piece.index];
        // The expansion is not yet in ppOut, so the limit in ppPut does not cover it. Without this
        // test a parameter used many times in nested macros could multiply the text before
        // anything was written.
        if (expansion.size() > (size_t) preprocLimit)
        {
            logPrintfScript("PREPROC: pre-processed source overflows buffer");
            ScriptError(98);
        }
    }
    pos = i;
    return 1;
}

// "defined" and the name it asks about go out as they stand: the name of a macro is what the
// operator tests, not its expansion. A malformed operand is left for the #if evaluator's error.
size_t Interp::copyDefinedOperator(const std::string& t, size_t wordEnd, size_t end)
{
    ppPutText("defined");
    size_t k = wordEnd;
    while (k < end && isPpSpace((unsigned char) t[k]))
        ++k;
    const bool paren = k < end && t[k] == '(';
    if (paren)
    {
        ppPut('(');
        ++k;
        while (k < end && isPpSpace((unsigned char) t[k]))
            ++k;
    }
    size_t ne = k;
    while (ne < end && isWordChar((unsigned char) t[ne]))
        ++ne;
    if (ne > k)
    {
        // Without this space the two words would run together, and the evaluator would see one
        // unknown name.
        if (!paren)
            ppPut(' ');
        ppPutText(t.substr(k, ne - k));
    }
    k = ne;
    if (paren)
    {
        while (k < end && isPpSpace((unsigned char) t[k]))
            ++k;
        // An absent ')' is not supplied; definedOperand finds it lacking and raises error 16.
        if (k < end && t[k] == ')')
        {
            ppPut(')');
            ++k;
        }
    }
    return k;
}

// Expands every macro of a text into a new text (macro arguments and #if lines). In an #if
// line, "defined" keeps its operand from expansion wherever it stands, also where a macro's
// expansion brings it in (#define HAVE_X defined(X)).
std::string Interp::expandText(const std::string& text, bool definedOperator)
{
    std::string saved;
    saved.swap(ppOut);
    const bool keptBefore = keepDefinedOperands;
    // Once set, the flag stays on in nested calls: an argument expanded within an #if line passes
    // false here, yet "defined" must still keep its operand.
    keepDefinedOperands = keepDefinedOperands || definedOperator;
    // Errors leave as exceptions, so the output and the flag are put back before the exception
    // goes on.
    try
    {
        PreprocLine(text, 0, text.size(), false);
    }
    catch (...)
    {
        keepDefinedOperands = keptBefore;
        ppOut.swap(saved);
        throw;
    }
    keepDefinedOperands = keptBefore;
    std::string result;
    // The order matters: the result is taken out first, which leaves ppOut empty, and only then
    // does the earlier output return.
    result.swap(ppOut);
    ppOut.swap(saved);
    return result;
}

namespace
{
// Evaluates an #if expression directly from its text. Each operator level calls the next tighter
// one, from lor down to primary, and they share the cursor i. Values are signed 64-bit, and
// comparisons and logical operators yield 0 or 1. Operators of equal rank are applied from left to
// right.
struct PpExpr
{
    Interp& in;
    const std::string& t;
    size_t i = 0;

    void ws()
    {
        while (i < t.size() && (isPpSpace((unsigned char) t[i]) || t[i] == '\n'))
            ++i;
    }
    // Skips white space and, if op comes next, moves past it and returns true; otherwise the
    // cursor stays at the next character. Callers try longer operators first.
    bool eat(const char* op)
    {
        ws();
        const size_t n = std::strlen(op);
        if (t.compare(i, n, op) == 0)
        {
            // A single '|' or '&' must not be the first half of "||" or "&&".
            if (n == 1 && (op[0] == '|' || op[0] == '&') && i + 1 < t.size() && t[i + 1] == op[0])
                return false;
            if (n == 1 && (op[0] == '<' || op[0] == '>') && i + 1 < t.size() && (t[i + 1] == '=' || t[i + 1] == op[0]))
                return false;
            if (n == 1 && op[0] == '!' && i + 1 < t.size() && t[i + 1] == '=')
                return false;
            i += n;
            return true;
        }
        return false;
    }
    [[noreturn]] void fail(const char* message)
    {
        logPrintfScript("%s", message);
        in.ScriptError(70);
    }
    // "defined NAME" or "defined(NAME)", written in the line or by a macro's expansion: the
    // expansion left the name as it stands.
    long long definedOperand()
    {
        ws();
        const bool paren = i < t.size() && t[i] == '(';
        if (paren)
        {
            ++i;
            ws();
        }
        size_t e = i;
        while (e < t.size() && isWordChar((unsigned char) t[e]))
            ++e;
        const std::string name = t.substr(i, e - i);
        i = e;
        if (paren)
        {
            ws();
            if (i >= t.size() || t[i] != ')')
            {
                logPrintfScript("PREPROC: defined(%s missing right bracket\n", name.c_str());
                in.ScriptError(16);
            }
            ++i;
        }
        return in.macros.count(name) != 0 ? 1 : 0;
    }
    long long expr() { return lor(); }
    long long lor()
    {
        long long v = land();
        while (eat("||"))
        {
            // The right side is parsed before the values are combined, because the cursor must
            // pass it even when the left side already decides the result.
            const long long r = land();
            v = (v != 0 || r != 0) ? 1 : 0;
        }
        return v;
    }
    long long land()
    {
        long long v = bor();
        while (eat("&&"))
        {
            // As with "||", the right side is read whatever v is.
            const long long r = bor();
            v = (v != 0 && r != 0) ? 1 : 0;
        }
        return v;
    }
    long long bor()
    {
        long long v = bxor();
        while (eat("|"))
            v |= bxor();
        return v;
    }
    long long bxor()
    {
        long long v = band();
        while (eat("^"))
            v ^= band();
        return v;
    }
    long long band()
    {
        long long v = eq();
        while (eat("&"))
            v &= eq();
        return v;
    }
    long long eq()
    {
        long long v = rel();
        for (;;)
        {
            if (eat("=="))
                v = v == rel();
            else if (eat("!="))
                v = v != rel();
            else
                return v;
        }
    }
    long long rel()
    {
        long long v = shift();
        for (;;)
        {
            if (eat("<="))
                v = v <= shift();
            else if (eat(">="))
                v = v >= shift();
            else if (eat("<"))
                v = v < shift();
            else if (eat(">"))
                v = v > shift();
            else
                return v;
        }
    }
    long long shift()
    {
        long long v = add();
        for (;;)
        {
            // The mask keeps the count within 0 to 63, the range C++ defines for a 64-bit shift: 1
            // << 65 uses 65 & 63 = 1 and gives 2. The left shift is done unsigned so that bits
            // moving into the sign are not an overflow.
            if (eat("<<"))
                v = (long long) ((unsigned long long) v << (add() & 63));
            else if (eat(">>"))
                v = v >> (add() & 63);
            else
                return v;
        }
    }
    long long add()
    {
        long long v = mul();
        for (;;)
        {
            // Signed overflow is undefined in C++, so sums, differences and products are
            // calculated unsigned, where they wrap around, and converted back.
            if (eat("+"))
                v = (long long) ((unsigned long long) v + (unsigned long long) mul());
            else if (eat("-"))
                v = (long long) ((unsigned long long) v - (unsigned long long) mul());
            else
                return v;
        }
    }
    long long mul()
    {
        long long v = unary();
        for (;;)
        {
            if (eat("*"))
                v = (long long) ((unsigned long long) v * (unsigned long long) unary());
            else if (eat("/") || eat("%"))
            {
                // eat has just moved the cursor past the operator, so it stands at i - 1. It must
                // be read before unary() moves the cursor on.
                const bool div = t[i - 1] == '/';
                const long long r = unary();
                // The smallest 64-bit value divided by -1 has no signed 64-bit result, so it is
                // refused with the same message as a zero divisor.
                if (r == 0 || (r == -1 && v == INT64_MIN))
                    fail("PREEXPR: division by zero\n");
                v = div ? v / r : v % r;
            }
            else
                return v;
        }
    }
    long long unary()
    {
        // Each parenthesis and each unary operator is one more level of this descent: text
        // built to nest deeper than the stack allows stops here, as an expression of the
        // script does.
        in.checkHostStack(19);
        // The operand is another unary expression, so prefix operators apply from the inside out:
        // for !!5 the inner one gives 0 and the outer one 1.
        if (eat("!"))
            return unary() == 0;
        if (eat("~"))
            return ~unary();
        if (eat("-"))
            return (long long) (0ull - (unsigned long long) unary());
        if (eat("+"))
            return unary();
        return primary();
    }
    long long primary()
    {
        ws();
        if (i >= t.size())
            fail("PREEXPR: MacroPrimary, bad unary operator   (0x0)\n");
        const unsigned char c = (unsigned char) t[i];
        if (c == '(')
        {
            ++i;
            const long long v = expr();
            ws();
            if (i >= t.size() || t[i] != ')')
                fail("PREEXPR: MacroPrimary, missing )\n");
            ++i;
            return v;
        }
        if (c == '\'')
        {
            ++i;
            long long v = 0;
            if (i < t.size() && t[i] == '\\' && i + 1 < t.size())
            {
                // An escape takes two characters, so in '\'' the escaped quote gives 39 and the
                // next quote closes the constant.
                const char e = t[i + 1];
                i += 2;
                switch (e)
                {
                    case 'n': v = 10; break;
                    case 't': v = 9; break;
                    case 'r': v = 13; break;
                    case '0': v = 0; break;
                    case 'a': v = 7; break;
                    case 'b': v = 8; break;
                    case 'f': v = 12; break;
                    case 'v': v = 11; break;
                    default: v = (unsigned char) e; break;
                }
            }
            else if (i < t.size())
                v = (unsigned char) t[i++];
            while (i < t.size() && t[i] != '\'')
                ++i;
            if (i >= t.size())
                fail("PREEXPR: MacroPrimary, bad numerical constant\n");
            ++i;
            return v;
        }
        if (std::isdigit(c))
        {
            size_t e = i;
            // Letters and '.' are gathered with the digits so that a malformed number is refused
            // whole. 1.5 is taken as one item, strtoull stops at the '.', and the check of endp
            // reports it.
            while (e < t.size() && (std::isalnum((unsigned char) t[e]) || t[e] == '.'))
                ++e;
            std::string num = t.substr(i, e - i);
            i = e;
            while (!num.empty() && (num.back() == 'L' || num.back() == 'l' || num.back() == 'U' || num.back() == 'u'))
                num.pop_back();
            char* endp = nullptr;
            // Base 0 lets the prefix decide: 0x10UL loses its suffix and gives 16, while 010 is
            // octal and gives 8.
            const unsigned long long v = std::strtoull(num.c_str(), &endp, 0);
            if (endp == nullptr || *endp != 0)
                fail("PREEXPR: MacroPrimary, bad numerical constant\n");
            return (long long) v;
        }
        if (isWordChar(c))
        {
            size_t e = i;
            while (e < t.size() && isWordChar((unsigned char) t[e]))
                ++e;
            const bool isDefined = t.compare(i, e - i, "defined") == 0;
            i = e;
            if (isDefined)
                return definedOperand();
            // A name left after expansion is no macro: it counts 0.
            return 0;
        }
        char message[80];
        std::snprintf(message, sizeof(message), "PREEXPR: MacroPrimary, bad unary operator %c (0x%X)\n", c, c);
        fail(message);
    }
};
}

// Evaluates text that expandText has already expanded, and returns the value that ppDirective
// compares with 0.
long long Interp::MacroExpression(const std::string& text)
{
    PpExpr e { *this, text };
    const long long v = e.expr();
    e.ws();
    // The whole line must be used up. For "1 2", expr() returns 1 with the cursor at the 2, and
    // the line fails with error 70.
    if (e.i < text.size())
        e.fail("PREEXPR: MacroPrimary, bad unary operator\n");
    return v;
}

// Carries out an #include: checks the name, reads the file and runs it through Preprocess before
// the next line of the including file is read. Its output therefore lands in ppOut at the place of
// the directive, and its macros stay defined afterwards.
void Interp::AddToFileList(const std::string& rest)
{
    // Counts the files open inside one another and is lowered again at the end, so a file that
    // includes itself stops with error 95 instead of recursing without end.
    if (++includeDepth > maxIncludeDepth)
        ScriptError(95);
    size_t i = 0;
    while (i < rest.size() && isPpSpace((unsigned char) rest[i]))
        ++i;
    if (i >= rest.size() || (rest[i] != '"' && rest[i] != '<'))
        ScriptError(61);
    const bool user = rest[i] == '"';
    ++i;
    size_t j = i;
    // strchr also matches the terminating zero of its list, so a zero byte in the name needs the
    // separate test at the end.
    while (j < rest.size() && (std::isalnum((unsigned char) rest[j]) || std::strchr(".$_\\", rest[j]) != nullptr) && rest[j] != 0)
        ++j;
    if (j >= rest.size() || rest[j] != (user ? '"' : '>'))
        ScriptError(61);
    const std::string name = rest.substr(i, j - i);
    // The name stays inside its include folder: '\' separates sub-folders, ".." is refused.
    juce::StringArray parts;
    parts.addTokens(juce::String::fromUTF8(name.c_str()), "\\", "");
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            ScriptError(61);
    // Quotes look in the scripts folder and angle brackets in the system include folder; neither
    // falls back to the other.
    const juce::File folder = user ? opts.scriptsFolder : opts.systemIncludeFolder;
    juce::File file = folder;
    for (const auto& part : parts)
        file = file.getChildFile(part);
    logPrintfScript("Preproc.c: AddToFileList((char *)Word) : %s ", name.c_str());
    fileList.push_back(name);
    // Only logs the path. The include itself is refused below, when reading fails.
    if (!file.existsAsFile())
        logPrintfScript("PREPROC: failed stat %s", file.getFullPathName().toRawUTF8());
    if (++includeCounter > maxFileNumber)
        ScriptError(95);
    const int savedFile = curFile, savedLine = curLine;
    // The number in position comments is the index of the entry just added to fileList. A file
    // included twice gets two entries, so the order of the list must not change.
    curFile = (int) fileList.size() - 1;
    curLine = 0;
    // Only a regular file is included: a named pipe would hold the script thread until another
    // program opened it, a link to a device would never end.
    juce::MemoryBlock bytes;
    if (const auto read = readOwnFile(file, bytes, (juce::int64) maxIncludeFileSize); read.failed())
    {
        logPrintfScript("PREPROC: %s is not included: %s", file.getFullPathName().toRawUTF8(), read.getErrorMessage().toRawUTF8());
        // The start of the message separates a file that is too large (98) from other failures
        // (66), so this text must match the wording used by readOwnFile.
        ScriptError(read.getErrorMessage().startsWith("it is larger than") ? 98 : 66);
    }
    // Built with an explicit size, so zero bytes in the file do not cut the text short. It must
    // live until Preprocess returns, because the source refers to it.
    std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    Preprocess(text);
    curFile = savedFile;
    curLine = savedLine;
    --includeDepth;
}
}
