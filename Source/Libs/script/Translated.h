#pragma once
// The translated form of a run's functions: a tree of pre-bound nodes per function body,
// built once after linking (Translate*.cpp).
//
// The token-walking evaluator (Statements.cpp, Expressions.cpp) stays the reference: every node
// does what the evaluator would do at that point of the token stream, in the same order, with
// the same value descriptions, address checks, errors, statement counts and current line. What
// the translator cannot mirror exactly it leaves to the evaluator: a statement it does not
// cover runs through DoStatement from its first token, a condition through Expression, so the
// two forms meet at token positions.
//
// The current line: the evaluator moves it whenever it reads past a line record. The nodes
// apply the same moves at the same points (LineSet), including the jumps back of loops; an
// expression is translated only when no line record lies inside it, so nothing moves the line
// while it is evaluated.
#include "Interp.h"
#include <memory>
#include <vector>

namespace qnc
{
// A line record the evaluator reads at some point (file < 0: none, the line stays).
struct LineSet
{
    int32_t file = -1;
    int32_t line = 0;
    bool any() const { return file >= 0; }
    // `b` read right after `a`, with nothing in between that looks at the line.
    static LineSet then(const LineSet& a, const LineSet& b) { return b.any() ? b : a; }
    void apply(Interp& in) const
    {
        if (file >= 0)
        {
            in.curFile = file;
            in.curLine = line;
        }
    }
};

// How an lvalue is read (loadLvalue's cases).
enum class Load : uint8_t { I32, S8, U8, S16, U16, F64, Addr };

// One expression node. `desc` is the value the evaluator would leave on its stack (lvalue flag
// included), without the payload. An lvalue node yields its address; reading it (i/d) is what
// rvalue() does, and happens when the evaluator would do it.
struct XExpr
{
    Value desc;
    bool lv = false;
    bool dbl = false;         // the value, once read, is a double
    Load load = Load::I32;    // lvalues: how they are read
    bool checked = true;      // lvalues: reading checks the address (variables never fail)
    bool effects = true;      // may write, call or do I/O
    bool fails = true;        // may stop with an error before its final read
    int8_t fromVar = 0;       // of the value once read: 0, 1, or -1 for the last call's result
    // Facts the node builders use to pick direct accesses.
    int32_t varOffset = -1;   // a variable: offset from the frame base, or from the data area
    bool varGlobal = false;   //   ... for globals and statics
    int32_t frameWord = -1;   // a 4-byte variable of the frame: its offset
    uint8_t* globalWord = nullptr;   // a 4-byte global or static: its bytes
    bool isConst = false;     // a constant with its int payload in desc.v.i

    bool readsDouble() const { return lv ? load == Load::F64 : dbl; }

    virtual ~XExpr() = default;
    virtual int32_t i(Interp& in);
    virtual double d(Interp& in);
    virtual uint32_t a(Interp& in);
    virtual void run(Interp& in);   // for effect only: an lvalue is not read
    int32_t loadI(Interp& in, uint32_t addr) const;
    double loadD(Interp& in, uint32_t addr) const;
    Value rvDesc() const;            // what rvalue() makes of desc
};

struct XStmt
{
    virtual ~XStmt() = default;
    virtual void exec(Interp& in) = 0;
};

union Payload
{
    int32_t i;
    uint32_t u;
    double d;
};

// How a parameter slot is written (storeTyped's cases).
enum class Store : uint8_t { I32, B8, B16, F64 };

struct XFunction
{
    int fi = -1;
    XStmt* body = nullptr;
    bool referenceBody = false;   // the body runs through the evaluator
    LineSet brace;                // line records read with the body's '{'
    // Every way out of the function leaves a value of this description (payload in Interp::ret,
    // fromVar in Interp::retFromVar). Otherwise the returns leave full values on the stack as
    // the evaluator's do, and translated callers leave such calls to the evaluator.
    bool staticReturn = false;
    Value retDesc;
    std::vector<Store> params;    // by parameter
    std::vector<int32_t> paramOffsets;
    bool isVoid = false, isMain = false;
    // Copied from the function entry for the call.
    int32_t paramTotal = 0, localSize = 0, file = 0, line = 0;
};

struct TranslatedProgram
{
    std::vector<std::unique_ptr<XExpr>> exprs;
    std::vector<std::unique_ptr<XStmt>> stmts;
    std::vector<std::unique_ptr<XFunction>> functions;   // by function index; null for built-ins
    template <class T, class... A> T* expr(A&&... args)
    {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        exprs.push_back(std::move(p));
        return raw;
    }
    template <class T, class... A> T* stmt(A&&... args)
    {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        stmts.push_back(std::move(p));
        return raw;
    }
};

// Calls of translated functions from translated code (TranslateStatements.cpp).
void callTranslated(Interp& in, const XFunction& fn, const Payload* args, int nargs);

// Builds the value a translated function's result stands for (its description and payload).
Value translatedResult(Interp& in, const XFunction& fn);

// Expression translation (TranslateExpressions.cpp).
class ExprTranslator
{
public:
    ExprTranslator(Interp& interp, TranslatedProgram& program, int function) : in(interp), prog(program), fi(function) {}
    // Translates the comma expression whose first token is at `pos`; `end` receives the position
    // of the token that ends it. Throws TranslateBail.
    std::vector<XExpr*> expression(uint32_t pos, uint32_t& end);
    // One assignment expression (an initializer).
    XExpr* assignment(uint32_t pos, uint32_t& end);
    // One conditional expression (a case label).
    XExpr* conditional(uint32_t pos, uint32_t& end);
    // The value of `e` converted for a parameter or variable of type t (storeTyped's rules).
    XExpr* converted(XExpr* e, const TypeInfo& t, Store& kind, bool initialiser);
    XExpr* truth(XExpr* e);
    XExpr* asInt(XExpr* e);
    // Functions whose result description was assumed before they were translated.
    std::vector<std::pair<int, Value>>* assumed = nullptr;

    Interp& in;
    TranslatedProgram& prog;
    int fi;
};

bool sameDescription(const Value& a, const Value& b);
Store storeKind(const TypeInfo& t);
}
