// Translation of function bodies into statement nodes, and the calls of translated functions.
//
// Each node follows one of the evaluator's statement functions (runBlock, doIf, doWhile, doDo,
// doFor, doReturn ...) step by step: the statement tick where DoStatement would run, the counters
// for break, continue and return, the loop depth, and every move of the current line the
// evaluator's reading would make (LineSet), including the places where a loop jumps back and
// restores the line it saved. Statements and conditions the translator does not cover run
// through the evaluator from their first token, which leaves the reader where the translated
// statement would have left it.
#include "Translated.h"
#include "Logging.h"
#include <algorithm>

namespace qnc
{
namespace
{
// Caps the recursion of both skipEnd and statement. A statement nested deeper bails, and the bail
// travels outwards to the nearest enclosing statement that can still be measured by skipEnd, which
// then runs through the evaluator as one ReferenceStatement.
constexpr int maxStatementNesting = 120;

// Holds a nesting counter one higher for the lifetime of the object. The destructor brings it back
// on each way out of the scope, including the early returns in the loops. It serves loopDepth and
// switchDepth alike, the two counters BreakStatement tests.
struct LoopCount
{
    // A reference to the interpreter's own counter, so the change is visible to statements
    // executed further down.
    int& n;
    explicit LoopCount(int& counter) : n(counter) { ++n; }
    ~LoopCount() { --n; }
};

// A statement that ends by reading the token after it.
struct Leaf : XStmt
{
    // The reader is always one token ahead, so finishing a statement may already move the current
    // line to the next token's. Applied last in exec, after the statement's own effects, so that
    // an error inside the statement is not reported on the following line.
    LineSet after;
};

// Used when the top-level expression has several comma-separated parts. They run left to right for
// their effects; a single part gets SingleExpressionStatement instead.
struct ExpressionStatement final : Leaf
{
    std::vector<XExpr*> parts;
    void exec(Interp& in) override
    {
        in.statementTick();
        for (XExpr* e : parts)
            e->run(in);
        after.apply(in);
    }
};

struct SingleExpressionStatement final : Leaf
{
    XExpr* e = nullptr;
    // Copied from the expression's lv and dbl when the node is built, with address taking
    // precedence. An lvalue has its address worked out but this node does not ask for its
    // contents.
    bool address = false, dbl = false;   // how the value is left unread (XExpr::run)
    void exec(Interp& in) override
    {
        in.statementTick();
        if (address)
            e->a(in);
        else if (dbl)
            e->d(in);
        else
            e->i(in);
        after.apply(in);
    }
};

struct EmptyStatement final : Leaf
{
    void exec(Interp& in) override
    {
        in.statementTick();
        after.apply(in);
    }
};

// Break and continue do not unwind by themselves. They raise a counter in the interpreter, and
// enclosing blocks stop on a nonzero counter until a loop (or, for break, a switch) clears it.
struct BreakStatement final : Leaf
{
    LineSet semicolon;
    bool isContinue = false;
    void exec(Interp& in) override
    {
        in.statementTick();
        // The two keywords have different requirements: continue needs an enclosing loop, while
        // break is also accepted inside a switch. The check comes before the semicolon's line
        // move, so the error is raised while the current line is still the keyword's.
        if (isContinue)
        {
            if (in.loopDepth == 0)
                in.ScriptError(30);
            ++in.continuing;
        }
        else
        {
            if (in.loopDepth == 0 && in.switchDepth == 0)
                in.ScriptError(29);
            ++in.breaking;
        }
        semicolon.apply(in);
        after.apply(in);
    }
};

// Evaluates the result, hands it over in one of two forms, and sets the returning flag that
// blocks, loops and callTranslated test. The form depends on fn->staticReturn, which
// translateRound sets after the whole body has been translated; that is why the node keeps a
// pointer to the function and looks at run time.
struct ReturnStatement final : Leaf
{
    const XFunction* fn = nullptr;
    LineSet first;            // read with the token after `return`
    std::vector<XExpr*> before;
    XExpr* value = nullptr;   // null: `return;`
    Value desc;               // the value as read
    // Zero or more is a value known at translation time. A negative value means in.retFromVar is
    // left as it was found, so whatever evaluating the expression put there stands.
    int8_t fromVar = 0;
    void exec(Interp& in) override
    {
        in.statementTick();
        first.apply(in);
        for (XExpr* e : before)
            e->run(in);
        Payload p;
        // Zeroes the payload first, so that a bare `return;` hands over zero.
        p.d = 0.0;
        if (value != nullptr)
        {
            if (value->readsDouble())
                p.d = value->d(in);
            else
                p.i = value->i(in);
        }
        // With a static return the caller already knows the type from fn->retDesc, so the raw
        // payload in in.ret is enough and no Value has to be built.
        if (fn->staticReturn)
        {
            std::memcpy(&in.ret, &p, sizeof p);
            if (fromVar >= 0)
                in.retFromVar = (uint8_t) fromVar;
        }
        else
        {
            const uint8_t fv = fromVar >= 0 ? (uint8_t) fromVar : in.retFromVar;
            Value& v = in.pushSlot();
            // Copies the whole description, payload field included, so fromVar and the computed
            // payload have to be written after it or they would be overwritten.
            v = desc;
            v.fromVar = fv;
            std::memcpy(&v.v, &p, sizeof p);
        }
        // Set after the value has been evaluated, because a call inside that expression goes
        // through callTranslated, which clears the flag on its way out.
        in.returning = 1;
        after.apply(in);
    }
};

// A statement left to the evaluator: read from its first token and run by DoStatement.
struct ReferenceStatement final : XStmt
{
    // Position of the statement's first token in the token stream. Setting in.tp here and reading
    // one token puts the reader in the state DoStatement starts from.
    uint32_t pos = 0;
    bool blockLevel = false;
    void exec(Interp& in) override
    {
        in.tp = pos;
        in.NextToken();
        in.DoStatement(blockLevel);
    }
};

// A condition: translated, or read by the evaluator (which then stands on the terminator).
struct Condition
{
    XExpr* e = nullptr;
    uint32_t pos = 0;
    uint8_t terminator = ')';
    int error = 16;
    // Both paths must leave the same state behind: the value stack at its old height and the line
    // where the reading stops. The translated path needs no terminator test, since condition() has
    // already checked that token.
    bool eval(Interp& in) const
    {
        if (e != nullptr)
            return e->i(in) != 0;
        in.tp = pos;
        in.NextToken();
        // Expression reports how many values it left. The truth of the top one is taken before the
        // drop, because dropping removes it.
        const int n = in.Expression();
        const bool t = in.truth(in.top());
        in.drop(n);
        if (in.tok != terminator)
            in.ScriptError(error);
        return t;
    }
};

// Expressions whose values are dropped (for-loop parts).
struct Dropped
{
    // Empty when reference is set; dropped() clears what it had collected before it falls back, so
    // parts and evaluator are not both run.
    std::vector<XExpr*> parts;
    uint32_t pos = 0;
    bool reference = false;
    // False for an omitted part, as in `for (;;)`. ForStatement tests it before calling run.
    bool present = false;
    uint8_t terminator = ';';
    int error = 23;   // 0: the evaluator does not look at the terminator
    void run(Interp& in) const
    {
        if (!reference)
        {
            for (XExpr* e : parts)
                e->run(in);
            return;
        }
        in.tp = pos;
        in.NextToken();
        in.drop(in.Expression());
        if (error != 0 && in.tok != terminator)
            in.ScriptError(error);
    }
};

// One local declaration's initial value. Either value is set and the result is stored straight
// into the frame, or value is null and the evaluator reads the initialiser from pos.
struct Initialiser
{
    int32_t symbol = -1;
    uint32_t pos = 0;
    XExpr* value = nullptr;   // null: the evaluator's Initialise
    Store kind = Store::I32;
    // Relative to in.fp and therefore the same for each activation of the function, including
    // recursive ones.
    int32_t offset = 0;       // in the frame
    bool constInit = false;
    void run(Interp& in) const
    {
        if (value == nullptr)
        {
            // A copy, not a reference into the pool, so s stays valid through the Initialise call
            // whatever happens to the pool meanwhile.
            const Symbol s = in.pool[(size_t) symbol];
            in.tp = pos;
            in.NextToken();
            in.Initialise(in.symbolAddress(s), s, constInit);
            return;
        }
        uint8_t* p = in.fp + offset;
        // The width written has to match the variable exactly, or neighbouring locals would be
        // overwritten. The narrow kinds keep the low bits: 300 stored as B8 leaves 44.
        switch (kind)
        {
            case Store::F64:
            {
                const double d = value->d(in);
                std::memcpy(p, &d, 8);
                return;
            }
            case Store::B8:
                *p = (uint8_t) value->i(in);
                return;
            case Store::B16:
            {
                const uint16_t h = (uint16_t) value->i(in);
                std::memcpy(p, &h, 2);
                return;
            }
            default:
            {
                const int32_t x = value->i(in);
                std::memcpy(p, &x, 4);
                return;
            }
        }
    }
};

// Runs the initialisers in order, then the statements until one leaves a return, break or continue
// pending. It does not clear break or continue; those belong to the enclosing loop or switch.
struct BlockStatement final : Leaf
{
    LineSet first;                  // read with the token after '{'
    bool declarations = false;
    std::vector<Initialiser> inits;
    LineSet statementsStart;        // read when the evaluator jumps to the first statement
    std::vector<XStmt*> body;
    // Has the same length as body, so index k is valid for both.
    std::vector<LineSet> skipRest;  // after a break or continue in statement k: the skip to '}'
    void exec(Interp& in) override
    {
        in.statementTick();
        first.apply(in);
        if (declarations)
        {
            for (const Initialiser& i : inits)
                i.run(in);
            statementsStart.apply(in);
        }
        const size_t n = body.size();
        for (size_t k = 0; k < n; ++k)
        {
            body[k]->exec(in);
            // Combines the three counters into a single test, made after each statement.
            if ((in.returning | in.breaking | in.continuing) != 0)
            {
                // A return leaves at once without any line move, because callTranslated puts the
                // caller's line back. Break and continue still cross the rest of the block, so the
                // skip to the closing brace and the token after it both take effect.
                if (in.returning)
                    return;
                skipRest[k].apply(in);
                break;
            }
        }
        after.apply(in);
    }
};

// The line moves are split so that each branch applies just the ones its path through the tokens
// would cross. Skipped branches still move the line, since their tokens are read while being
// skipped.
struct IfStatement final : XStmt
{
    LineSet paren, condFirst, thenFirst, skipThen, elseFirst, skipElse;
    Condition cond;
    XStmt* then = nullptr;
    XStmt* other = nullptr;
    bool hasElse = false;
    void exec(Interp& in) override
    {
        in.statementTick();
        paren.apply(in);
        condFirst.apply(in);
        const bool c = cond.eval(in);
        // Applied whichever way the condition went: the first token of the then-statement is read
        // before the branch is taken or skipped.
        thenFirst.apply(in);
        if (c)
        {
            then->exec(in);
            if (in.returning)
                return;
            // After the then-branch the else-branch is crossed without being run. This happens
            // with a break or continue pending too; a return alone cuts it short.
            if (hasElse)
            {
                elseFirst.apply(in);
                skipElse.apply(in);
            }
            return;
        }
        skipThen.apply(in);
        if (hasElse)
        {
            elseFirst.apply(in);
            other->exec(in);
        }
    }
};

// Keeps the order condition, body, jump back. A break, a false condition and a return each leave
// with a different line state, which is why there are several LineSets for one loop.
struct WhileStatement final : XStmt
{
    LineSet paren, condFirst, bodyFirst, skipBody, next;
    // Moves that follow each other directly, merged.
    LineSet parenCond, bodyNext, bodySkip;
    Condition cond;
    XStmt* body = nullptr;
    // Has to be called once the five single moves are filled in, because exec uses the merged ones
    // for the jump back and for both exits. In each pair the second move is the later one.
    void merge()
    {
        parenCond = LineSet::then(paren, condFirst);
        bodyNext = LineSet::then(bodyFirst, next);
        bodySkip = LineSet::then(bodyFirst, skipBody);
    }
    void exec(Interp& in) override
    {
        in.statementTick();
        paren.apply(in);
        // Saved after '(' has been read and before the condition's first token, which is the point
        // the loop jumps back to.
        const int file = in.curFile, line = in.curLine;
        LoopCount loop(in.loopDepth);
        bool ran = false;
        condFirst.apply(in);
        for (;;)
        {
            if (!cond.eval(in))
            {
                (ran ? bodyNext : bodySkip).apply(in);
                return;
            }
            bodyFirst.apply(in);
            body->exec(in);
            if (in.returning)
                return;
            // The break is used up here, so an enclosing loop or block does not see it. Setting
            // the counter to zero is enough, since blocks stop at the first pending break.
            if (in.breaking)
            {
                in.breaking = 0;
                bodySkip.apply(in);
                return;
            }
            ran = true;
            // A continue has done its work once the body has stopped; left set, it would stop the
            // first block of the next pass after one statement.
            in.continuing = 0;
            // The evaluator goes back to the saved line, then reads '(' and the condition again.
            if (parenCond.any())
                parenCond.apply(in);
            else
            {
                in.curFile = file;
                in.curLine = line;
            }
        }
    }
};

// The body runs before the first test, and the condition's tokens are crossed after each pass,
// whether or not the pass ended in a break.
struct DoStatementNode final : XStmt
{
    LineSet bodyFirst, skipBody, paren, condFirst, semicolon, after;
    Condition cond;
    XStmt* body = nullptr;
    void exec(Interp& in) override
    {
        in.statementTick();
        bodyFirst.apply(in);
        const int file = in.curFile, line = in.curLine;
        LoopCount loop(in.loopDepth);
        for (;;)
        {
            body->exec(in);
            if (in.returning)
                return;
            // Remembered because in.breaking stays set until the condition has been dealt with
            // further down.
            const bool broke = in.breaking > 0;
            if (broke)
            {
                // A broken body is read again from its first token and skipped up to `while`, so
                // the records inside it move the line.
                bodyFirst.apply(in);
                skipBody.apply(in);
            }
            paren.apply(in);
            condFirst.apply(in);
            // Evaluated after a break as well, with the result then ignored. Side effects in the
            // condition therefore happen once more: `do { break; } while (n++ < 3);` raises n by
            // one.
            const bool c = cond.eval(in);
            semicolon.apply(in);
            after.apply(in);
            if (broke)
            {
                in.breaking = 0;
                return;
            }
            if (!c)
                return;
            in.continuing = 0;
            in.curFile = file;
            in.curLine = line;
            bodyFirst.apply(in);
        }
    }
};

// In the token stream the increment stands before the body but runs after it. The moves follow
// that: the first pass crosses the increment unread, later passes run it and then go back to the
// condition.
struct ForStatement final : XStmt
{
    LineSet paren, initFirst, condFirst, incFirst, skipInc, bodyFirst, skipBody, next;
    // Moves that follow each other directly, merged.
    LineSet firstToBody, toBody, bodySkip;
    Dropped init, inc;
    Condition cond;
    bool hasCond = false;
    XStmt* body = nullptr;
    void merge()
    {
        // The first pass skips the increment; later passes jump from the condition to the body.
        firstToBody = LineSet::then(LineSet::then(incFirst, skipInc), bodyFirst);
        toBody = LineSet::then(incFirst, bodyFirst);
        bodySkip = LineSet::then(bodyFirst, skipBody);
    }
    void exec(Interp& in) override
    {
        in.statementTick();
        paren.apply(in);
        initFirst.apply(in);
        if (init.present)
            init.run(in);
        condFirst.apply(in);
        // Taken after the condition's first token has been read, unlike in WhileStatement, so
        // going back means either applying condFirst again or restoring this line.
        const int file = in.curFile, line = in.curLine;
        LoopCount loop(in.loopDepth);
        bool first = true, ran = false;
        for (;;)
        {
            // An omitted condition counts as true, so such a loop ends only through break, return
            // or an error.
            bool c = true;
            if (hasCond)
                c = cond.eval(in);
            (first ? firstToBody : toBody).apply(in);
            first = false;
            // The move to the body has been made by now, so leaving needs only the part beyond the
            // body's first token: the whole body when it never ran, otherwise just the records
            // behind its end.
            if (!c)
            {
                (ran ? next : skipBody).apply(in);
                return;
            }
            body->exec(in);
            if (in.returning)
                return;
            // A break leaves before the increment; a continue falls through to it.
            if (in.breaking)
            {
                in.breaking = 0;
                bodySkip.apply(in);
                return;
            }
            ran = true;
            in.continuing = 0;
            if (inc.present)
            {
                incFirst.apply(in);
                inc.run(in);
            }
            // The evaluator goes back to the saved line, then reads the condition again.
            if (condFirst.any())
                condFirst.apply(in);
            else
            {
                in.curFile = file;
                in.curLine = line;
            }
        }
    }
};

// A case or default label met while the statements of a switch run: a statement of its own.
struct LabelStatement final : Leaf
{
    LineSet through;   // the label's tokens up to its ':'
    void exec(Interp& in) override
    {
        in.statementTick();
        through.apply(in);
        after.apply(in);
    }
};

// Works in two passes over the same items. The first compares labels in source order and crosses
// the statements between them, moving only the line; the second runs everything after the matching
// label, falling through later labels until something is pending.
struct SwitchStatement final : XStmt
{
    struct Item
    {
        // For a label, run holds a LabelStatement, used when execution falls through it; the other
        // label fields serve the scan.
        bool label = false, isDefault = false;
        LineSet first;        // label: read with the value's first token (with ':' for default)
        XExpr* value = nullptr;
        LineSet afterLabel;   // label: read with the token after ':'
        LineSet skip;         // statement: skipped while the labels are scanned
        XStmt* run = nullptr; // what runs once a label matched
    };
    LineSet paren, exprFirst, bodyFirst, inside, bodySkip;
    std::vector<XExpr*> before;
    XExpr* value = nullptr;
    std::vector<Item> items;
    void exec(Interp& in) override
    {
        in.statementTick();
        paren.apply(in);
        exprFirst.apply(in);
        for (XExpr* e : before)
            e->run(in);
        // Evaluated once, before the scan; each case value is compared with this integer.
        const int32_t e = value->i(in);
        bodyFirst.apply(in);
        inside.apply(in);
        {
            // Limited to the inner braces, so the depth is raised while labels are evaluated and
            // statements run, and is back to its old value before the final line move.
            LoopCount sw(in.switchDepth);
            const size_t n = items.size();
            // Stays n when nothing matches, which makes the second loop run zero times.
            size_t from = n;
            for (size_t k = 0; k < n; ++k)
            {
                const Item& it = items[k];
                if (!it.label)
                {
                    it.skip.apply(in);
                    continue;
                }
                it.first.apply(in);
                // A default label matches where it stands, so the scan ends there and labels after
                // it are not compared. Case values are evaluated only as far as the scan gets.
                const bool match = it.isDefault || it.value->i(in) == e;
                it.afterLabel.apply(in);
                if (match)
                {
                    // Execution starts behind the label, so the matched label causes no statement
                    // tick; a later label that is fallen into does.
                    from = k + 1;
                    break;
                }
            }
            for (size_t k = from; k < n; ++k)
            {
                // Tested before each item, so a break in one statement keeps the next from
                // starting.
                if ((in.returning | in.breaking | in.continuing) != 0)
                    break;
                items[k].run->exec(in);
            }
        }
        // Uses up a break meant for this switch. A pending continue is left alone and reaches the
        // enclosing loop.
        in.breaking = 0;
        if (in.returning)
            return;
        bodySkip.apply(in);
    }
};

// Recursive descent over the token bytes of one function. Each statement method takes the position
// p of a real token (not a line record) and sets `end` to the position directly after its last
// token. Anything not covered throws TranslateBail, caught in statement(), so just the smallest
// enclosing statement goes to the evaluator.
class StmtTranslator
{
public:
    StmtTranslator(Interp& interp, TranslatedProgram& program, XFunction& function, std::vector<std::pair<int, Value>>* assumed)
        : in(interp), prog(program), fn(function), ex(interp, program, function.fi)
    {
        // Gives the expression translator the result types this round takes for granted;
        // translateRound's caller checks them afterwards.
        ex.assumed = assumed;
    }

    // The body, or null when it stays with the evaluator.
    XStmt* body(uint32_t bracePos)
    {
        uint32_t end = 0;
        try
        {
            XStmt* s = block(bracePos, end, 0);
            // The end found by translating and the end found by skipping must be the same
            // position. If not, the tokens were understood differently and the evaluator gets the
            // whole body.
            if (end != skipEnd(bracePos, 0))
                return nullptr;
            return s;
        }
        catch (const TranslateBail&)
        {
            return nullptr;
        }
    }

    // The result description of each translated return, in source order; a bare return adds a
    // default Value. translateRound compares them to decide whether the function has one static
    // result type.
    std::vector<Value> returns;
    // Set when some return's description cannot be relied on, either because it sits in a part
    // left to the evaluator or because its fromVar is below -1.
    bool unknownReturn = false;

private:
    Interp& in;
    TranslatedProgram& prog;
    XFunction& fn;
    ExprTranslator ex;

    [[noreturn]] static void bail() { throw TranslateBail {}; }

    uint32_t tokenAt(uint32_t p) const
    {
        // A line record takes 6 bytes: the tag, one byte for the file and four for the line.
        // Several can follow each other, so the loop goes on until something else is found.
        while (p < in.tokenEnd && in.mem[p] == TK_LINE)
            p += 6;
        if (p >= in.tokenEnd)
            bail();
        return p;
    }
    uint32_t after(uint32_t p) const
    {
        // The result may point at a line record; callers use tokenAt on it when they want the next
        // real token and recordsIn for the records between. A size of zero bails, as the scanning
        // loops would otherwise not advance.
        const uint32_t s = in.tokenSize(p);
        if (s == 0)
            bail();
        return p + s;
    }
    // The line the evaluator has once it has read across [from, to).
    LineSet recordsIn(uint32_t from, uint32_t to) const
    {
        LineSet ls;
        for (uint32_t p = from; p < to;)
        {
            if (in.mem[p] == TK_LINE)
            {
                ls.file = in.mem[p + 1];
                ls.line = (int32_t) in.rd32(p + 2);
            }
            const uint32_t s = in.tokenSize(p);
            if (s == 0)
                break;
            p += s;
        }
        return ls;
    }

    // Past the bracket that closes the one at p, counting only that kind (skipParenthesised).
    uint32_t afterParens(uint32_t p) const
    {
        const uint8_t open = in.mem[p], close = open == '(' ? ')' : open == '[' ? ']' : '}';
        // Starts at zero and reaches one on the opening bracket itself, since the scan begins at
        // p. For `(a(b))` it goes 1, 2, 1, 0 and the position after the last ')' is returned.
        int depth = 0;
        for (uint32_t q = p;; q = after(q))
        {
            const uint8_t c = in.mem[q];
            if (c == TK_END)
                bail();
            if (c == open)
                ++depth;
            else if (c == close && --depth == 0)
                return after(q);
        }
    }

    // Where SkipStatement leaves the statement at p: the position after its last token.
    uint32_t skipEnd(uint32_t p, int depth) const
    {
        // skipEnd is the yardstick for translation: statement() accepts a node only if it ends
        // here, and reference() takes its end from here. It reads bytes and changes no interpreter
        // state.
        if (depth > maxStatementNesting)
            bail();
        switch (in.mem[p])
        {
            case KW_DO:
            {
                uint32_t q = tokenAt(skipEnd(tokenAt(after(p)), depth + 1));
                if (in.mem[q] != KW_WHILE)
                    bail();
                q = tokenAt(after(q));
                if (in.mem[q] != '(')
                    bail();
                q = tokenAt(afterParens(q));
                if (in.mem[q] != ';')
                    bail();
                return after(q);
            }
            case KW_CASE:
            case KW_DEFAULT:
                // A label ends at its first ':' and counts as a statement of its own; the
                // statement it labels is not included.
                for (uint32_t q = p;; q = after(q))
                {
                    if (in.mem[q] == TK_END)
                        bail();
                    if (in.mem[q] == ':')
                        return after(q);
                }
            case KW_FOR:
            case KW_SWITCH:
            case KW_WHILE:
            {
                // These three share one shape, a parenthesised group followed by a single
                // statement, so the contents of the parentheses need no distinction.
                const uint32_t q = tokenAt(after(p));
                if (in.mem[q] != '(')
                    bail();
                return skipEnd(tokenAt(afterParens(q)), depth + 1);
            }
            case KW_IF:
            {
                uint32_t q = tokenAt(after(p));
                if (in.mem[q] != '(')
                    bail();
                const uint32_t e = skipEnd(tokenAt(afterParens(q)), depth + 1);
                q = tokenAt(e);
                if (in.mem[q] == KW_ELSE)
                    return skipEnd(tokenAt(after(q)), depth + 1);
                // Returns the end of the then-statement rather than q. The line records between
                // them belong to whatever follows, and including them would lose a line move.
                return e;
            }
            case '{':
                return afterParens(p);
            default:
            {
                // The end of the last token consumed so far. If a '}' turns up before any ';', the
                // statement ends there: for `a = 1 }` the result is the position after the 1, with
                // the brace left unread.
                uint32_t last = p;
                for (uint32_t q = p;;)
                {
                    q = tokenAt(q);
                    const uint8_t c = in.mem[q];
                    if (c == TK_END)
                        bail();
                    if (c == ';')
                        return after(q);
                    if (c == '}')
                        return last;
                    // Bracketed groups are crossed whole, so a ';' or '}' inside them does not end
                    // the statement.
                    if (c == '(' || c == '[' || c == '{')
                        q = afterParens(q);
                    else
                        q = after(q);
                    last = q;
                }
            }
        }
    }

    // The first `term` outside brackets from p (where a well-formed expression ends).
    uint32_t terminatorFrom(uint32_t p, uint8_t term) const
    {
        // Needed when an expression could not be translated: the node still has to know where the
        // evaluator will stop. The terminator is tested before the depth changes, so with ')' as
        // terminator the first unpaired one is the answer, as the last ')' in `f(a) + b)`.
        int depth = 0;
        for (uint32_t q = p;; q = after(q))
        {
            const uint8_t c = in.mem[q];
            if (c == TK_END)
                bail();
            if (depth == 0 && c == term)
                return q;
            if (c == '(' || c == '[')
                ++depth;
            else if (c == ')' || c == ']')
            {
                if (depth == 0)
                    bail();
                --depth;
            }
        }
    }

    bool containsReturn(uint32_t from, uint32_t to) const
    {
        // Looks at each token in the range, however deeply nested, without asking whether that
        // return can be reached.
        for (uint32_t p = from; p < to; p = after(p))
            if (in.mem[p] == KW_RETURN)
                return true;
        return false;
    }

    XStmt* reference(uint32_t p, bool blockLevel, uint32_t& end, int depth)
    {
        // May itself bail when the statement cannot be measured. The bail then reaches the
        // enclosing statement, which tries the same fallback for a larger piece.
        end = skipEnd(p, depth);
        // Also covers descriptions that an abandoned translation of this statement has already
        // added to returns: with the flag set, the function's result is treated as unknown.
        if (containsReturn(p, end))
            unknownReturn = true;
        auto* s = prog.stmt<ReferenceStatement>();
        s->pos = p;
        s->blockLevel = blockLevel;
        return s;
    }

    XStmt* statement(uint32_t p, bool blockLevel, uint32_t& end, int depth)
    {
        // Stands outside the try below, so exceeding the limit fails the enclosing statement and
        // not this one.
        if (depth > maxStatementNesting)
            bail();
        const uint8_t c = in.mem[p];
        switch (c)
        {
            // None of these can begin a statement. The bail is again outside the try, so the
            // caller's statement is given up.
            case '}': case ')': case ']': case TK_END:
                bail();
            // Left to the evaluator without trying. Case labels of a braced switch do not come
            // through here, since switchStatement handles them itself.
            case KW_GOTO: case KW_CASE: case KW_DEFAULT: case KW_ELSE:
                return reference(p, blockLevel, end, depth);
            default:
                break;
        }
        try
        {
            XStmt* s = nullptr;
            switch (c)
            {
                case '{': s = block(p, end, depth); break;
                case ';': s = empty(p, end); break;
                case KW_IF: s = ifStatement(p, end, depth); break;
                case KW_WHILE: s = whileStatement(p, end, depth); break;
                case KW_DO: s = doStatement(p, end, depth); break;
                case KW_FOR: s = forStatement(p, end, depth); break;
                case KW_SWITCH: s = switchStatement(p, end, depth); break;
                case KW_RETURN: s = returnStatement(p, end); break;
                case KW_BREAK: s = breakStatement(p, end, false); break;
                case KW_CONTINUE: s = breakStatement(p, end, true); break;
                default: s = expressionStatement(p, end); break;
            }
            // Guards against a translator that stopped too early or too late. The bail is caught
            // just below, and the statement becomes a reference with the end skipEnd gives.
            if (end != skipEnd(p, depth))
                bail();
            return s;
        }
        catch (const TranslateBail&)
        {
            return reference(p, blockLevel, end, depth);
        }
    }

    // The end position must be final when this is called, because the line move to the following
    // token is worked out on the spot.
    template <class T> T* leaf(uint32_t end)
    {
        T* s = prog.stmt<T>();
        s->after = recordsIn(end, tokenAt(end));
        return s;
    }

    XStmt* empty(uint32_t p, uint32_t& end)
    {
        end = after(p);
        return leaf<EmptyStatement>(end);
    }

    XStmt* expressionStatement(uint32_t p, uint32_t& end)
    {
        // Declarations met among statements go to the evaluator. Those at the head of a block do
        // not get here, since block() starts behind them.
        if (in.isDeclStart(p))
            bail();
        uint32_t t = 0;
        auto parts = ex.expression(p, t);
        if (in.mem[t] != ';')
            bail();
        end = after(t);
        if (parts.size() == 1)
        {
            auto* s = leaf<SingleExpressionStatement>(end);
            s->e = parts[0];
            s->address = parts[0]->lv;
            s->dbl = parts[0]->dbl;
            return s;
        }
        auto* s = leaf<ExpressionStatement>(end);
        s->parts = std::move(parts);
        return s;
    }

    XStmt* breakStatement(uint32_t p, uint32_t& end, bool isContinue)
    {
        const uint32_t q = tokenAt(after(p));
        if (in.mem[q] != ';')
            bail();
        end = after(q);
        auto* s = leaf<BreakStatement>(end);
        s->semicolon = recordsIn(after(p), q);
        s->isContinue = isContinue;
        return s;
    }

    XStmt* returnStatement(uint32_t p, uint32_t& end)
    {
        const Function& f = in.funcs[(size_t) fn.fi];
        // Both parts are needed: `void *` has the same base type but a pointer level of one, and
        // does return a value.
        const bool isVoid = f.ret.type == T_VOID && f.ret.ptr == 0;
        const uint32_t q = tokenAt(after(p));
        std::vector<XExpr*> parts;
        uint32_t t = q;
        if (in.mem[q] != ';')
        {
            // A value in a void function, or a bare return in a function other than main that
            // should give one, is not translated; the evaluator then decides what happens.
            if (isVoid)
                bail();
            parts = ex.expression(q, t);
            if (in.mem[t] != ';')
                bail();
        }
        else if (!f.isMain && !isVoid)
            bail();
        end = after(t);
        auto* s = leaf<ReturnStatement>(end);
        s->fn = &fn;
        s->first = recordsIn(after(p), q);
        if (!parts.empty())
        {
            XExpr* v = parts.back();
            // Type 0xFF marks a result whose type is not known, so there is no description to
            // store or compare.
            if (v->desc.type == 0xFF)
                bail();
            // In `return a, b;` the last part is the result. The others move to before and are run
            // only for their effects.
            parts.pop_back();
            s->before = std::move(parts);
            s->value = v;
            s->desc = v->rvDesc();
            // An lvalue counts as coming from a variable; otherwise the expression's own mark is
            // passed on, which may be negative.
            s->fromVar = v->lv ? 1 : v->fromVar;
            if (s->fromVar < -1)
                unknownReturn = true;
        }
        // Done for a bare return too, where desc is still the default Value. translateRound adds
        // the same default for falling off the end, so the two agree in a void function.
        returns.push_back(s->desc);
        return s;
    }

    Condition condition(uint32_t pos, uint8_t term, int error, uint32_t& termPos)
    {
        Condition c;
        c.terminator = term;
        c.error = error;
        try
        {
            uint32_t t = 0;
            auto parts = ex.expression(pos, t);
            // Exactly one part is accepted, so a condition such as `a, b` goes to the evaluator.
            // The type must be known, because the truth test depends on it.
            if (in.mem[t] != term || parts.size() != 1 || parts[0]->desc.type == 0xFF)
                bail();
            c.e = ex.truth(parts[0]);
            termPos = t;
            return c;
        }
        catch (const TranslateBail&)
        {
            c.e = nullptr;
            c.pos = pos;
            // Can bail as well. That one leaves condition() and makes the whole if, while, do or
            // for a reference statement.
            termPos = terminatorFrom(pos, term);
            return c;
        }
    }

    Dropped dropped(uint32_t pos, uint8_t term, int error, uint32_t& termPos)
    {
        Dropped d;
        d.present = true;
        d.terminator = term;
        d.error = error;
        try
        {
            uint32_t t = 0;
            // Unlike a condition, any number of comma parts will do, and an unknown type does no
            // harm, since the values are thrown away.
            d.parts = ex.expression(pos, t);
            if (in.mem[t] != term)
                bail();
            termPos = t;
            return d;
        }
        catch (const TranslateBail&)
        {
            d.parts.clear();
            d.reference = true;
            d.pos = pos;
            termPos = terminatorFrom(pos, term);
            return d;
        }
    }

    XStmt* block(uint32_t p, uint32_t& end, int depth)
    {
        if (in.mem[p] != '{')
            bail();
        // Four bytes behind the '{' hold a number into in.blocks that starts at one; zero means
        // the block has no such entry.
        const uint32_t info = in.rd32(p + 1);
        auto* s = prog.stmt<BlockStatement>();
        const uint32_t q = tokenAt(after(p));
        s->first = recordsIn(after(p), q);
        uint32_t stmt = q;
        if (info > 0)
        {
            if (info > in.blocks.size())
                bail();
            const BlockInfo& b = in.blocks[info - 1];
            s->declarations = true;
            // The entries give each initialiser's symbol and token position, and their order is
            // kept, since a later initialiser may use an earlier variable.
            for (const auto& init : b.inits)
                s->inits.push_back(initialiser(init.first, (uint32_t) init.second));
            // Translation goes on at the recorded start of the statements, so the declarations'
            // own tokens are not translated as statements.
            stmt = tokenAt((uint32_t) b.stmtStart);
            s->statementsStart = recordsIn((uint32_t) b.stmtStart, stmt);
        }
        // Gets one entry more than body, the last being the closing brace. That makes starts[k +
        // 1] valid for each statement when the skips are worked out.
        std::vector<uint32_t> starts;
        for (;;)
        {
            const uint8_t c = in.mem[stmt];
            if (c == '}')
                break;
            if (c == TK_END)
                bail();
            // Statements directly in a block pass blockLevel true; the bodies of if, loops and
            // switch pass false.
            uint32_t e = 0;
            starts.push_back(stmt);
            s->body.push_back(statement(stmt, true, e, depth + 1));
            stmt = tokenAt(e);
        }
        starts.push_back(stmt);
        // After a break or continue in statement k the evaluator stands on the token after it
        // and skips on, token by token, to the block's '}'.
        for (size_t k = 0; k < s->body.size(); ++k)
            s->skipRest.push_back(starts[k + 1] == stmt ? LineSet() : recordsIn(after(starts[k + 1]), stmt));
        end = after(stmt);
        s->after = recordsIn(end, tokenAt(end));
        return s;
    }

    Initialiser initialiser(int32_t sym, uint32_t pos)
    {
        Initialiser i;
        i.symbol = sym;
        i.pos = pos;
        const Symbol& s = in.pool[(size_t) sym];
        // Asked before anything else because the answer is handed to Initialise when the evaluator
        // does the work.
        i.constInit = in.localInitIsConstant(s, pos);
        // Direct stores are limited to non-static symbols of scope 1 holding a scalar or a
        // pointer, with an initialiser that is not constant. The others return with value still
        // null, which selects the evaluator.
        if (i.constInit || s.scope != 1 || s.isStatic || (s.t.ptr == 0 && (s.t.type == T_STRUCT || s.t.type == T_UNION)))
            return i;
        try
        {
            uint32_t t = 0;
            // Reads one assignment expression and no comma operator, because in `int a = f(), b =
            // g();` the comma separates declarators.
            XExpr* e = ex.assignment(pos, t);
            if (in.mem[t] != ',' && in.mem[t] != ';')
                bail();
            Store kind;
            XExpr* v = ex.converted(e, s.t, kind, true);
            i.value = v;
            i.kind = kind;
            // Parameters come first in the frame and locals behind them. With 8 bytes of
            // parameters, a local at offset 4 lies at in.fp + 12.
            i.offset = in.funcs[(size_t) fn.fi].paramTotal + s.offset;
        }
        catch (const TranslateBail&)
        {
            i.value = nullptr;
        }
        return i;
    }

    // The "( condition )" after the keyword at p, into the node's paren, condFirst and cond; the
    // closing parenthesis is returned.
    template <class Node> uint32_t parenthesisedCondition(Node* s, uint32_t p)
    {
        // Takes the keyword's position, which is why doStatement passes that of its trailing
        // `while`. The token after ')' is left to the caller, since it differs from one statement
        // to another.
        const uint32_t open = tokenAt(after(p));
        if (in.mem[open] != '(')
            bail();
        s->paren = recordsIn(after(p), open);
        const uint32_t c1 = tokenAt(after(open));
        s->condFirst = recordsIn(after(open), c1);
        uint32_t close = 0;
        s->cond = condition(c1, ')', 16, close);
        return close;
    }

    XStmt* ifStatement(uint32_t p, uint32_t& end, int depth)
    {
        auto* s = prog.stmt<IfStatement>();
        const uint32_t close = parenthesisedCondition(s, p);
        const uint32_t s1 = tokenAt(after(close));
        s->thenFirst = recordsIn(after(close), s1);
        uint32_t e1 = 0;
        s->then = statement(s1, false, e1, depth + 1);
        const uint32_t n1 = tokenAt(e1);
        // Starts after the branch's first token, because thenFirst has already accounted for the
        // records before it.
        s->skipThen = recordsIn(after(s1), n1);
        // Kept at the branch's own end unless an else follows, which matches what skipEnd returns
        // for an if without else.
        end = e1;
        if (in.mem[n1] == KW_ELSE)
        {
            s->hasElse = true;
            const uint32_t s2 = tokenAt(after(n1));
            s->elseFirst = recordsIn(after(n1), s2);
            uint32_t e2 = 0;
            s->other = statement(s2, false, e2, depth + 1);
            s->skipElse = recordsIn(after(s2), tokenAt(e2));
            end = e2;
        }
        return s;
    }

    XStmt* whileStatement(uint32_t p, uint32_t& end, int depth)
    {
        auto* s = prog.stmt<WhileStatement>();
        const uint32_t close = parenthesisedCondition(s, p);
        const uint32_t b = tokenAt(after(close));
        s->bodyFirst = recordsIn(after(close), b);
        uint32_t e = 0;
        s->body = statement(b, false, e, depth + 1);
        const uint32_t n = tokenAt(e);
        // next and skipBody stop at the same token but start at different places: behind the body,
        // and behind its first token. WhileStatement picks between them by whether the body ran.
        s->next = recordsIn(e, n);
        s->skipBody = recordsIn(after(b), n);
        s->merge();
        end = e;
        return s;
    }

    XStmt* doStatement(uint32_t p, uint32_t& end, int depth)
    {
        auto* s = prog.stmt<DoStatementNode>();
        const uint32_t b = tokenAt(after(p));
        s->bodyFirst = recordsIn(after(p), b);
        uint32_t e = 0;
        s->body = statement(b, false, e, depth + 1);
        // The body's end comes from its own translation, so the trailing `while` is found even if
        // the body is itself a loop.
        const uint32_t w = tokenAt(e);
        if (in.mem[w] != KW_WHILE)
            bail();
        s->skipBody = recordsIn(after(b), w);
        const uint32_t close = parenthesisedCondition(s, w);
        const uint32_t semi = tokenAt(after(close));
        if (in.mem[semi] != ';')
            bail();
        s->semicolon = recordsIn(after(close), semi);
        end = after(semi);
        s->after = recordsIn(end, tokenAt(end));
        return s;
    }

    XStmt* switchStatement(uint32_t p, uint32_t& end, int depth)
    {
        auto* s = prog.stmt<SwitchStatement>();
        const uint32_t open = tokenAt(after(p));
        if (in.mem[open] != '(')
            bail();
        s->paren = recordsIn(after(p), open);
        const uint32_t e1 = tokenAt(after(open));
        s->exprFirst = recordsIn(after(open), e1);
        uint32_t close = 0;
        auto parts = ex.expression(e1, close);
        // The last comma part is the value compared with the labels, so its type has to be known
        // before asInt can convert it.
        if (in.mem[close] != ')' || parts.back()->desc.type == 0xFF)
            bail();
        s->value = ex.asInt(parts.back());
        parts.pop_back();
        s->before = std::move(parts);
        const uint32_t body = tokenAt(after(close));
        if (in.mem[body] != '{')
            bail();   // a switch without braces runs one statement; left to the evaluator
        s->bodyFirst = recordsIn(after(close), body);
        uint32_t q = tokenAt(after(body));
        s->inside = recordsIn(after(body), q);
        for (;;)
        {
            const uint8_t c = in.mem[q];
            if (c == '}')
                break;
            if (c == TK_END)
                bail();
            SwitchStatement::Item it;
            uint32_t next = 0;
            if (c == KW_CASE || c == KW_DEFAULT)
            {
                it.label = true;
                it.isDefault = c == KW_DEFAULT;
                uint32_t colon = 0;
                if (it.isDefault)
                {
                    colon = tokenAt(after(q));
                    if (in.mem[colon] != ':')
                        bail();
                    it.first = recordsIn(after(q), colon);
                }
                else
                {
                    const uint32_t k = tokenAt(after(q));
                    it.first = recordsIn(after(q), k);
                    // Reads a conditional expression, so a ':' belonging to `?:` is taken as part
                    // of the value and the label's own ':' ends it.
                    XExpr* v = ex.conditional(k, colon);
                    if (in.mem[colon] != ':' || v->desc.type == 0xFF)
                        bail();
                    it.value = ex.asInt(v);
                }
                next = tokenAt(after(colon));
                it.afterLabel = recordsIn(after(colon), next);
                // A second view of the same label. The scan uses first and afterLabel, while this
                // node covers the moves made when execution falls into the label from above.
                auto* label = leaf<LabelStatement>(after(colon));
                label->through = recordsIn(after(q), colon);
                it.run = label;
            }
            else
            {
                uint32_t e = 0;
                it.run = statement(q, false, e, depth + 1);
                next = tokenAt(e);
                // Begins after the statement's first token, which was already read when the scan
                // arrived at it; otherwise a record would be applied twice.
                it.skip = recordsIn(after(q), next);
            }
            s->items.push_back(it);
            q = next;
        }
        end = after(q);
        // Afterwards the evaluator reads the body again from its start and skips it.
        s->bodySkip = recordsIn(after(close), tokenAt(end));
        return s;
    }

    XStmt* forStatement(uint32_t p, uint32_t& end, int depth)
    {
        auto* s = prog.stmt<ForStatement>();
        const uint32_t open = tokenAt(after(p));
        if (in.mem[open] != '(')
            bail();
        s->paren = recordsIn(after(p), open);
        const uint32_t i1 = tokenAt(after(open));
        s->initFirst = recordsIn(after(open), i1);
        // Stays on the first token when the initial part is empty, since that token is then the
        // ';' itself. semi2 works the same way for the condition.
        uint32_t semi1 = i1;
        if (in.mem[i1] != ';')
            s->init = dropped(i1, ';', 23, semi1);
        const uint32_t c1 = tokenAt(after(semi1));
        s->condFirst = recordsIn(after(semi1), c1);
        uint32_t semi2 = c1;
        if (in.mem[c1] != ';')
        {
            s->hasCond = true;
            s->cond = condition(c1, ';', 23, semi2);
        }
        const uint32_t n1 = tokenAt(after(semi2));
        s->incFirst = recordsIn(after(semi2), n1);
        // The first pass skips the increment to its ')' counting parentheses only.
        uint32_t close = n1;
        {
            // For `i = f(i))` the count goes to 1 at the inner '(' and back to 0, so the second
            // ')' is the one that closes the for header.
            int d = 0;
            for (uint32_t q = n1;; q = after(q))
            {
                const uint8_t c = in.mem[q];
                if (c == TK_END)
                    bail();
                if (c == ')' && d == 0)
                {
                    close = q;
                    break;
                }
                if (c == '(')
                    ++d;
                else if (c == ')')
                    --d;
            }
        }
        s->skipInc = close == n1 ? LineSet() : recordsIn(after(n1), close);
        if (in.mem[n1] != ')')
        {
            uint32_t t = 0;
            s->inc = dropped(n1, ')', 0, t);
            // The translated increment must end at the ')' found by the scan, because bodyFirst
            // starts from there. If the two differ, the increment is run by the evaluator from n1.
            if (!s->inc.reference && t != close)
            {
                s->inc.parts.clear();
                s->inc.reference = true;
                s->inc.pos = n1;
            }
        }
        const uint32_t b = tokenAt(after(close));
        s->bodyFirst = recordsIn(after(close), b);
        uint32_t e = 0;
        s->body = statement(b, false, e, depth + 1);
        const uint32_t n = tokenAt(e);
        s->next = recordsIn(e, n);
        s->skipBody = recordsIn(after(b), n);
        s->merge();
        end = e;
        return s;
    }
};
}

// ---- calls ----
// callInvoke's steps for a script function, in its order.
void callTranslated(Interp& in, const XFunction& fn, const Payload* args, int nargs)
{
    // The caller's line is kept in locals and put back at the very end, so the line moves made by
    // the callee do not show in the caller.
    const int callerFile = in.curFile, callerLine = in.curLine;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // Script calls nest on the host's stack. Measuring the distance from stackOrigin turns runaway
    // recursion into script error 15; a null origin switches the check off. Nothing has been
    // changed yet at this point.
    if (in.stackOrigin != nullptr && (size_t) (in.stackOrigin - here) > in.opts.hostStackBudget)
        in.ScriptError(15);
    // Rounds the frame start up to a multiple of four: a top of 13 gives 16, and 16 stays 16.
    const uint32_t base = (in.dataTop + 3u) & ~3u;
    // Added up in 64 bits, so a large frame cannot wrap around and pass the limit test below.
    const uint64_t frameEnd = (uint64_t) base + (uint64_t) fn.paramTotal + (uint64_t) fn.localSize;
    if (frameEnd > (uint64_t) dataBase + in.dataSize)
    {
        in.diag("QINTERP: data space exhausted calling %s\n", in.funcs[(size_t) fn.fi].name.c_str());
        in.ScriptError(57);
    }
    uint8_t* frame = in.mem + base;
    // The smaller of the two counts keeps both arrays within bounds. Arguments beyond the declared
    // parameters are not copied.
    const size_t copy = std::min((size_t) nargs, fn.params.size());
    for (size_t k = 0; k < copy; ++k)
    {
        uint8_t* slot = frame + fn.paramOffsets[k];
        // Each slot is written at its parameter's own width, as with local initialisers, and
        // memcpy makes no demand on the slot's alignment.
        switch (fn.params[k])
        {
            case Store::F64: std::memcpy(slot, &args[k].d, 8); break;
            case Store::B8: *slot = (uint8_t) args[k].i; break;
            case Store::B16:
            {
                const uint16_t h = (uint16_t) args[k].i;
                std::memcpy(slot, &h, 2);
                break;
            }
            default: std::memcpy(slot, &args[k].i, 4); break;
        }
    }
    // Undoes the frame when the function is left, also if an exception passes through, so an error
    // deep in a script does not leave the caller with the callee's frame.
    struct CallFrame
    {
        Interp& in;
        uint32_t savedTop, savedBase;
        uint8_t* savedFp;
        int savedFunc;
        ~CallFrame()
        {
            in.frames.pop_back();
            in.dataTop = savedTop;
            in.curFunc = savedFunc;
            in.frameBase = savedBase;
            in.fp = savedFp;
        }
    };
    // Pushed before the guard exists, because the guard's destructor pops one entry. The guard in
    // turn must be built before the assignments below, since it records the values they replace.
    in.frames.push_back({ fn.fi, base, fn.paramTotal, 0 });
    CallFrame guard { in, in.dataTop, in.frameBase, in.fp, in.curFunc };
    in.dataTop = (uint32_t) frameEnd;
    in.curFunc = fn.fi;
    in.frameBase = base;
    in.fp = frame;
    in.returning = 0;
    // Height of the value stack on entry. Restoring it later drops whatever the body left there,
    // including the Value that a non-static return pushed; such a call is translated only where
    // its value is not used.
    const int height = in.sp;
    in.curFile = fn.file;
    in.curLine = fn.line;
    if (fn.referenceBody)
        in.runFunctionBody(fn.fi, &fn);
    else
    {
        fn.brace.apply(in);
        fn.body->exec(in);
    }
    if (!in.returning)
    {
        // Reaching the end without a return is an error for a function that should give a value;
        // void functions and main get a zero result instead.
        if (!fn.isMain && !fn.isVoid)
            in.ScriptError(45);
        in.ret.d = 0.0;
        in.ret.i = 0;
        in.retFromVar = 0;
    }
    in.sp = height;
    // All three flags are cleared, since a set one would make the caller's blocks stop after the
    // statement containing the call.
    in.returning = 0;
    in.breaking = 0;
    in.continuing = 0;
    in.curFile = callerFile;
    in.curLine = callerLine;
}

// Puts the static description and the raw payload back together. in.ret is shared by all calls, so
// this has to happen before another call stores its own result there.
Value translatedResult(Interp& in, const XFunction& fn)
{
    Value v = fn.retDesc;
    v.lvalue = 0;
    v.fromVar = in.retFromVar;
    std::memcpy(&v.v, &in.ret, sizeof v.v);
    return v;
}

const XFunction* Interp::translatedFunction(int fi) const
{
    // Null is an ordinary answer: there is no translated program, the number is out of range, or
    // the entry is empty because the function has no body. Callers can take it as a sign to use
    // the evaluator.
    if (program == nullptr || fi < 0 || fi >= (int) program->functions.size())
        return nullptr;
    return program->functions[(size_t) fi].get();
}

void Interp::runFunctionBody(int fi, const XFunction* code)
{
    // The evaluator path starts at bodyPos, which may point at line records, so reading the first
    // token makes the moves that code->brace makes on the translated path.
    if (code == nullptr || code->referenceBody)
    {
        tp = (uint32_t) funcs[(size_t) fi].bodyPos;
        NextToken();
        DoStatement(false);
        return;
    }
    code->brace.apply(*this);
    code->body->exec(*this);
}

// ---- the program ----
namespace
{
// goto and setjmp/longjmp carry control between statements by token positions and statement
// records; scripts that use them stay with the evaluator as a whole.
bool usesJumps(Interp& in)
{
    // Tells function bodies from file scope by counting braces, and `previous` holds the last
    // token that was not a line record.
    int depth = 0;
    uint8_t previous = 0;
    for (uint32_t p = tokenBase; p < in.tokenEnd;)
    {
        const uint8_t c = in.mem[p];
        if (c == TK_END)
            break;
        if (c == KW_GOTO)
            return true;
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == TK_FUNC || c == TK_FUNCDEF)
        {
            const uint32_t f = in.rd32(p + 1);
            if (f < in.funcs.size())
            {
                const Function& fn = in.funcs[f];
                // Only built-ins count, which is what a negative bodyPos ensures. A mention inside
                // braces or right after '=' is a use; a plain prototype at file scope is neither
                // and does not keep the script from being translated.
                if (fn.bodyPos < 0 && (fn.builtinId == 34 || fn.builtinId == 35) && (depth > 0 || previous == '='))
                    return true;
            }
        }
        if (c != TK_LINE)
            previous = c;
        const uint32_t s = in.tokenSize(p);
        if (s == 0)
            break;
        p += s;
    }
    return false;
}

Value naturalResult(Interp& in, const Function& f)
{
    if (f.ret.type == T_VOID && f.ret.ptr == 0)
        return Value();
    Value v = in.valueOfType(f.ret);
    // Array extents are cleared so that they play no part when this description is compared with
    // those of the actual returns.
    v.ndims = 0;
    for (int& d : v.dims)
        d = 0;
    return v;
}

struct Round
{
    std::unique_ptr<TranslatedProgram> program;
    std::vector<std::pair<int, Value>> actual;   // by function: its result (type 0xFF: none static)
};

// Translates every function body once under the given assumptions and reports what each function
// really returns. It does not judge whether they agree; translateProgram does, and may throw the
// result away.
Round translateRound(Interp& in, std::vector<std::pair<int, Value>>& assumed)
{
    Round r;
    r.program = std::make_unique<TranslatedProgram>();
    auto& prog = *r.program;
    prog.functions.resize(in.funcs.size());
    for (size_t fi = 0; fi < in.funcs.size(); ++fi)
    {
        const Function& f = in.funcs[fi];
        // Leaves a null entry, so indices into prog.functions stay equal to function numbers.
        if (f.bodyPos < 0)
            continue;
        auto fn = std::make_unique<XFunction>();
        fn->fi = (int) fi;
        fn->isMain = f.isMain;
        fn->isVoid = f.ret.type == T_VOID && f.ret.ptr == 0;
        for (int32_t p : f.params)
        {
            fn->params.push_back(storeKind(in.pool[(size_t) p].t));
            fn->paramOffsets.push_back(in.pool[(size_t) p].offset);
        }
        fn->paramTotal = f.paramTotal;
        fn->localSize = f.localSize;
        fn->file = f.file;
        fn->line = f.line;
        prog.functions[fi] = std::move(fn);
    }
    // A second loop, so that the records of all functions exist while any body is translated,
    // including those called before they are defined and those that call themselves.
    for (size_t fi = 0; fi < in.funcs.size(); ++fi)
    {
        XFunction* fn = prog.functions[fi].get();
        if (fn == nullptr)
            continue;
        const Function& f = in.funcs[fi];
        in.curFunc = (int) fi;
        StmtTranslator st(in, prog, *fn, &assumed);
        const uint32_t brace = [&] {
            uint32_t p = (uint32_t) f.bodyPos;
            while (in.mem[p] == TK_LINE)
                p += 6;
            return p;
        }();
        fn->body = st.body(brace);
        LineSet braceLines;
        // Walks the records in steps of 6 bytes and keeps the last one, the line on which the
        // brace itself stands.
        for (uint32_t p = (uint32_t) f.bodyPos; p < brace; p += 6)
        {
            braceLines.file = in.mem[p + 1];
            braceLines.line = (int32_t) in.rd32(p + 2);
        }
        fn->brace = braceLines;
        bool known = true;
        if (fn->body == nullptr)
        {
            fn->referenceBody = true;
            // Without a return the result is what falling off the end gives.
            for (uint32_t p = brace; p < in.tokenEnd && in.mem[p] != TK_END; p += in.tokenSize(p))
                if (in.mem[p] == KW_RETURN)
                {
                    known = false;
                    break;
                }
            // A translation given up half way may have recorded some returns already; they must
            // not be taken for the function's result.
            st.returns.clear();
        }
        else if (st.unknownReturn)
            known = false;
        std::vector<Value> results = st.returns;
        // Falling off the end is one more way to return, so its default Value takes part in the
        // comparison with the explicit returns.
        if (fn->isVoid || fn->isMain)
            results.push_back(Value());
        Value result;
        if (known && !results.empty())
        {
            result = results[0];
            for (const Value& v : results)
                if (!sameDescription(v, result))
                    known = false;
        }
        if (!known)
            result.type = 0xFF;
        // Clears the value and keeps the type information, so the entry is a pure description.
        result.v.d = 0.0;
        result.lvalue = 0;
        r.actual.push_back({ (int) fi, result });
        // Needs at least one return and agreement between all of them. ReturnStatement reads this
        // flag at run time to choose how the result is handed over.
        fn->staticReturn = known && !results.empty();
        fn->retDesc = result;
        if (!known)
            fn->retDesc = Value();
    }
    return r;
}
}

void Interp::translateProgram()
{
    // Leaves before anything is touched. Without a program, translatedFunction gives null for each
    // function.
    if (useReference || usesJumps(*this))
        return;
    // Everything the translation touches of the run's state is put back afterwards.
    const uint32_t savedTp = tp, savedTokPos = tokPos, savedTokStart = tokStart;
    const uint8_t savedTok = tok, savedPrev = prevTok;
    const int32_t savedTokI = tokI, savedTokSym = tokSym;
    const double savedTokD = tokD;
    const int savedFile = curFile, savedLine = curLine, savedSp = sp, savedFunc = curFunc, savedError = ErrorCode;
    const int savedConst = constMode;
    translating = true;
    constMode = 0;
    // Results of functions not translated yet are assumed from their declared type first, then
    // from the previous round, until they agree.
    std::vector<std::pair<int, Value>> assumed;
    for (size_t fi = 0; fi < funcs.size(); ++fi)
        if (funcs[fi].bodyPos >= 0)
            assumed.push_back({ (int) fi, naturalResult(*this, funcs[fi]) });
    // A call whose result is taken as unknown is translated only where its value is dropped,
    // which holds whatever the function turns out to return; a result taken as known must be
    // what the function's returns give. From the third round on, results that disagree are taken
    // as unknown, so the rounds end.
    Round round;
    constexpr int maxRounds = 12;
    for (int pass = 0; pass < maxRounds; ++pass)
    {
        // translateRound takes its list by non-const reference. The copy keeps `assumed` as it was
        // when the round began, which is what the results are compared with.
        auto working = assumed;
        round = translateRound(*this, working);
        bool agree = true;
        for (const auto& a : round.actual)
            for (auto& s : assumed)
                if (s.first == a.first && s.second.type != 0xFF
                    && !(a.second.type != 0xFF && sameDescription(s.second, a.second)))
                {
                    agree = false;
                    // In the first two rounds the observed result replaces the assumption and may
                    // settle. If a function was assumed to give int but its returns give double,
                    // the next round translates its callers with double.
                    s.second = pass >= 2 ? Value() : a.second;
                    if (pass >= 2)
                        s.second.type = 0xFF;
                }
        // This round's code was built on assumptions that its own results confirm, so it can be
        // kept as it is.
        if (agree)
            break;
        // Without agreement in the last round the code rests on a wrong assumption somewhere, so
        // it is dropped and the whole script runs in the evaluator.
        if (pass == maxRounds - 1)
            round.program.reset();
    }
    program = std::move(round.program);
    translating = false;
    tp = savedTp;
    tokPos = savedTokPos;
    tokStart = savedTokStart;
    tok = savedTok;
    prevTok = savedPrev;
    tokI = savedTokI;
    tokSym = savedTokSym;
    tokD = savedTokD;
    curFile = savedFile;
    curLine = savedLine;
    sp = savedSp;
    curFunc = savedFunc;
    ErrorCode = savedError;
    constMode = savedConst;
}
}
