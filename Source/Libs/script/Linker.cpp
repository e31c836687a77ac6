// Symbols, declarations, initializers and the linker pass over the token stream.
#include "Interp.h"
#include "Logging.h"
#include <algorithm>
#include <climits>

namespace qnc
{
namespace
{
int32_t round4(int64_t v)
{
    return (int32_t) ((v + 3) & ~(int64_t) 3);
}
bool isTypeWord(uint8_t t)
{
    return t == KW_CHAR || t == KW_INT || t == KW_LONG || t == KW_FLOAT || t == KW_DOUBLE || t == KW_STRUCT
           || t == KW_UNION || t == KW_ENUM || t == KW_UNSIGNED || t == KW_SHORT;
}
bool isQualifierWord(uint8_t t)
{
    return t == KW_STATIC || t == KW_AUTO || t == KW_EXTERN || t == KW_REGISTER || t == KW_VOLATILE || t == KW_CONST
           || t == KW_VOID || t == KW_TYPEDEF;
}
int32_t baseSize(uint8_t type)
{
    switch (type)
    {
        case T_VOID: return 0;
        case T_CHAR: return 1;
        case T_SHORT: return 2;
        case T_DOUBLE: return 8;
        default: return 4;
    }
}
}

int32_t Interp::typeSize(const TypeInfo& t)
{
    if (t.funcPtr)
        return 4;
    if (t.ndims > 0)
    {
        int64_t n = t.ptr > t.ndims ? 4 : t.size;
        for (int d = 0; d < t.ndims; ++d)
            n *= t.dims[d];
        if (n > INT32_MAX)
            ScriptError(28);
        return (int32_t) n;
    }
    return t.ptr > 0 ? 4 : t.size;
}

int32_t Interp::newSymbol(const Symbol& s)
{
    if ((int) pool.size() >= symbolPoolSize)
    {
        diag("SYMBOL: too many symbols\n");
        ScriptError(55);
    }
    pool.push_back(s);
    return (int32_t) pool.size() - 1;
}

void Interp::linkSymbol(int32_t index, SymList& list)
{
    Symbol& s = pool[(size_t) index];
    s.prev = list.tail;
    s.next = -1;
    if (list.tail >= 0)
        pool[(size_t) list.tail].next = index;
    else
        list.head = index;
    list.tail = index;
}

int32_t Interp::findInList(const SymList& list, int32_t ident, bool tag, int maxDepth)
{
    for (int32_t i = list.tail; i >= 0; i = pool[(size_t) i].prev)
    {
        const Symbol& s = pool[(size_t) i];
        if (s.ident == ident && s.isTag == tag && !s.hidden && !s.label && s.depth <= maxDepth)
            return i;
    }
    return -1;
}

int32_t Interp::FindSymbol(int32_t ident, bool tag)
{
    int32_t r = -1;
    if (linking && linkFunc >= 0)
        r = findInList(funcs[(size_t) linkFunc].locals, ident, tag, linkDepth);
    else if (!linking && curFunc >= 0)
        r = findInList(funcs[(size_t) curFunc].locals, ident, tag, INT_MAX);
    if (r < 0)
        r = findInList(globals, ident, tag, INT_MAX);
    return r;
}

bool Interp::isTypeStartAt(uint32_t addr)
{
    while (mem[addr] == TK_LINE)
        addr += 6;
    const uint8_t t = mem[addr];
    if (isTypeWord(t) || t == KW_VOID || t == KW_CONST || t == KW_VOLATILE)
        return true;
    if (t == TK_SYM)
        return pool[rd32(addr + 1)].typedefName;
    if (t == TK_NAME)
    {
        const int32_t s = FindSymbol((int32_t) rd32(addr + 1), false);
        return s >= 0 && pool[(size_t) s].typedefName;
    }
    return false;
}

bool Interp::isDeclStart(uint32_t addr)
{
    while (mem[addr] == TK_LINE)
        addr += 6;
    return isQualifierWord(mem[addr]) || isTypeStartAt(addr);
}

void Interp::parseEnumBody()
{
    // tok is '{'
    NextToken();
    int32_t next = 0;
    SymList& list = linkFunc >= 0 ? funcs[(size_t) linkFunc].locals : globals;
    while (tok != '}')
    {
        if (tok != TK_NAME && tok != TK_SYM)
            ScriptError(42);
        const int32_t ident = tok == TK_NAME ? tokI : pool[(size_t) tokSym].ident;
        const uint32_t namePos = tokPos;
        NextToken();
        if (tok == '=')
        {
            NextToken();
            bool negative = false;
            if (tok == '-')
            {
                negative = true;
                NextToken();
            }
            if (tok != TK_INT && tok != TK_LONG && tok != TK_CHAR)
                ScriptError(42);
            next = negative ? (int32_t) (0u - (uint32_t) tokI) : tokI;
            NextToken();
        }
        Symbol s;
        s.ident = ident;
        s.enumConst = true;
        s.t.type = T_ENUMC;
        s.value = next;
        s.depth = linkFunc >= 0 ? linkDepth : 0;
        s.scope = linkFunc >= 0 ? 1 : 0;
        s.file = curFile;
        s.line = curLine;
        if (findInList(list, ident, false, INT_MAX) >= 0 && pool[(size_t) findInList(list, ident, false, INT_MAX)].depth == s.depth)
            ScriptError(13);
        const int32_t index = newSymbol(s);
        linkSymbol(index, list);
        mem[namePos] = TK_SYM;
        wr32(namePos + 1, (uint32_t) index);
        next = (int32_t) ((uint32_t) next + 1u);
        if (tok == ',')
            NextToken();
        else if (tok != '}')
            ScriptError(42);
    }
    NextToken();
}

void Interp::parseStructBody(int32_t tagSym, bool isUnion)
{
    // tok is '{'
    checkHostStack(19);
    if (pool[(size_t) tagSym].hasBody)
        ScriptError(13);
    pool[(size_t) tagSym].hasBody = true;
    NextToken();
    SymList members;
    int32_t size = 0;
    while (tok != '}')
    {
        if (tok == TK_END)
            ScriptError(6);
        DeclSpec spec;
        if (!parseDeclSpec(spec, true))
            ScriptError(54);
        for (;;)
        {
            TypeInfo t;
            int32_t ident;
            uint32_t namePos;
            Declarator(spec, t, ident, namePos, false);
            Symbol m;
            m.ident = ident;
            m.t = t;
            m.member = true;
            m.owner = tagSym;
            m.totalSize = typeSize(t);
            m.file = curFile;
            m.line = curLine;
            const int32_t rounded = round4(m.totalSize);
            if (findInList(members, ident, false, INT_MAX) >= 0)
                ScriptError(13);
            if (namePos != 0)
                mem[namePos] = TK_MEMBER;
            if (isUnion)
            {
                m.offset = 0;
                size = std::max(size, rounded);
            }
            else
            {
                m.offset = size;
                if ((int64_t) size + rounded > INT32_MAX / 2)
                    ScriptError(28);
                size += rounded;
            }
            linkSymbol(newSymbol(m), members);
            if (tok == ',')
            {
                NextToken();
                continue;
            }
            break;
        }
        expect(';', 23);
    }
    NextToken();
    Symbol& tag = pool[(size_t) tagSym];
    tag.firstMember = members.head;
    tag.lastMember = members.tail;
    tag.structSize = size;
}

bool Interp::parseDeclSpec(DeclSpec& spec, bool allowStructBody)
{
    bool haveType = false;
    for (;;)
    {
        switch (tok)
        {
            case KW_TYPEDEF: spec.isTypedef = true; break;
            case KW_STATIC:
                if (spec.isAuto || spec.isRegister || spec.isExtern) ScriptError(85);
                spec.isStatic = true;
                break;
            case KW_AUTO:
                if (spec.isStatic || spec.isExtern || spec.isRegister) ScriptError(85);
                spec.isAuto = true;
                break;
            case KW_EXTERN:
                if (spec.isStatic || spec.isAuto || spec.isRegister) ScriptError(85);
                spec.isExtern = true;
                break;
            case KW_REGISTER:
                if (spec.isStatic || spec.isAuto || spec.isExtern) ScriptError(85);
                spec.isRegister = true;
                break;
            case KW_VOLATILE:
                if (spec.isConst) ScriptError(85);
                spec.isVolatile = true;
                break;
            case KW_CONST:
                if (spec.isVolatile) ScriptError(85);
                spec.isConst = true;
                break;
            case KW_VOID:
                spec.base.type = T_VOID;
                spec.base.size = 0;
                haveType = true;
                break;
            case KW_CHAR: case KW_INT: case KW_LONG: case KW_FLOAT: case KW_DOUBLE: case KW_SHORT: case KW_UNSIGNED:
            {
                uint8_t type = spec.base.type;
                const uint8_t w = tok;
                if (!haveType)
                    type = w == KW_CHAR ? T_CHAR : w == KW_LONG ? T_LONG : (w == KW_FLOAT || w == KW_DOUBLE) ? T_DOUBLE
                         : w == KW_SHORT ? T_SHORT : T_INT;
                else if (w == KW_CHAR)
                    type = T_CHAR;
                else if (w == KW_LONG)
                    type = T_LONG;
                else if (w == KW_DOUBLE || w == KW_FLOAT)
                    type = T_DOUBLE;
                else if (w == KW_INT)
                    type = type == T_LONG ? T_LONG : T_INT;
                else if (w == KW_SHORT || w == KW_UNSIGNED)
                    // The language's own rule, kept for the scripts written to it: a later
                    // "unsigned" narrows the type as "short" does ("long unsigned" is an
                    // unsigned short); "unsigned" first is an unsigned int.
                    type = T_SHORT;
                if (w == KW_UNSIGNED)
                    spec.base.isUnsigned = 1;
                spec.base.type = type;
                spec.base.size = baseSize(type);
                spec.base.tag = -1;
                haveType = true;
                break;
            }
            case KW_ENUM:
                NextToken();
                if (tok == TK_NAME || tok == TK_SYM)
                    NextToken();
                // An enumeration is always declared with its list: a tag alone names nothing.
                if (tok != '{')
                    ScriptError(42);
                if (!allowStructBody)
                    ScriptError(18);
                parseEnumBody();
                spec.base.type = T_INT;
                spec.base.size = 4;
                spec.any = haveType = true;
                continue;
            case KW_STRUCT:
            case KW_UNION:
            {
                const bool isUnion = tok == KW_UNION;
                NextToken();
                int32_t ident = 0;
                if (tok == TK_NAME)
                {
                    ident = tokI;
                    NextToken();
                }
                else if (tok == TK_SYM)
                {
                    ident = pool[(size_t) tokSym].ident;
                    NextToken();
                }
                int32_t tagSym = -1;
                if (tok == '{')
                {
                    if (!allowStructBody)
                        ScriptError(18);
                    SymList& list = linkFunc >= 0 ? funcs[(size_t) linkFunc].locals : globals;
                    const int depth = linkFunc >= 0 ? linkDepth : 0;
                    if (ident != 0)
                    {
                        tagSym = findInList(list, ident, true, INT_MAX);
                        if (tagSym >= 0 && pool[(size_t) tagSym].depth != depth)
                            tagSym = -1;
                    }
                    if (tagSym < 0)
                    {
                        Symbol tag;
                        tag.ident = ident;
                        tag.isTag = true;
                        tag.depth = depth;
                        tag.t.type = isUnion ? T_UNION : T_STRUCT;
                        tagSym = newSymbol(tag);
                        linkSymbol(tagSym, list);
                    }
                    parseStructBody(tagSym, isUnion);
                }
                else
                {
                    if (ident == 0)
                        ScriptError(49);
                    tagSym = FindSymbol(ident, true);
                    if (tagSym < 0)
                    {
                        if (tok != ';' && tok != '*')
                            ScriptError(7);
                        // A forward declaration, or a pointer to a structure declared later.
                        Symbol tag;
                        tag.ident = ident;
                        tag.isTag = true;
                        tag.t.type = isUnion ? T_UNION : T_STRUCT;
                        tag.depth = linkFunc >= 0 ? linkDepth : 0;
                        tagSym = newSymbol(tag);
                        linkSymbol(tagSym, linkFunc >= 0 ? funcs[(size_t) linkFunc].locals : globals);
                    }
                }
                spec.base.type = pool[(size_t) tagSym].t.type;
                spec.base.tag = tagSym;
                spec.base.size = pool[(size_t) tagSym].structSize;
                spec.any = haveType = true;
                continue;
            }
            case TK_NAME:
            case TK_SYM:
            {
                if (haveType)
                    return spec.any = true;
                int32_t s = tok == TK_SYM ? tokSym : FindSymbol(tokI, false);
                if (s < 0 || !pool[(size_t) s].typedefName)
                    return spec.any;
                const uint8_t keepUnsigned = spec.base.isUnsigned;
                spec.base = pool[(size_t) s].t;
                spec.base.isUnsigned |= keepUnsigned;
                if (tok == TK_NAME)
                {
                    mem[tokPos] = TK_SYM;
                    wr32(tokPos + 1, (uint32_t) s);
                }
                haveType = true;
                break;
            }
            default:
                return spec.any;
        }
        spec.any = true;
        NextToken();
    }
}

int32_t Interp::Declarator(const DeclSpec& spec, TypeInfo& t, int32_t& ident, uint32_t& namePos, bool nameOptional)
{
    t = spec.base;
    int stars = 0;
    std::vector<bool> starConst;
    while (tok == '*')
    {
        ++stars;
        NextToken();
        bool c = false;
        while (tok == KW_CONST || tok == KW_VOLATILE)
        {
            c = c || tok == KW_CONST;
            NextToken();
        }
        starConst.push_back(c);
    }
    ident = 0;
    namePos = 0;
    bool funcPtr = false;
    if (tok == '(' && peekToken() == '*')
    {
        NextToken();
        NextToken();
        while (tok == '*')
            NextToken();
        funcPtr = true;
    }
    if (tok == TK_NAME || tok == TK_SYM)
    {
        ident = tok == TK_NAME ? tokI : pool[(size_t) tokSym].ident;
        namePos = tokPos;
        NextToken();
    }
    else if (!nameOptional)
        ScriptError(49);
    if (funcPtr)
    {
        expect(')', 16);
        if (tok != '(')
            ScriptError(36);
        skipParenthesised();
        t.funcPtr = 1;
        t.ptr = (uint8_t) (t.ptr + stars + 1);
        t.ndims = 0;
        return ident;
    }
    int32_t dims[4] = {};
    int nd = 0;
    while (tok == '[')
    {
        if (nd + t.ndims >= 4)
            ScriptError(20);
        NextToken();
        int32_t d = 0;
        if (tok != ']')
        {
            ++constMode;
            const int n = Expression();
            d = toInt(top());
            drop(n);
            --constMode;
            if (d < 0)
                ScriptError(35);
        }
        else if (nd > 0)
            ScriptError(28);
        expect(']', 16);
        dims[nd++] = d;
    }
    if (nd > 0)
    {
        for (int k = t.ndims - 1; k >= 0; --k)
            t.dims[k + nd] = t.dims[k];
        for (int k = 0; k < nd; ++k)
            t.dims[k] = dims[k];
        t.ndims = (uint8_t) (t.ndims + nd);
    }
    const int levels = t.ptr + stars + nd;
    if (levels > 30)
        ScriptError(20);
    uint32_t bits = spec.isConst ? (1u << (t.ptr + stars)) : 0u;
    for (int k = 0; k < stars; ++k)
        if (starConst[(size_t) k])
            bits |= 1u << (stars - 1 - k);
    t.constBits = (t.constBits << stars) | bits;
    t.ptr = (uint8_t) levels;
    if (t.type == T_VOID && t.ptr == 0 && !spec.isTypedef && !nameOptional)
        ScriptError(50);
    return ident;
}

// Skips an initializer (up to ',' or ';' outside brackets), resolving the names in it.
uint32_t Interp::skipInitializer()
{
    const uint32_t start = tokPos;
    int depth = 0;
    for (;;)
    {
        if (tok == TK_END)
            ScriptError(6);
        if (depth == 0 && (tok == ',' || tok == ';'))
            break;
        if (tok == '(' || tok == '[' || tok == '{')
            ++depth;
        else if (tok == ')' || tok == ']' || tok == '}')
            --depth;
        else if (tok == TK_NAME)
        {
            if (prevTok == '.' || prevTok == TK_ARROW)
            {
                mem[tokPos] = TK_MEMBER;
                noteLinkedName(-1, true);
            }
            else
            {
                const bool tag = prevTok == KW_STRUCT || prevTok == KW_UNION;
                const int32_t s = FindSymbol(tokI, tag);
                if (s >= 0)
                {
                    mem[tokPos] = TK_SYM;
                    wr32(tokPos + 1, (uint32_t) s);
                    if (!tag)
                        noteLinkedName(s, false);
                }
            }
        }
        NextToken();
    }
    return start;
}

int32_t Interp::countInitializer(uint32_t addr, const TypeInfo& t, bool& isString)
{
    // Counts the top-level elements of "{ ... }" or the characters of a string literal.
    uint32_t p = addr;
    while (mem[p] == TK_LINE)
        p += 6;
    isString = false;
    if (mem[p] == TK_STRING)
    {
        isString = true;
        return (int32_t) (rd32(p + 1) - 5);
    }
    if (mem[p] != '{')
        return 0;
    int depth = 0, count = 0;
    bool any = false;
    for (;;)
    {
        const uint8_t c = mem[p];
        if (c == TK_END)
            ScriptError(6);
        if (c == '{' || c == '(' || c == '[')
        {
            if (depth == 1)
                any = true;
            ++depth;
        }
        else if (c == '}' || c == ')' || c == ']')
        {
            --depth;
            if (depth == 0)
                break;
        }
        else if (c == ',' && depth == 1)
        {
            if (any)
                ++count;
            any = false;
        }
        else if (c != TK_LINE && depth == 1)
            any = true;
        p += tokenSize(p);
    }
    (void) t;
    return count + (any ? 1 : 0);
}

int32_t Interp::Declare(SymList& list, int scope, int depth, BlockInfo* block, bool parameter)
{
    DeclSpec spec;
    if (!parseDeclSpec(spec, true))
        ScriptError(54);
    int32_t last = -1;
    if (tok == ';')
    {
        NextToken();
        return last;
    }
    for (;;)
    {
        TypeInfo t;
        int32_t ident;
        uint32_t namePos;
        Declarator(spec, t, ident, namePos, false);
        Symbol s;
        s.ident = ident;
        s.t = t;
        s.typedefName = spec.isTypedef;
        s.isStatic = spec.isStatic;
        s.isExtern = spec.isExtern;
        s.storage = (uint8_t) ((spec.isAuto ? 1 : 0) | (spec.isRegister ? 2 : 0) | (spec.isVolatile ? 4 : 0) | (spec.isExtern ? 8 : 0));
        s.scope = (uint8_t) scope;
        s.depth = depth;
        s.file = curFile;
        s.line = curLine;
        if (s.t.ndims > 0 && s.t.dims[0] == 0 && tok == '=')
        {
            bool isString = false;
            const int32_t n = countInitializer(tp, s.t, isString);
            s.t.dims[0] = isString ? n + 1 : n;
        }
        s.totalSize = typeSize(s.t);
        if (s.t.ptr == 0 && (s.t.type == T_STRUCT || s.t.type == T_UNION) && !s.typedefName && !pool[(size_t) s.t.tag].hasBody)
            ScriptError(24);

        SymList& target = spec.isExtern ? globals : list;
        const bool allocateGlobal = (scope == 0 || spec.isStatic) && !spec.isExtern && !spec.isTypedef;
        int32_t index = -1;
        bool fresh = false;
        const int32_t existing = findInList(target, ident, false, INT_MAX);
        if (existing >= 0 && pool[(size_t) existing].depth == (spec.isExtern ? 0 : depth))
        {
            Symbol& e = pool[(size_t) existing];
            const bool sameType = e.t.type == s.t.type && e.t.ptr == s.t.ptr && e.t.size == s.t.size;
            if ((e.isExtern || s.isExtern) && sameType)
            {
                index = existing;
                if (!s.isExtern && e.isExtern)
                {
                    e.isExtern = false;
                    e.storage &= (uint8_t) ~8u;
                    e.t = s.t;
                    e.totalSize = s.totalSize;
                    e.offset = -1;
                }
            }
            else
                ScriptError(13);
        }
        else
        {
            if (spec.isExtern)
            {
                s.scope = 0;
                s.depth = 0;
                s.offset = -1;
            }
            index = newSymbol(s);
            linkSymbol(index, target);
            fresh = true;
        }
        Symbol& sym = pool[(size_t) index];
        if (allocateGlobal && (fresh || sym.offset < 0))
        {
            const uint32_t offset = (globalsTop + 3u) & ~3u;
            const uint64_t end = (uint64_t) offset + (uint64_t) round4(sym.totalSize);
            if (end > globalsLimit || end > dataSize)
            {
                diag("SYMBOL: data space exhausted declaring %s\n", identNames[(size_t) ident - 1].c_str());
                ScriptError(57);
            }
            sym.offset = (int32_t) offset;
            globalsTop = (uint32_t) end;
        }
        else if (fresh && !allocateGlobal && !spec.isExtern && !spec.isTypedef && scope != 0 && linkFunc >= 0 && !parameter)
        {
            Function& f = funcs[(size_t) linkFunc];
            sym.offset = f.localSize;
            f.localSize += round4(sym.totalSize);
            if ((uint64_t) f.localSize > dataSize)
                ScriptError(57);
        }
        if (namePos != 0)
        {
            mem[namePos] = TK_SYM;
            wr32(namePos + 1, (uint32_t) index);
        }
        last = index;

        if (tok == '=')
        {
            if (spec.isExtern || spec.isTypedef || sym.initialised)
                ScriptError(26);
            NextToken();
            if (allocateGlobal)
            {
                Symbol copy = sym;
                ++constMode;
                Initialise(dataBase + (uint32_t) copy.offset, copy, true);
                --constMode;
                pool[(size_t) index].initialised = true;
            }
            else if (block != nullptr)
            {
                const uint32_t at = skipInitializer();
                block->inits.push_back({ index, (int32_t) at });
            }
            else
                ScriptError(26);
        }
        if (tok == ',')
        {
            NextToken();
            continue;
        }
        break;
    }
    expect(';', 23);
    return last;
}

void Interp::initialiseScalar(uint32_t addr, const TypeInfo& t)
{
    Assignment();
    Value& v = top();
    rvalue(v);
    if (t.ptr == 0 && !t.funcPtr && (v.ptr > 0 || v.ndims > 0 || v.func))
        ScriptError(26);
    storeTyped(addr, t, v);
    drop();
}

void Interp::initialiseStruct(uint32_t addr, int32_t tag)
{
    const Symbol& tagSym = pool[(size_t) tag];
    if (tok != '{')
    {
        Assignment();
        Value& v = top();
        if (v.ptr != 0 || v.tag != tag)
            ScriptError(26);
        rvalue(v);
        std::memmove(at(addr, (uint32_t) tagSym.structSize), at(v.v.u, (uint32_t) tagSym.structSize), (size_t) tagSym.structSize);
        drop();
        return;
    }
    NextToken();
    int32_t m = tagSym.firstMember;
    const bool isUnion = tagSym.t.type == T_UNION;
    bool first = true;
    while (tok != '}')
    {
        if (m < 0 || (isUnion && !first))
            ScriptError(93);
        const Symbol member = pool[(size_t) m];
        Initialise(addr + (uint32_t) member.offset, member, true);
        first = false;
        m = member.next;
        if (tok == ',')
            NextToken();
        else
            break;
    }
    expect('}', 6);
}

void Interp::initialiseArray(uint32_t addr, const TypeInfo& t, int level)
{
    const int remaining = t.ndims - level;
    const int32_t count = t.dims[level];
    TypeInfo element = t;
    // Type of one entry at this level.
    for (int k = 0; k < 4; ++k)
        element.dims[k] = k + level + 1 < 4 ? t.dims[k + level + 1] : 0;
    element.ndims = (uint8_t) (remaining - 1);
    element.ptr = (uint8_t) (t.ptr - level - 1);
    element.constBits = t.constBits >> (level + 1);
    const int32_t step = element.ndims > 0 ? typeSize(element) : (element.ptr > 0 ? 4 : element.size);
    if (tok == TK_STRING && remaining == 1 && t.type == T_CHAR && t.ptr == t.ndims)
    {
        const uint32_t len = rd32(tokPos + 1) - 4;
        if ((int64_t) len > count)
            ScriptError(26);
        std::memcpy(at(addr, len), mem + tokI, len);
        NextToken();
        return;
    }
    if (tok != '{')
        ScriptError(9);
    NextToken();
    int32_t n = 0;
    while (tok != '}')
    {
        if (n >= count)
            ScriptError(93);
        const uint32_t elementAddr = addr + (uint32_t) ((int64_t) n * step);
        if (remaining > 1)
            initialiseArray(elementAddr, t, level + 1);
        else if (element.ptr == 0 && (element.type == T_STRUCT || element.type == T_UNION))
            initialiseStruct(elementAddr, element.tag);
        else
            initialiseScalar(elementAddr, element);
        ++n;
        if (tok == ',')
            NextToken();
        else
            break;
    }
    expect('}', 6);
}

void Interp::Initialise(uint32_t addr, const Symbol& s, bool constInit)
{
    if (constInit)
        ++constMode;
    if (s.t.ndims > 0 && !s.t.funcPtr)
        initialiseArray(addr, s.t, 0);
    else if (s.t.ptr == 0 && (s.t.type == T_STRUCT || s.t.type == T_UNION))
        initialiseStruct(addr, s.t.tag);
    else
        initialiseScalar(addr, s.t);
    if (constInit)
        --constMode;
}

void Interp::appendSignature(std::vector<uint8_t>& sig, const TypeInfo& t)
{
    sig.push_back(t.type);
    if (t.type == T_STRUCT || t.type == T_UNION)
    {
        const int32_t ident = t.tag >= 0 ? pool[(size_t) t.tag].ident : 0;
        for (int k = 0; k < 4; ++k)
            sig.push_back((uint8_t) (ident >> (8 * k)));
    }
    sig.push_back(t.ptr);
}

void Interp::FunctionHeader(int fi, const DeclSpec& spec, int ptrLevel)
{
    TypeInfo ret = spec.base;
    ret.ptr = (uint8_t) (ret.ptr + ptrLevel);
    NextToken();   // the function name
    if (tok != '(')
        ScriptError(36);
    NextToken();
    std::vector<Symbol> params;
    std::vector<uint8_t> sig;
    bool variadic = false;
    bool oldStyle = false;
    const int savedLinkFunc = linkFunc;
    linkFunc = fi;
    linkDepth = 1;
    if (tok == ')' || (tok == KW_VOID && peekToken() == ')'))
    {
        if (tok == KW_VOID)
            NextToken();
    }
    else if (tok == TK_NAME && !isTypeStartAt(tokPos))
    {
        oldStyle = true;
        for (;;)
        {
            if (tok != TK_NAME)
                ScriptError(49);
            Symbol p;
            p.ident = tokI;
            p.scope = 2;
            p.depth = 1;
            params.push_back(p);
            NextToken();
            if (tok != ',')
                break;
            NextToken();
        }
    }
    else
    {
        for (;;)
        {
            if (tok == TK_ELLIPSIS)
            {
                variadic = true;
                NextToken();
                break;
            }
            DeclSpec ps;
            if (!parseDeclSpec(ps, false))
                ScriptError(54);
            if (ps.isTypedef)
                ScriptError(84);
            TypeInfo t;
            int32_t ident;
            uint32_t namePos;
            Declarator(ps, t, ident, namePos, true);
            if (t.ndims > 0)
            {
                // An array parameter is a pointer to its first element.
                t.ndims = 0;
                for (int& d : t.dims)
                    d = 0;
            }
            Symbol p;
            p.ident = ident;
            p.t = t;
            p.scope = 2;
            p.depth = 1;
            p.storage = ps.isRegister ? 2 : 0;
            p.file = curFile;
            p.line = curLine;
            p.totalSize = typeSize(t);
            if (namePos != 0)
                mem[namePos] = TK_NAME;   // resolved again when the body is linked
            params.push_back(p);
            if (tok == ',')
            {
                NextToken();
                continue;
            }
            break;
        }
    }
    if (tok != ')')
        ScriptError(16);
    NextToken();
    if (oldStyle)
    {
        while (tok != '{' && isDeclStart(tokPos))
        {
            DeclSpec ps;
            parseDeclSpec(ps, false);
            for (;;)
            {
                TypeInfo t;
                int32_t ident;
                uint32_t namePos;
                Declarator(ps, t, ident, namePos, false);
                auto it = std::find_if(params.begin(), params.end(), [&](const Symbol& p) { return p.ident == ident; });
                if (it == params.end())
                    ScriptError(7);
                if (t.ndims > 0)
                {
                    t.ndims = 0;
                    for (int& d : t.dims)
                        d = 0;
                }
                it->t = t;
                it->totalSize = typeSize(t);
                if (tok != ',')
                    break;
                NextToken();
            }
            expect(';', 23);
        }
    }
    if (params.empty())
    {
        sig.push_back(0);
        sig.push_back(0);
    }
    for (const auto& p : params)
        appendSignature(sig, p.t);
    if (variadic)
        sig.push_back(115);
    sig.push_back(255);
    signatureBytes += (int) sig.size();
    if (signatureBytes > signatureBufferSize)
        ScriptError(34);

    Function& f = funcs[(size_t) fi];
    auto sameReturn = [&] { return f.ret.type == ret.type && f.ret.ptr == ret.ptr; };
    if (tok == ';' || tok == ',')
    {
        if (!f.hasSig)
        {
            f.sig = sig;
            f.hasSig = true;
            f.ret = ret;
            f.variadic = variadic;
        }
        else if (f.sig != sig || !sameReturn())
            ScriptError(46);
        linkFunc = savedLinkFunc;
        if (tok == ',')
        {
            NextToken();
            int stars = 0;
            while (tok == '*')
            {
                ++stars;
                NextToken();
            }
            if (tok != TK_FUNCDEF && tok != TK_FUNC)
                ScriptError(83);
            FunctionHeader(tokI, spec, stars);
            return;
        }
        NextToken();
        return;
    }
    if (tok != '{')
        ScriptError(23);
    if (f.bodyPos >= 0)
        ScriptError(13);
    if (f.hasSig && (f.sig != sig || !sameReturn()))
        ScriptError(46);
    f.sig = sig;
    f.hasSig = true;
    f.ret = ret;
    f.variadic = variadic;
    f.bodyPos = (int32_t) tokStart;
    f.file = curFile;
    f.line = curLine;
    f.locals = SymList();
    f.params.clear();
    int32_t offset = 0;
    for (auto& p : params)
    {
        if (p.ident != 0 && findInList(f.locals, p.ident, false, INT_MAX) >= 0)
            ScriptError(13);
        if (p.t.type == T_VOID && p.t.ptr == 0)
            ScriptError(50);
        p.offset = offset;
        offset += round4(std::max<int32_t>(p.totalSize, 4));
        const int32_t index = newSymbol(p);
        linkSymbol(index, f.locals);
        f.params.push_back(index);
    }
    f.paramTotal = offset;
    f.localSize = 0;
    linkBody(fi);
    linkFunc = savedLinkFunc;
}

void Interp::linkBody(int fi)
{
    linkFunc = fi;
    linkDepth = 0;
    linkBlock(fi, 1);
    linkDepth = 0;
}

bool Interp::localInitIsConstant(const Symbol& s, uint32_t pos) const
{
    if (s.t.ndims > 0)
        return true;
    if (s.t.ptr != 0 || (s.t.type != T_STRUCT && s.t.type != T_UNION))
        return false;
    while (mem[pos] == TK_LINE)
        pos += 6;
    return mem[pos] == '{';
}

void Interp::noteLinkedName(int32_t symbol, bool member)
{
    if (member)
    {
        if (linkStructWaiting > 0)
            --linkStructWaiting;
        return;
    }
    const Symbol& s = pool[(size_t) symbol];
    if (s.isTag || s.typedefName || (s.t.type != T_STRUCT && s.t.type != T_UNION))
        return;
    if (++linkStructWaiting > maxStructNamesWaiting)
        ScriptError(19);
}

void Interp::linkBlock(int fi, int depth)
{
    // tok is '{'
    checkHostStack(19);
    // Each block counts its own structure names; the enclosing block's count resumes after it.
    struct WaitingCount
    {
        int& count;
        const int saved;
        explicit WaitingCount(int& c) : count(c), saved(c) { count = 0; }
        ~WaitingCount() { count = saved; }
    } waiting { linkStructWaiting };
    const uint32_t bracePos = tokPos;
    linkDepth = depth;
    BlockInfo info;
    const size_t firstSymbol = pool.size();
    NextToken();
    const uint32_t afterBrace = tokStart;
    while (isDeclStart(tokPos))
        Declare(funcs[(size_t) fi].locals, 1, depth, &info, false);
    info.stmtStart = (int32_t) tokStart;
    bool statementStart = true;
    for (;;)
    {
        if (tok == TK_END)
            ScriptError(6);
        if (tok == '}')
            break;
        if (tok == '{')
        {
            linkBlock(fi, depth + 1);
            linkDepth = depth;
            statementStart = true;
            continue;
        }
        if (statementStart && isDeclStart(tokPos))
            ScriptError(40);
        if (tok == TK_NAME)
        {
            if (prevTok == '.' || prevTok == TK_ARROW)
            {
                mem[tokPos] = TK_MEMBER;
                noteLinkedName(-1, true);
            }
            else if (prevTok == KW_GOTO)
            {
                const auto& labels = funcs[(size_t) fi].labels;
                int found = -1;
                for (size_t k = 0; k < labels.size(); ++k)
                    if (labels[k].ident == tokI)
                        found = (int) k;
                if (found < 0)
                    ScriptError(77);
                mem[tokPos] = TK_LABEL;
                wr32(tokPos + 1, (uint32_t) found);
            }
            else
            {
                const bool tag = prevTok == KW_STRUCT || prevTok == KW_UNION;
                const int32_t s = FindSymbol(tokI, tag);
                if (s >= 0)
                {
                    mem[tokPos] = TK_SYM;
                    wr32(tokPos + 1, (uint32_t) s);
                    if (!tag)
                        noteLinkedName(s, false);
                }
            }
        }
        statementStart = tok == ';' || tok == ':' || tok == KW_ELSE;
        NextToken();
    }
    for (size_t k = firstSymbol; k < pool.size(); ++k)
        if (!pool[k].member && pool[k].depth == depth && pool[k].scope != 0)
            pool[k].hidden = true;
    if (!info.inits.empty() || info.stmtStart != (int32_t) afterBrace)
    {
        blocks.push_back(std::move(info));
        wr32(bracePos + 1, (uint32_t) blocks.size());
    }
    NextToken();
    linkDepth = depth - 1;
}

void Interp::LinkFunctions()
{
    linking = true;
    linkFunc = -1;
    tp = tokenBase;
    NextToken();
    while (tok != TK_END)
    {
        if (tok == ';')
        {
            NextToken();
            continue;
        }
        DeclSpec spec;
        const bool hasSpec = parseDeclSpec(spec, true);
        const uint32_t afterSpec = tokPos;
        int stars = 0;
        while (tok == '*')
        {
            ++stars;
            NextToken();
        }
        if (tok == TK_FUNCDEF || tok == TK_FUNC)
        {
            if (!hasSpec)
                spec.base = TypeInfo();
            FunctionHeader(tokI, spec, stars);
            continue;
        }
        if (!hasSpec)
            ScriptError(tok == TK_NAME ? 85 : 11);
        if (spec.isAuto || spec.isRegister)
            ScriptError(85);
        if (tok == ';' && stars == 0)
        {
            NextToken();
            continue;
        }
        // A global declaration: the declarators follow the specifiers already read.
        tp = afterSpec;
        NextToken();
        for (;;)
        {
            int32_t ident;
            uint32_t namePos;
            const DeclSpec& one = spec;
            TypeInfo dt;
            Declarator(one, dt, ident, namePos, false);
            Symbol s;
            s.ident = ident;
            s.t = dt;
            s.typedefName = one.isTypedef;
            s.isStatic = one.isStatic;
            s.isExtern = one.isExtern;
            s.storage = (uint8_t) ((one.isVolatile ? 4 : 0) | (one.isExtern ? 8 : 0));
            s.scope = 0;
            s.depth = 0;
            s.file = curFile;
            s.line = curLine;
            if (s.t.ndims > 0 && s.t.dims[0] == 0 && tok == '=')
            {
                bool isString = false;
                const int32_t n = countInitializer(tp, s.t, isString);
                s.t.dims[0] = isString ? n + 1 : n;
            }
            s.totalSize = typeSize(s.t);
            if (s.t.ptr == 0 && (s.t.type == T_STRUCT || s.t.type == T_UNION) && !s.typedefName && !pool[(size_t) s.t.tag].hasBody)
                ScriptError(24);
            int32_t index;
            const int32_t existing = findInList(globals, ident, false, INT_MAX);
            if (existing >= 0)
            {
                Symbol& e = pool[(size_t) existing];
                const bool sameType = e.t.type == s.t.type && e.t.ptr == s.t.ptr && e.t.size == s.t.size;
                if (!((e.isExtern || s.isExtern) && sameType))
                    ScriptError(13);
                index = existing;
                if (!s.isExtern && e.isExtern)
                {
                    e.isExtern = false;
                    e.storage &= (uint8_t) ~8u;
                    e.t = s.t;
                    e.totalSize = s.totalSize;
                    e.file = s.file;
                    e.line = s.line;
                    e.offset = -1;
                }
            }
            else
            {
                s.offset = -1;
                index = newSymbol(s);
                linkSymbol(index, globals);
            }
            Symbol& sym = pool[(size_t) index];
            if (!sym.isExtern && !sym.typedefName && sym.offset < 0)
            {
                const uint32_t offset = (globalsTop + 3u) & ~3u;
                const uint64_t end = (uint64_t) offset + (uint64_t) round4(sym.totalSize);
                if (end > globalsLimit || end > dataSize)
                {
                    diag("SYMBOL: data space exhausted declaring %s\n", identNames[(size_t) ident - 1].c_str());
                    ScriptError(57);
                }
                sym.offset = (int32_t) offset;
                globalsTop = (uint32_t) end;
            }
            if (tok == '=')
            {
                if (sym.isExtern || sym.typedefName || sym.initialised)
                    ScriptError(26);
                NextToken();
                const Symbol copy = sym;
                Initialise(dataBase + (uint32_t) copy.offset, copy, true);
                pool[(size_t) index].initialised = true;
            }
            if (tok == ',')
            {
                NextToken();
                continue;
            }
            break;
        }
        expect(';', 23);
    }

    for (const auto& s : pool)
        if (s.scope == 0 && s.isExtern && !s.typedefName && !s.isTag && !s.member)
        {
            curFile = s.file;
            curLine = s.line;
            ScriptError(91);
        }
    for (const auto& f : funcs)
        if (f.bodyPos < 0 && f.builtinId == 0)
        {
            curFile = f.file;
            curLine = f.line;
            ScriptError(92);
        }
    // Any name still unresolved inside a function body.
    for (size_t fi = 0; fi < funcs.size(); ++fi)
    {
        const Function& f = funcs[fi];
        if (f.bodyPos < 0)
            continue;
        uint32_t p = (uint32_t) f.bodyPos;
        int depth = 0;
        uint8_t previous = 0;
        for (;;)
        {
            const uint8_t c = mem[p];
            if (c == TK_END)
                break;
            if (c == TK_LINE)
            {
                curFile = mem[p + 1];
                curLine = (int) rd32(p + 2);
            }
            else if (c == '{')
                ++depth;
            else if (c == '}')
            {
                if (--depth == 0)
                    break;
            }
            else if (c == TK_NAME && previous != KW_STRUCT && previous != KW_UNION && previous != KW_ENUM)
            {
                uint32_t q = p + tokenSize(p);
                while (mem[q] == TK_LINE)
                    q += 6;
                const char next = (char) mem[q];
                diag("LINKER: error function %s, token %c\n", f.name.c_str(), next);
                ScriptError(next == '(' ? 48 : 7);
            }
            if (c != TK_LINE)
                previous = c;
            p += tokenSize(p);
        }
    }
    linking = false;
    linkFunc = -1;
}

bool Interp::parseTypeName(TypeInfo& t)
{
    DeclSpec spec;
    const bool saved = linking;
    if (!parseDeclSpec(spec, false))
        return false;
    (void) saved;
    t = spec.base;
    int stars = 0;
    while (tok == '*')
    {
        ++stars;
        NextToken();
        while (tok == KW_CONST || tok == KW_VOLATILE)
            NextToken();
    }
    if (tok == '(' && peekToken() == '*')
    {
        // A function pointer type: (*)(...)
        NextToken();
        NextToken();
        expect(')', 16);
        if (tok == '(')
            skipParenthesised();
        t.funcPtr = 1;
        t.ptr = (uint8_t) (t.ptr + stars + 1);
        return true;
    }
    int nd = 0;
    while (tok == '[')
    {
        if (nd + t.ndims >= 4)
            ScriptError(20);
        NextToken();
        ++constMode;
        const int n = Expression();
        const int32_t d = toInt(top());
        drop(n);
        --constMode;
        if (d < 0)
            ScriptError(35);
        expect(']', 16);
        for (int k = t.ndims; k > nd; --k)
            t.dims[k] = t.dims[k - 1];
        t.dims[nd++] = d;
        t.ndims = (uint8_t) (t.ndims + 1);
    }
    if (spec.isConst)
        t.constBits |= 1u << (t.ptr + stars);
    t.constBits <<= 0;
    t.ptr = (uint8_t) (t.ptr + stars + nd);
    return true;
}
}
