// Scanner: preprocessed text to the compact token stream, and the token reader.
#include "Interp.h"
#include "Logging.h"
#include <algorithm>
#include <cmath>

namespace qnc
{
namespace
{
struct Keyword
{
    const char* word;
    uint8_t code;
};
// The entries stay in strcmp order, because keywordCode finds them by binary search. A new keyword
// must go in at its sorted place, or it and its neighbours may be scanned as plain names.
const Keyword keywords[] = {
    { "auto", KW_AUTO }, { "break", KW_BREAK }, { "case", KW_CASE }, { "char", KW_CHAR }, { "const", KW_CONST },
    { "continue", KW_CONTINUE }, { "default", KW_DEFAULT }, { "do", KW_DO }, { "double", KW_DOUBLE },
    { "else", KW_ELSE }, { "enum", KW_ENUM }, { "extern", KW_EXTERN }, { "float", KW_FLOAT }, { "for", KW_FOR },
    { "goto", KW_GOTO }, { "if", KW_IF }, { "int", KW_INT }, { "long", KW_LONG }, { "register", KW_REGISTER },
    { "return", KW_RETURN }, { "short", KW_SHORT }, { "sizeof", KW_SIZEOF }, { "static", KW_STATIC },
    { "struct", KW_STRUCT }, { "switch", KW_SWITCH }, { "typedef", KW_TYPEDEF }, { "union", KW_UNION },
    { "unsigned", KW_UNSIGNED }, { "void", KW_VOID }, { "volatile", KW_VOLATILE }, { "while", KW_WHILE },
};
struct TwoChar
{
    char a, b;
    uint8_t code;
};
// Tokenise tries these pairs before any single character. The entry order is free, since no pair
// occurs twice. Assignments such as += are not listed: they become the operator's own code with
// compoundFlag set.
const TwoChar twoChars[] = { { '!', '=', TK_NE }, { '&', '&', TK_AND }, { '+', '+', TK_INC }, { '-', '-', TK_DEC },
                             { '-', '>', TK_ARROW }, { '<', '<', TK_SHL }, { '<', '=', TK_LE }, { '=', '=', TK_EQ },
                             { '>', '=', TK_GE }, { '>', '>', TK_SHR }, { '|', '|', TK_OR } };

int keywordCode(const std::string& w)
{
    // The comparison holds while the table word sorts before w, so the search stops at the first
    // word not less than w. The result 0 means "no keyword", so no entry may have the code 0.
    const auto* k = std::lower_bound(std::begin(keywords), std::end(keywords), w,
                                     [](const Keyword& kw, const std::string& s) { return s.compare(kw.word) > 0; });
    return k != std::end(keywords) && w == k->word ? k->code : 0;
}
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
bool isWord(unsigned char c)
{
    return std::isalnum(c) || c == '_';
}
}

// Gives each distinct name one number, counted from 1 in order of first use. The table is sorted
// by name for the search, while the number is stored in the entry, so later insertions don't
// change it. If "foo" comes first and "bar" second, they get 1 and 2 though "bar" sorts first; the
// name of number k is identNames[k - 1].
int32_t Interp::InternIdentifier(const std::string& name)
{
    auto it = std::lower_bound(identifiers.begin(), identifiers.end(), name,
                               [](const std::pair<std::string, int32_t>& e, const std::string& n) { return e.first < n; });
    if (it != identifiers.end() && it->first == name)
        return it->second;
    if ((int) identifiers.size() >= identifierTableSize)
    {
        diag("SYMBOL: too many identifiers adding %s\n", name.c_str());
        ScriptError(75);
    }
    const int32_t number = (int32_t) identNames.size() + 1;
    identifiers.insert(it, { name, number });
    identNames.push_back(name);
    return number;
}

// Appends a function entry and returns its index in funcs, which is the operand that TK_FUNCDEF
// and TK_FUNC tokens carry. Entries must therefore keep their positions once tokens refer to them.
int Interp::addFunction(int32_t ident, const std::string& name)
{
    if ((int) funcs.size() >= functionTableSize)
    {
        diag("SYMBOL: too many functions (%d) adding function %s\n", functionTableSize, name.c_str());
        ScriptError(56);
    }
    Function f;
    f.ident = ident;
    // Only the stored name is cut to 31 characters; the built-in lookup and the test for main use
    // the full one.
    f.name = name.substr(0, 31);
    f.builtinId = scriptBuiltinId(name.c_str());
    f.isMain = name == "main";
    // Tokenise updates the position at each position comment, so this is where the name first
    // appeared as a function.
    f.file = curFile;
    f.line = curLine;
    funcs.push_back(std::move(f));
    return (int) funcs.size() - 1;
}

// Writes the tokens of text into mem from outBase on, using at most limit bytes, and returns the
// address just after the two-byte end mark. With startStatement set, no word is taken as a goto
// label. Byte layouts written here must agree with tokenSize and NextToken.
uint32_t Interp::Tokenise(uint32_t outBase, uint32_t limit, const std::string& text, bool startStatement)
{
    uint32_t o = outBase;
    const uint32_t lim = outBase + limit;
    // Checks room for n bytes plus the two of the end mark before anything is written. With
    // outBase 0 and limit 16, a 9-byte name and a 5-byte integer fit (9 + 5 + 2 = 16), but one
    // more byte raises error 99.
    auto need = [&](uint32_t n) {
        if (o + n + 2 > lim)
        {
            diag("SCANNER: tokenised code overflows buffer\n");
            ScriptError(99);
        }
    };
    auto emit = [&](uint8_t c) {
        need(1);
        mem[o++] = c;
    };
    auto emit32 = [&](uint8_t c, uint32_t v) {
        need(5);
        mem[o++] = c;
        wr32(o, v);
        o += 4;
    };
    // A name takes nine bytes: the code, the identifier number and a second word that starts as
    // all ones. NextToken reads only the number and steps over the second word.
    auto emitName = [&](uint8_t c, uint32_t v) {
        need(9);
        mem[o++] = c;
        wr32(o, v);
        wr32(o + 4, 0xFFFFFFFFu);
        o += 8;
    };
    // Counts the '?' still waiting for their ':'. Together with caseFlag it keeps the b of "a ? b:
    // c" and the X of "case X:" from being taken as labels.
    int condOpen = 0;
    bool caseFlag = false;
    scanBraceDepth = 0;
    uint32_t lastStringNul = 0;     // NUL byte of the last literal, while only line records followed it
    uint32_t lastStringStart = 0;
    const size_t n = text.size();
    size_t i = 0;
    // Takes k at the backslash and leaves it after the last character of the escape. A backslash
    // that ends the text stands for itself.
    auto readEscape = [&](size_t& k) -> int {
        // text[k] is the backslash
        ++k;
        if (k >= n)
            return '\\';
        const char c = text[k++];
        switch (c)
        {
            case 'a': return 7;
            case 'b': return 8;
            case 'f': return 12;
            case 'n': return 10;
            case 'r': return 13;
            case 't': return 9;
            case 'v': return 11;
            case 'x':
            {
                // Reads as many hex digits as follow and returns the low byte, so \x141 gives
                // 0x41. The mask inside the loop keeps v from overflowing on long digit runs.
                int v = 0;
                while (k < n && hexValue(text[k]) >= 0)
                    v = (v * 16 + hexValue(text[k++])) & 0xFFFF;
                return v & 0xFF;
            }
            default:
                if (c >= '0' && c <= '7')
                {
                    // At most three octal digits count: \101 gives 1, 8, then 65.
                    int v = c - '0';
                    for (int d = 0; d < 2 && k < n && text[k] >= '0' && text[k] <= '7'; ++d)
                        v = v * 8 + (text[k++] - '0');
                    return v & 0xFF;
                }
                return (unsigned char) c;
        }
    };

    while (i < n)
    {
        // The unsigned type keeps bytes from 0x80 up valid as arguments of isdigit and isalnum.
        const unsigned char c = (unsigned char) text[i];
        // Any other character closes the last literal for joining. The slash of a position comment
        // never gets here, because the newline case consumes the whole comment.
        if (c != '\n' && c != '"' && c != ' ' && c != '\r')
            lastStringNul = 0;
        if (i + 1 < n)
        {
            const char d = text[i + 1];
            const TwoChar* match = nullptr;
            for (const auto& tc : twoChars)
                if (tc.a == (char) c && tc.b == d)
                    match = &tc;
            if (match != nullptr)
            {
                uint8_t code = match->code;
                i += 2;
                // Completes the three-character forms: "<<=" becomes the single code TK_SHL with
                // compoundFlag.
                if ((code == TK_SHL || code == TK_SHR) && i < n && text[i] == '=')
                {
                    code |= compoundFlag;
                    ++i;
                }
                emit(code);
                continue;
            }
        }
        switch (c)
        {
            case '\n':
            {
                // Position comment "/*file:line*/" written by the preprocessor.
                size_t k = i + 1;
                int file = 0, line = 0;
                if (k + 1 < n && text[k] == '/' && text[k + 1] == '*')
                {
                    k += 2;
                    // The limits on file and line keep long digit runs from overflowing int.
                    while (k < n && std::isdigit((unsigned char) text[k]))
                        file = std::min(file * 10 + (text[k++] - '0'), 100000);
                    if (k < n && text[k] == ':')
                        ++k;
                    while (k < n && std::isdigit((unsigned char) text[k]))
                        line = std::min(line * 10 + (text[k++] - '0'), 100000000);
                    if (k + 1 < n && text[k] == '*' && text[k + 1] == '/')
                        k += 2;
                    need(6);
                    mem[o++] = TK_LINE;
                    mem[o++] = (uint8_t) file;
                    wr32(o, (uint32_t) line);
                    o += 4;
                    curFile = file;
                    curLine = line;
                }
                i = k;
                continue;
            }
            case '\r':
            case ' ':
            case '\t':
                ++i;
                continue;
            case '%': case '&': case '*': case '+': case '-': case '/': case '^': case '|':
                if (i + 1 < n && text[i + 1] == '=')
                {
                    emit((uint8_t) (c | compoundFlag));
                    i += 2;
                }
                else
                {
                    emit(c);
                    ++i;
                }
                continue;
            case '!': case '(': case ')': case ',': case ';': case '<': case '>': case '[': case ']': case '~':
            case '=':
                emit(c);
                ++i;
                continue;
            case '?':
                emit(c);
                ++condOpen;
                ++i;
                continue;
            case ':':
                emit(c);
                if (condOpen > 0)
                    --condOpen;
                caseFlag = false;
                ++i;
                continue;
            case '{':
                // The opening brace carries a four-byte operand, zero at this stage, so it is five
                // bytes long while the closing brace is one.
                emit32('{', 0);
                ++scanBraceDepth;
                ++i;
                continue;
            case '}':
                emit('}');
                // An extra closing brace leaves the depth at 0, the level at which function names
                // are recognised.
                if (scanBraceDepth > 0)
                    --scanBraceDepth;
                ++i;
                continue;
            case '.':
                if (i + 2 < n && text[i + 1] == '.' && text[i + 2] == '.')
                {
                    emit(TK_ELLIPSIS);
                    i += 3;
                    continue;
                }
                // For ".5" this leaves the switch; the number code below accepts a leading point
                // and reads 0.5.
                if (i + 1 < n && std::isdigit((unsigned char) text[i + 1]))
                    break;   // floating constant below
                emit('.');
                ++i;
                continue;
            // A literal is stored as TK_STRING, a four-byte length, the bytes and a NUL. The
            // length counts its own field: "ab" gives 4 + 2 + 1 = 7, and the whole token takes 8
            // bytes.
            case '"':
            {
                uint32_t lenField;
                // Zero can mean "none" because a literal's NUL lies at least five bytes after
                // outBase. Moving o back to it drops the line records written since, and the new
                // text overwrites the NUL. "ab" followed by "cd" on the next line thus ends as one
                // token of length 4 + 4 + 1 = 9.
                if (lastStringNul != 0)
                {
                    // Adjacent literals with only line breaks between them form one literal.
                    o = lastStringNul;
                    lenField = lastStringStart + 1;
                }
                else
                {
                    need(6);
                    lastStringStart = o;
                    mem[o++] = TK_STRING;
                    lenField = o;
                    o += 4;
                }
                size_t k = i + 1;
                // Stopping at the newline makes an unclosed literal raise error 68 instead of
                // swallowing the next line.
                while (k < n && text[k] != '"' && text[k] != '\n')
                {
                    int ch = (unsigned char) text[k];
                    if (ch == '\\')
                        ch = readEscape(k);
                    else
                        ++k;
                    need(1);
                    mem[o++] = (uint8_t) ch;
                }
                if (k >= n || text[k] != '"')
                    ScriptError(68);
                need(1);
                lastStringNul = o;
                mem[o++] = 0;
                wr32(lenField, o - lenField);
                i = k + 1;
                continue;
            }
            case '\'':
            {
                size_t k = i + 1;
                int ch = 0;
                if (k < n && text[k] == '\\')
                    ch = readEscape(k);
                else if (k < n)
                    ch = (unsigned char) text[k++];
                // Only the first character counts: 'ab' has the value of 'a', and the rest is
                // skipped up to the closing quote.
                while (k < n && text[k] != '\'' && text[k] != '\n')
                    ++k;
                if (k >= n || text[k] != '\'')
                    ScriptError(69);
                need(2);
                mem[o++] = TK_CHAR;
                mem[o++] = (uint8_t) ch;
                i = k + 1;
                continue;
            }
            default:
                break;
        }

        if (std::isdigit(c) || c == '.')
        {
            size_t k = i;
            while (k < n && std::isdigit((unsigned char) text[k]))
                ++k;
            // A run of digits that stops at a point or an exponent letter starts a floating
            // constant, so "1." and "2e3" are both floating.
            const bool isFloat = k < n && (text[k] == '.' || text[k] == 'e' || text[k] == 'E')
                                 && !(c == '0' && k == i + 1 && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'));
            if (isFloat)
            {
                size_t e = k;
                if (e < n && text[e] == '.')
                {
                    ++e;
                    while (e < n && std::isdigit((unsigned char) text[e]))
                        ++e;
                }
                if (e < n && (text[e] == 'e' || text[e] == 'E'))
                {
                    size_t x = e + 1;
                    if (x < n && (text[x] == '+' || text[x] == '-'))
                        ++x;
                    // The exponent is taken only when a digit follows. "2e3" is read whole, while
                    // "2ex" gives 2.0 and then the name ex.
                    if (x < n && std::isdigit((unsigned char) text[x]))
                    {
                        while (x < n && std::isdigit((unsigned char) text[x]))
                            ++x;
                        e = x;
                    }
                }
                // Conversion uses at most 63 characters, yet scanning goes on after the full
                // constant.
                std::string num = text.substr(i, std::min<size_t>(e - i, 63));
                const double v = std::strtod(num.c_str(), nullptr);
                need(9);
                mem[o++] = TK_FLOAT;
                // Copied bytewise since o may have any alignment; NextToken reads it back the same
                // way.
                std::memcpy(mem + o, &v, 8);
                o += 8;
                i = e;
                continue;
            }
            uint32_t v = 0;
            if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
            {
                k = i + 2;
                // Unsigned arithmetic wraps at 32 bits. 0xFFFFFFFF keeps all its bits, and
                // NextToken delivers it as the int -1.
                while (k < n && hexValue(text[k]) >= 0)
                    v = v * 16u + (uint32_t) hexValue(text[k++]);
                emit32(TK_INT, v);
                i = k;
                continue;
            }
            // A zero followed by another digit starts an octal constant: 017 gives 1 * 8 + 7 = 15.
            // A lone 0 goes on to the decimal code.
            if (c == '0' && i + 1 < n && std::isdigit((unsigned char) text[i + 1]))
            {
                k = i + 1;
                while (k < n && text[k] >= '0' && text[k] <= '7')
                    v = v * 8u + (uint32_t) (text[k++] - '0');
                emit32(TK_INT, v);
                i = k;
                continue;
            }
            k = i;
            while (k < n && std::isdigit((unsigned char) text[k]))
                v = v * 10u + (uint32_t) (text[k++] - '0');
            uint8_t code = TK_INT;
            // A U is accepted but leaves no trace in the token, whereas an L after it or alone
            // selects TK_LONG: 10UL becomes TK_LONG with 10.
            if (k < n && (text[k] == 'U' || text[k] == 'u'))
                ++k;
            if (k < n && (text[k] == 'L' || text[k] == 'l'))
            {
                ++k;
                code = TK_LONG;
            }
            emit32(code, v);
            i = k;
            continue;
        }

        if (isWord(c))
        {
            size_t k = i;
            while (k < n && isWord((unsigned char) text[k]))
                ++k;
            const std::string word = text.substr(i, k - i);
            i = k;
            if (const int kw = keywordCode(word))
            {
                emit((uint8_t) kw);
                if (kw == KW_CASE)
                    caseFlag = true;
                continue;
            }
            // A label is a word inside braces with the colon directly after it, outside a
            // conditional and a case. It yields no token: its number, brace depth and the address
            // of the next token go to the function added last. That entry doesn't change within a
            // body, because functions are added only at depth 0.
            if (!startStatement && k < n && text[k] == ':' && !(k + 1 < n && text[k + 1] == ':') && condOpen == 0 && !caseFlag
                && scanBraceDepth > 0)
            {
                const int32_t ident = InternIdentifier(word);
                if (!funcs.empty())
                    funcs.back().labels.push_back({ ident, scanBraceDepth, (int32_t) o });
                i = k + 1;
                continue;
            }
            const int32_t ident = InternIdentifier(word);
            int fi = -1;
            // A function already in funcs becomes TK_FUNC wherever it appears, in calls as well as
            // in later declarations. Since this runs before the test for a new function, an
            // identifier gets only one entry.
            for (size_t f = 0; f < funcs.size(); ++f)
                if (funcs[f].ident == ident)
                {
                    fi = (int) f;
                    break;
                }
            if (fi >= 0)
            {
                emit32(TK_FUNC, (uint32_t) fi);
                continue;
            }
            size_t after = k;
            while (after < n && text[after] == ' ')
                ++after;
            // Only a name followed by '(' outside all braces opens a function entry. A call inside
            // a body to a function not yet seen stays a TK_NAME.
            if (after >= n || text[after] != '(' || scanBraceDepth != 0)
            {
                emitName(TK_NAME, (uint32_t) ident);
                continue;
            }
            fi = addFunction(ident, word);
            emit32(TK_FUNCDEF, (uint32_t) fi);
            continue;
        }

        diag("SCANNER: bad character = '%c' (0x%02X)\n", c >= 0x20 && c < 0x7f ? c : '?', c);
        ScriptError(10);
    }
    // Each write above left two bytes free, so this can only fail when limit itself is below two.
    if (o + 2 > lim)
    {
        diag("SCANNER: tokenised code overflows buffer\n");
        ScriptError(99);
    }
    mem[o++] = TK_END;
    mem[o++] = 0;
    return o;
}

// Size in bytes of the token at addr, for stepping through the stream without reading it. Line
// records count as tokens here, unlike in NextToken. The end mark has size 0, so a walk must test
// for TK_END or it stays there forever.
uint32_t Interp::tokenSize(uint32_t addr)
{
    switch (mem[addr])
    {
        case TK_LINE: return 6;
        case TK_FUNCDEF: case TK_FUNC: case TK_INT: case TK_LONG: case '{': return 5;
        case TK_NAME: case TK_SYM: case TK_MEMBER: case TK_LABEL: case TK_FLOAT: return 9;
        case TK_CHAR: return 2;
        case TK_STRING: return 1 + rd32(addr + 1);
        case TK_END: return 0;
        default: return 1;
    }
}

// Reads the token at tp, puts its operand in tokI, tokD or tokSym and moves tp past it. Line
// records on the way only update curFile and curLine. Afterwards tokStart is where reading began,
// before such records, and tokPos is the token itself.
uint8_t Interp::NextToken()
{
    tokStart = tp;
    for (;;)
    {
        tokPos = tp;
        const uint8_t c = mem[tp];
        switch (c)
        {
            case TK_LINE:
                curFile = mem[tp + 1];
                curLine = (int) rd32(tp + 2);
                tp += 6;
                continue;
            case TK_FUNCDEF: case TK_FUNC: case TK_INT: case TK_LONG: case '{':
                tokI = (int32_t) rd32(tp + 1);
                tp += 5;
                break;
            case TK_NAME: case TK_MEMBER: case TK_LABEL:
                tokI = (int32_t) rd32(tp + 1);
                tp += 9;
                break;
            case TK_SYM:
                tokSym = (int32_t) rd32(tp + 1);
                tp += 9;
                break;
            case TK_FLOAT:
                std::memcpy(&tokD, mem + tp + 1, 8);
                tp += 9;
                break;
            case TK_CHAR:
                tokI = mem[tp + 1];
                tp += 2;
                break;
            case TK_STRING:
                // The operand is the address of the text, after the code byte and the four-byte
                // length; the step agrees with tokenSize.
                tokI = (int32_t) (tp + 5);
                tp += 1 + rd32(tp + 1);
                break;
            // tp stays on the end mark, so further calls return TK_END again.
            case TK_END:
                break;
            default:
                ++tp;
                break;
        }
        prevTok = tok;
        tok = c;
        return c;
    }
}

// Returns the code of the next token without changing any state: the current line and the operands
// remain those of the token read last.
uint8_t Interp::peekToken()
{
    uint32_t p = tp;
    while (mem[p] == TK_LINE)
        p += 6;
    return mem[p];
}
}
