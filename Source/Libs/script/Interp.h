#pragma once
// Internal state of one interpreter run. Script addresses are 32-bit offsets into one arena
// owned by the run: a guard page at 0, the token buffer (string literals live there), the
// data area (globals, then call frames) and the script heap. Every access goes through at().
#include "ScriptInterpreter.h"
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qnc
{
enum : uint8_t { T_VOID = 0, T_CHAR, T_SHORT, T_INT, T_LONG, T_DOUBLE, T_STRUCT, T_UNION, T_ENUMC };

// Token codes that are not plain characters.
enum : uint8_t
{
    TK_LINE = '#', TK_FUNCDEF = 'A', TK_FUNC = 'H', TK_NAME = 'Y', TK_SYM = 'D', TK_MEMBER = 'M',
    TK_INT = 'I', TK_LONG = 'J', TK_CHAR = 'C', TK_FLOAT = 'F', TK_STRING = 'S', TK_ELLIPSIS = 's', TK_END = 'Z',
    TK_NE = 'n', TK_ARROW = '_', TK_EQ = 'q', TK_AND = 'a', TK_SHL = 'L', TK_GE = 'g', TK_INC = 'p', TK_LE = 'l',
    TK_SHR = 'R', TK_DEC = 'm', TK_OR = 'o', TK_LABEL = 'K',
    KW_AUTO = '5', KW_BREAK = 'b', KW_CASE = 'c', KW_CHAR = '1', KW_CONTINUE = 'x', KW_DEFAULT = 'd', KW_DO = 'W',
    KW_DOUBLE = '9', KW_ELSE = 'e', KW_ENUM = 'E', KW_EXTERN = '6', KW_FLOAT = '8', KW_FOR = 'f', KW_GOTO = 'G',
    KW_IF = 'i', KW_INT = '2', KW_LONG = '4', KW_REGISTER = '7', KW_RETURN = 'r', KW_SHORT = 'T', KW_SIZEOF = 'z',
    KW_STATIC = '3', KW_STRUCT = 'v', KW_SWITCH = 'h', KW_TYPEDEF = 't', KW_UNION = 'u', KW_UNSIGNED = 'j',
    KW_VOID = 'V', KW_VOLATILE = 'B', KW_WHILE = 'w', KW_CONST = 'N'
};
constexpr uint8_t compoundFlag = 0x80;

// Arena layout.
constexpr uint32_t guardSize = 0x1000;
constexpr uint32_t tokenBufferSize = 0x40000;
constexpr uint32_t tokenLimit = 0x3ffff;
constexpr uint32_t startStatementSize = 0x100;
constexpr uint32_t tokenBase = guardSize;
constexpr uint32_t startBase = tokenBase + tokenBufferSize;
constexpr uint32_t textArea = startBase + startStatementSize;   // console text results
constexpr uint32_t textAreaSize = 0x10000;
constexpr uint32_t dataBase = 0x100000;
constexpr uint32_t globalsLimit = 0x1000000;

constexpr int valueStackEntries = 5104;
constexpr int symbolPoolSize = 5120;
constexpr int functionTableSize = 400;
constexpr int identifierTableSize = 1024;
constexpr int signatureBufferSize = 4000;
constexpr int maxConditionals = 25;
constexpr int maxIncludeDepth = 10;
constexpr int preprocLimit = 0x3fffe;
constexpr int blockJumpDepth = 40;
constexpr int openFileSlots = 15;
constexpr int trackedBlocks = 100;
constexpr uint32_t jmpTag = 2570;
constexpr uint32_t functionPointerBase = 0xF0000000u;

// Binary operator precedence (0: not a binary operator); higher binds tighter.
inline int binaryPrecedence(uint8_t t)
{
    switch (t)
    {
        case TK_OR: return 1;
        case TK_AND: return 2;
        case '|': return 3;
        case '^': return 4;
        case '&': return 5;
        case TK_EQ: case TK_NE: return 6;
        case '<': case '>': case TK_LE: case TK_GE: return 7;
        case TK_SHL: case TK_SHR: return 8;
        case '+': case '-': return 9;
        case '*': case '/': case '%': return 10;
        default: return 0;
    }
}

inline bool isCompoundAssign(uint8_t t)
{
    if (!(t & compoundFlag))
        return false;
    switch (t & 0x7f)
    {
        case '%': case '&': case '*': case '+': case '-': case '/': case '^': case '|': case TK_SHL: case TK_SHR: return true;
        default: return false;
    }
}

struct TypeInfo
{
    uint8_t type = T_INT;
    uint8_t ptr = 0;        // pointer level; array dimensions count as levels
    uint8_t ndims = 0;      // how many of the leading levels are array dimensions
    uint8_t isUnsigned = 0;
    uint8_t funcPtr = 0;
    uint32_t constBits = 0;
    int32_t size = 4;       // size of one base element
    int32_t dims[4] = {};
    int32_t tag = -1;       // structure tag symbol
};

struct Symbol
{
    int32_t ident = 0;
    TypeInfo t;
    bool member = false, label = false, typedefName = false, isTag = false, isStatic = false;
    bool hidden = false, initialised = false, isExtern = false, hasBody = false, enumConst = false;
    uint8_t storage = 0;    // auto 1, register 2, volatile 4, extern 8
    uint8_t scope = 0;      // 0 global, 1 local, 2 parameter
    int32_t offset = 0;
    int32_t totalSize = 0;
    int32_t depth = 0;
    int32_t file = 0, line = 0;
    int32_t value = 0;
    int32_t firstMember = -1, lastMember = -1, structSize = 0;
    int32_t prev = -1, next = -1;
    int32_t owner = -1;     // tag that a member belongs to
};

struct SymList
{
    int32_t head = -1, tail = -1;
};

struct Label
{
    int32_t ident, depth, pos;
};

struct Function
{
    int32_t ident = 0;
    int builtinId = 0;
    bool isMain = false;
    int32_t file = 0, line = 0;
    int32_t bodyPos = -1;         // token position of the body's '{'
    TypeInfo ret;
    bool retKnown = false;
    std::vector<uint8_t> sig;     // signature of the definition or first prototype
    bool hasSig = false;
    SymList locals;
    std::vector<int32_t> params;  // parameter symbols in order
    bool variadic = false;
    int32_t paramTotal = 0;
    int32_t localSize = 0;
    std::vector<Label> labels;
    std::string name;
};

struct Frame
{
    int32_t func;
    uint32_t base;
    int32_t paramTotal;
    int32_t depth;
};

struct BlockInfo
{
    int32_t stmtStart = 0;
    std::vector<std::pair<int32_t, int32_t>> inits;   // (symbol, token position of its initializer)
};

struct Value
{
    uint8_t type = T_INT;
    uint8_t ptr = 0;
    uint8_t ndims = 0;
    uint8_t lvalue = 0;
    uint8_t func = 0;
    uint8_t isUnsigned = 0;
    uint8_t storage = 0;
    uint8_t fromVar = 0;
    uint32_t constBits = 0;
    int32_t size = 4;
    int32_t dims[4] = {};
    int32_t tag = -1;
    int32_t ref = -1;
    union
    {
        int32_t i;
        uint32_t u;
        double d;
    } v { 0 };
};

// Control transfers inside the interpreter; none leaves RunScriptText.
struct ScriptFailure { int code; };
struct TranslateBail {};   // a translation gives up; that part stays with the evaluator
struct ScriptLeave { int how; };   // 5: exit(), 6: termination request
// file < 0 keeps the current file and line (a goto stays in its file).
struct GotoUnwind { int depth; int pos; int pending; size_t frame; int file = -1; int line = 0; };
struct LongJmpUnwind { uint64_t serial; int value; };

struct OpenFile
{
    FILE* fp = nullptr;
    uint32_t handle = 0;
};

struct HeapBlock
{
    uint32_t addr, size;
};

struct StatementRecord
{
    uint64_t serial;
    StatementRecord* outer;
    // Where the statement starts and the block and call depth it runs at.
    uint32_t startPos = 0;
    int startFile = 0, startLine = 0, depth = 0;
    size_t frameCount = 0;
};

// Where a setjmp was called, by the address of its buffer: the statement to run again, and
// the serial of the outermost statement of the function that called it, live while that
// function runs.
struct JumpPoint
{
    uint64_t serial = 0, functionSerial = 0;
    uint32_t pos = 0;
    int file = 0, line = 0, depth = 0;
    size_t frameCount = 0;
};

// A double converted to int as a cast does: truncated toward zero, the low 32 bits beyond.
inline int32_t doubleToInt(double d)
{
    if (!(d == d))
        return 0;
    if (d < 2147483648.0 && d > -2147483649.0)
        return (int32_t) d;
    if (d < 9.0e18 && d > -9.0e18)
        return (int32_t) (uint32_t) (uint64_t) (int64_t) d;
    return INT32_MIN;
}

struct TranslatedProgram;
struct XFunction;

// A signed int or long value that is not a pointer, array or function (as read, not an lvalue).
inline bool isPlainInt(const Value& v)
{
    return (v.type == T_INT || v.type == T_LONG) && v.ptr == 0 && v.ndims == 0 && !v.func && !v.isUnsigned && !v.lvalue;
}

// Makes v what Value() with that type and value would be, without a temporary.
inline void setPlain(Value& v, uint8_t type, int32_t x)
{
    v.type = type;
    v.ptr = 0;
    v.ndims = 0;
    v.lvalue = 0;
    v.func = 0;
    v.isUnsigned = 0;
    v.storage = 0;
    v.fromVar = 0;
    v.constBits = 0;
    v.size = 4;
    for (int k = 0; k < 4; ++k)
        v.dims[k] = 0;
    v.tag = -1;
    v.ref = -1;
    v.v.d = 0.0;
    v.v.i = x;
}

// One operation of a pre-decoded expression (CompiledExpressions.cpp), in evaluation order.
struct ExprOp
{
    enum : uint8_t
    {
        Constant, Float, String, Symbol, Function, Unary, IncDec, Binary, Assign,
        SubscriptBegin, SubscriptEnd, CallBegin, Argument, Call, Variable
    };
    enum : uint8_t { Global, Parameter, Local };   // how a Variable finds its address
    uint8_t kind = 0;
    uint8_t code = 0;   // token code of the operator or constant
    int32_t a = 0, b = 0;
    double d = 0.0;
};

struct CompiledExpr
{
    std::vector<ExprOp> ops;
    std::vector<Value> values;   // variables as pushSymbol would make them, less the address
    uint32_t endPos = 0;    // address of the token that ends the expression
    uint8_t lastCode = 0;   // code of the expression's last token
};

class Interp
{
public:
    Interp(const ScriptRunOptions& options, const std::string& scriptPath);
    ~Interp();
    bool allocate();
    int run(const char* text, int length);

    std::atomic<int> runFlag { 1 };
    int ErrorCode = 0;

    // ---- arena ----
    uint8_t* mem = nullptr;
    uint32_t arenaSize = 0, dataSize = 0, heapBase = 0, heapSize = 0;
    uint8_t* at(uint32_t addr, uint32_t len)
    {
        if (addr < guardSize || (uint64_t) addr + len > arenaSize)
            badAddress(addr);
        if (addr < textArea && !insideLiterals(addr, len))
            badAddress(addr);
        return mem + addr;
    }
    // The tokens are the code being run: a script reaches only the characters of its string
    // literals among them (writing past one would change the code the evaluator reads).
    std::vector<uint64_t> literalBits;   // by byte of [tokenBase, textArea)
    void markLiterals(uint32_t from, uint32_t to);
    bool insideLiterals(uint32_t addr, uint32_t len) const
    {
        const uint32_t n = len == 0 ? 1 : len;
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint32_t b = addr + k - tokenBase;
            if (addr + k >= textArea || b / 64 >= literalBits.size() || !((literalBits[b / 64] >> (b % 64)) & 1u))
                return false;
        }
        return true;
    }
    [[noreturn]] void badAddress(uint32_t addr);
    const char* cstr(uint32_t addr);   // checked NUL-terminated text inside the arena
    uint32_t cstrLen(uint32_t addr);

    // ---- errors ----
    [[noreturn]] void ScriptError(int code);
    void diag(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // ---- options ----
    ScriptRunOptions opts;
    std::string scriptPath;
    std::vector<std::string> fileList;
    int curFile = 0, curLine = 0;
    std::string errorText;

    // ---- preprocessor ----
    struct Piece { bool param; bool stringize; int index; std::string text; };
    struct Macro { std::string name; int nparams = 0; bool hasParamList = false; std::string body; std::vector<Piece> pieces; };
    std::unordered_map<std::string, Macro> macros;
    std::vector<const Macro*> disabled;
    std::string ppOut;
    struct CondLevel { bool skipping, taken; };
    std::vector<CondLevel> conds;
    int includeDepth = 0, includeCounter = 0, expandNesting = 0;
    struct Source { const std::string* text; size_t pos; };
    Source* src = nullptr;
    void preprocessAll(const std::string& text);
    void Preprocess(const std::string& text);
    bool ReadSourceLine(std::string& line);
    void ppDirective(std::string line);
    void DefineMacro(const std::string& rest);
    void AddMacro(const std::string& name, bool hasParamList, const std::string& plist, const std::string& body);
    void AddToFileList(const std::string& rest);
    void PreprocLine(const std::string& text, size_t pos, size_t end, bool fromSource);
    void ppPut(char c);
    void ppPutText(const std::string& s);
    bool ppIsSkipping() const { return !conds.empty() && conds.back().skipping; }
    int ExpandMacro(const std::string& text, size_t& pos, std::string& expansion, const Macro*& used);
    std::string expandText(const std::string& text, bool definedOperator);
    bool keepDefinedOperands = false;   // while an #if line expands
    size_t copyDefinedOperator(const std::string& text, size_t wordEnd, size_t end);
    std::string stripDirectiveComments(std::string line);
    long long MacroExpression(const std::string& text);

    // ---- scanner ----
    std::vector<std::pair<std::string, int32_t>> identifiers;   // sorted by name
    std::vector<std::string> identNames;                         // by number
    int scanBraceDepth = 0;
    int32_t InternIdentifier(const std::string& name);
    uint32_t Tokenise(uint32_t outBase, uint32_t limit, const std::string& text, bool startStatement);

    // ---- tokens ----
    uint32_t tp = 0;          // arena address of the next token
    uint8_t tok = 0;
    int32_t tokI = 0;
    double tokD = 0.0;
    int32_t tokSym = -1;
    uint32_t tokPos = 0;      // address of the current token
    uint32_t tokStart = 0;    // where reading of the current token began (its line records first)
    uint8_t prevTok = 0;
    uint8_t NextToken();
    uint8_t peekToken();       // code of the next token without moving
    uint32_t rd32(uint32_t addr) { uint32_t v; std::memcpy(&v, mem + addr, 4); return v; }
    void wr32(uint32_t addr, uint32_t v) { std::memcpy(mem + addr, &v, 4); }
    uint32_t tokenSize(uint32_t addr);   // bytes of the token at addr
    uint32_t tokenEnd = 0;

    // ---- symbols and linker ----
    std::vector<Symbol> pool;
    std::vector<Function> funcs;
    std::vector<BlockInfo> blocks;
    SymList globals;
    int signatureBytes = 0;
    bool linking = false;
    int linkFunc = -1, linkDepth = 0;
    // Structure and union names of the block being linked that no '.' or '->' has used yet: the
    // linker keeps at most maxStructNamesWaiting of them per block.
    static constexpr int maxStructNamesWaiting = 29;
    int linkStructWaiting = 0;
    void noteLinkedName(int32_t symbol, bool member);
    // Whether the initializer of a block's local at pos (its first token) is a constant
    // expression: an array's, and a structure's given member by member in braces; a structure
    // copied from another takes any expression, as a scalar does.
    bool localInitIsConstant(const Symbol& s, uint32_t pos) const;
    uint32_t globalsTop = 0;
    int addFunction(int32_t ident, const std::string& name);
    int32_t newSymbol(const Symbol& s);
    void linkSymbol(int32_t index, SymList& list);
    int32_t FindSymbol(int32_t ident, bool tag);
    int32_t findInList(const SymList& list, int32_t ident, bool tag, int maxDepth);
    void LinkFunctions();
    bool isDeclStart(uint32_t addr);
    bool isTypeStartAt(uint32_t addr);
    struct DeclSpec { TypeInfo base; bool isTypedef = false, isStatic = false, isExtern = false, isAuto = false, isRegister = false, isVolatile = false, isConst = false, any = false; };
    bool parseDeclSpec(DeclSpec& spec, bool allowStructBody);
    int32_t Declare(SymList& list, int scope, int depth, BlockInfo* block, bool parameter);
    int32_t Declarator(const DeclSpec& spec, TypeInfo& t, int32_t& ident, uint32_t& namePos, bool nameOptional);
    void parseStructBody(int32_t tagSym, bool isUnion);
    void parseEnumBody();
    void FunctionHeader(int fi, const DeclSpec& spec, int ptrLevel);
    void linkBody(int fi);
    void linkBlock(int fi, int depth);
    void linkTokenRun(uint32_t end);
    void Initialise(uint32_t addr, const Symbol& s, bool constMode);
    void initialiseArray(uint32_t addr, const TypeInfo& t, int level);
    void initialiseStruct(uint32_t addr, int32_t tag);
    void initialiseScalar(uint32_t addr, const TypeInfo& t);
    int32_t countInitializer(uint32_t addr, const TypeInfo& t, bool& isString);
    uint32_t skipInitializer();
    void appendSignature(std::vector<uint8_t>& sig, const TypeInfo& t);
    int32_t typeSize(const TypeInfo& t);
    bool parseTypeName(TypeInfo& t);   // cast and sizeof types, at run time

    // ---- execution ----
    std::vector<Value> vstack;
    int sp = 0;   // number of values on the stack
    Value& push()
    {
        if (sp >= valueStackEntries)
            ScriptError(15);
        Value& v = vstack[(size_t) sp++];
        v = Value();
        return v;
    }
    // A slot for the caller to fill in completely.
    Value& pushSlot()
    {
        if (sp >= valueStackEntries)
            ScriptError(15);
        return vstack[(size_t) sp++];
    }
    Value& top() { return vstack[(size_t) sp - 1]; }
    void drop(int n = 1)
    {
        if (sp < n)
            ScriptError(14);
        sp -= n;
    }
    std::vector<Frame> frames;
    uint32_t dataTop = 0;
    int curFunc = -1;
    int returning = 0, breaking = 0, continuing = 0, loopDepth = 0, switchDepth = 0, pendingJump = 0;
    int constMode = 0;
    uint64_t evaluatorStatements = 0;
    // nextSerial counts the statements run, from 1; at this value the next one is "program interrupted".
    uint64_t statementLimit = UINT64_MAX;
    const char* stackOrigin = nullptr;
    StatementRecord* liveStatements = nullptr;
    uint64_t nextSerial = 1;
    bool resumeFlag = false;
    int resumeValue = 0;
    std::unordered_map<uint32_t, JumpPoint> jumpPoints;
    bool isLive(uint64_t serial) const
    {
        for (auto* s = liveStatements; s != nullptr; s = s->outer)
            if (s->serial == serial)
                return true;
        return false;
    }
    int& blockDepth() { return frames.empty() ? topDepth : frames.back().depth; }
    int topDepth = 0;

    void checkHostStack(int code);
    // What DoStatement does before every statement: the termination test and the statement count.
    void statementTick()
    {
        if (runFlag.load(std::memory_order_relaxed) == 0 || stopFlag->load(std::memory_order_relaxed))
            terminateRun();
        if (nextSerial >= statementLimit)
            ScriptError(59);
        ++nextSerial;
    }
    [[noreturn]] void terminateRun();
    const std::atomic<bool>* stopFlag = nullptr;

    // ---- translated functions (Translate*.cpp) ----
    bool translating = false;         // errors stop a translation instead of the run
    bool useReference = false;        // the run stays with the token-walking evaluator
    std::unique_ptr<TranslatedProgram> program;
    uint32_t frameBase = 0;           // the current call frame
    uint8_t* fp = nullptr;            // its bytes
    union
    {
        int32_t i;
        uint32_t u;
        double d;
    } ret { 0 };                      // result of the last translated return
    uint8_t retFromVar = 0;
    void translateProgram();
    void fillStatistics(ScriptRunStatistics& s) const;
    const XFunction* translatedFunction(int fi) const;
    void runFunctionBody(int fi, const XFunction* code);

    void expect(uint8_t code, int error)
    {
        if (tok != code)
            ScriptError(error);
        NextToken();
    }
    uint32_t symbolAddress(const Symbol& s)
    {
        if (s.scope == 0 || s.isStatic)
            return dataBase + (uint32_t) s.offset;
        if (frames.empty())
            ScriptError(76);
        const Frame& f = frames.back();
        if (s.scope == 2)
            return f.base + (uint32_t) s.offset;
        return f.base + (uint32_t) f.paramTotal + (uint32_t) s.offset;
    }
    int DoStatement(bool blockLevel);
    void Statement();
    void SkipStatement();
    void skipStatementTokens();
    struct SkipEnd
    {
        uint32_t endPos = 0;     // where reading of the token after the statement begins
        uint8_t lastCode = 0;    // the statement's last token
        bool movesLine = false;  // the statement holds line records
        int file = 0, line = 0;  // current file and line once skipped
    };
    std::vector<int32_t> skipIndex;   // by token position: 0 not known yet, k + 1 skipEnds[k]
    std::vector<SkipEnd> skipEnds;
    void skipParenthesised();
    void skipBlock();
    void runBlock();
    void doIf(), doWhile(), doDo(), doFor(), doSwitch(), doReturn(), doGoto();
    bool condition();
    int Expression();
    // Pre-decoded expressions, by token position: 0 not met yet, 1 met once, -1 read from tokens
    // always, k + 2 program k.
    std::vector<int32_t> exprIndex;
    std::vector<std::unique_ptr<CompiledExpr>> exprPrograms;
    bool runCompiledExpression();
    void runCompiled(const CompiledExpr& e);
    void Assignment();
    void Conditional();
    void Binary(int minPrec);
    void Unary();
    void Postfix();
    void Primary();
    void CallFunction(int fi, int32_t funcPtrValue);
    int callResolve();
    void callInvoke(int fi, int fslot, int argStart, uint32_t retPos);
    void assignApply(uint8_t op);
    void applyUnary(uint8_t op);
    void subscriptBegin();
    void subscriptApply(int32_t index);
    void pushSymbol(int32_t sym);
    void pushFunction(int32_t fi);
    void callBuiltin(int fi, int base);
    void rvalue(Value& v)
    {
        if (v.lvalue)
            loadLvalue(v);
    }
    void loadLvalue(Value& v);
    int32_t toInt(Value& v);
    double toDouble(Value& v);
    bool truth(Value& v);
    void store(uint32_t addr, const Value& target, Value& src);
    void storeTyped(uint32_t addr, const TypeInfo& t, Value& src);
    void loadInto(Value& v);
    int32_t stride(const Value& v);
    void binaryOp(uint8_t op);
    bool binaryIntFast(uint8_t op, Value& L, const Value& R);
    void assignOp(uint8_t op);
    void incdec(bool inc, bool post);
    void member(bool arrow);
    void subscript();
    void castTo(const TypeInfo& t);
    void skipExpressionPart(int kind);
    Value valueOfType(const TypeInfo& t);

    // ---- library ----
    std::vector<OpenFile> openFiles;
    uint32_t handleGeneration = 0;
    std::vector<HeapBlock> heapBlocks;      // every live block, sorted by address
    std::vector<uint32_t> trackedList;      // blocks the end of the run frees (first 100)
    std::vector<HeapBlock> freeList;
    uint32_t strtokNext = 0;
    uint32_t textAreaTop = 0;
    std::unordered_map<int, std::pair<uint32_t, uint32_t>> consoleTexts;
    juce::WaitableEvent sleepEvent;
    int argBase = 0, argCount = 0;
    Value libResult;
    uint32_t errnoAddr = 0;
    uint32_t rngState = 1;
    void checkArguments(const Function& f, int argStart, int nargs);
    void CallLibraryFunction(int id);
    // What CallLibraryFunction leaves as the result of a built-in: false when it depends on the call.
    static bool builtinResult(int id, Value& out);
    Value& arg(int i);
    int32_t argInt(int i);
    uint32_t argUnsigned(int i);
    double argDouble(int i);
    uint32_t argString(int i);
    void resultInt(int32_t v);
    void resultLong(int32_t v);
    void resultDouble(double v);
    void resultPointer(uint32_t addr, uint8_t type);
    FILE* resolveHandle(uint32_t handle, bool allowStd = true);
    int findOpenFile(uint32_t handle);
    uint32_t heapAlloc(uint32_t size);
    void heapFree(uint32_t addr);
    std::string formatPrintf(int fmtIndex);
    int scanFormatted(int fmtIndex, const char* input, FILE* file);
    void closeAllFiles();
    uint32_t consoleText(int id, const std::string& text);
    void output(const std::string& line);
};

extern thread_local Interp* current;
const char* const* builtinNames();
int builtinCount();
}
