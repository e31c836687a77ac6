// Pre-decoded expressions.
//
// Reading an expression from the token stream costs far more than computing it: every operand
// walks the whole descent chain (Assignment, Conditional, Binary, Unary, Postfix, Primary) and
// every token is decoded again each time a loop comes round. So the second time an expression
// at a given token position is evaluated, it is translated once into a flat list of operations
// in evaluation order (postfix form); later evaluations run that list instead.
//
// The list calls the very functions the token-reading evaluator calls (pushSymbol, binaryOp,
// assignApply, incdec, subscriptApply, callInvoke ...), in the same order, so values, type
// rules, address checks and errors are the same. Only what a reader of the tokens would do is
// skipped. The translator mirrors the grammar of the evaluator exactly and gives up (the
// position is then always read from tokens) on anything it does not cover:
//   - line records inside the expression (the current line must move exactly as it would),
//   - names not yet resolved to symbols, casts, sizeof, member access,
//   - &&, || and ?: (their skipped sides), comma expressions,
//   - anything the evaluator would report as a syntax error.
// It is never used while linking or in constant-expression mode.
//
// Only resolved names ('D' tokens) are translated; the evaluator rewrites 'Y' tokens into 'D'
// on their first evaluation, which is why translation waits for the second one.
#include "Interp.h"

namespace qnc
{
namespace
{
constexpr int maxTranslateDepth = 200;   // nesting the translator follows before giving up
constexpr int maxPendingCalls = 16;      // calls open at once inside one expression

// One token as the evaluator's NextToken would read it, without touching the run's state.
struct TokenAt
{
    uint8_t code = TK_END;
    uint32_t pos = 0;    // address of the token
    uint32_t next = 0;   // address after it
    int32_t i = 0;       // 4-byte or 1-byte operand
};

class Translator
{
public:
    Translator(Interp& interp, CompiledExpr& output) : in(interp), out(output) {}

    bool translate(uint32_t pos)
    {
        if (!read(pos))
            return false;
        // Expression(): a leading comma is an error; a comma after the first value would make a
        // comma expression, which is left to the evaluator.
        if (cur.code == ',' || !assignment() || cur.code == ',')
            return false;
        out.endPos = cur.pos;
        out.lastCode = lastCode;
        return true;
    }

private:
    Interp& in;
    CompiledExpr& out;
    TokenAt cur;
    uint8_t lastCode = 0;
    int depth = 0;
    int openCalls = 0;

    bool read(uint32_t p)
    {
        if (p < tokenBase || p >= in.tokenEnd)
            return false;
        const uint8_t c = in.mem[p];
        cur.code = c;
        cur.pos = p;
        switch (c)
        {
            case TK_LINE:
                return false;
            case TK_FUNCDEF: case TK_FUNC: case TK_INT: case TK_LONG: case '{':
                cur.i = (int32_t) in.rd32(p + 1);
                cur.next = p + 5;
                break;
            case TK_NAME: case TK_MEMBER: case TK_LABEL: case TK_SYM:
                cur.i = (int32_t) in.rd32(p + 1);
                cur.next = p + 9;
                break;
            case TK_FLOAT:
                cur.next = p + 9;
                break;
            case TK_CHAR:
                cur.i = in.mem[p + 1];
                cur.next = p + 2;
                break;
            case TK_STRING:
                cur.i = (int32_t) (p + 5);
                cur.next = p + 1 + in.rd32(p + 1);
                break;
            case TK_END:
                cur.next = p;
                break;
            default:
                cur.next = p + 1;
                break;
        }
        return cur.next <= in.tokenEnd;
    }

    bool advance()
    {
        lastCode = cur.code;
        return read(cur.next);
    }

    void emit(uint8_t kind, uint8_t code = 0, int32_t a = 0, int32_t b = 0)
    {
        ExprOp op;
        op.kind = kind;
        op.code = code;
        op.a = a;
        op.b = b;
        out.ops.push_back(op);
    }

    struct Nest
    {
        int& d;
        explicit Nest(int& depth) : d(depth) { ++d; }
        ~Nest() { --d; }
    };

    bool assignment()
    {
        Nest nest(depth);
        if (depth > maxTranslateDepth || !conditional())
            return false;
        const uint8_t op = cur.code;
        if (op != '=' && !isCompoundAssign(op))
            return true;
        if (!advance() || !assignment())
            return false;
        emit(ExprOp::Assign, op);
        return true;
    }

    bool conditional()
    {
        return binary(1) && cur.code != '?';
    }

    bool binary(int minPrec)
    {
        Nest nest(depth);
        if (depth > maxTranslateDepth || !unary())
            return false;
        for (;;)
        {
            const uint8_t op = cur.code;
            const int p = binaryPrecedence(op);
            if (p == 0 || p < minPrec)
                return true;
            if (op == TK_AND || op == TK_OR)
                return false;
            if (!advance() || !binary(p + 1))
                return false;
            emit(ExprOp::Binary, op);
        }
    }

    bool unary()
    {
        Nest nest(depth);
        if (depth > maxTranslateDepth)
            return false;
        switch (cur.code)
        {
            case '!': case '~': case '-': case '+': case '*': case '&':
            {
                const uint8_t op = cur.code;
                if (!advance() || !unary())
                    return false;
                emit(ExprOp::Unary, op);
                return true;
            }
            case TK_INC:
            case TK_DEC:
            {
                const uint8_t op = cur.code;
                if (!advance() || !unary())
                    return false;
                emit(ExprOp::IncDec, op, 0);
                return true;
            }
            case KW_SIZEOF:
                return false;
            case '(':
            {
                // A cast starts like a parenthesised expression; a name not resolved yet could
                // still turn out to be a type.
                const uint8_t after = in.mem[cur.next];
                if (after == TK_NAME || after == TK_LINE || in.isTypeStartAt(cur.next))
                    return false;
                return postfix();
            }
            default:
                return postfix();
        }
    }

    bool postfix()
    {
        if (!primary())
            return false;
        int subscripts = 0;
        for (;;)
        {
            switch (cur.code)
            {
                case '[':
                    if (++subscripts > 4)
                        return false;
                    emit(ExprOp::SubscriptBegin);
                    if (!advance() || cur.code == ',' || !assignment() || cur.code != ']')
                        return false;
                    emit(ExprOp::SubscriptEnd);
                    if (!advance())
                        return false;
                    continue;
                case '(':
                {
                    if (++openCalls > maxPendingCalls)
                        return false;
                    emit(ExprOp::CallBegin);
                    if (!advance())
                        return false;
                    if (cur.code != ')')
                        for (;;)
                        {
                            if (!assignment())
                                return false;
                            emit(ExprOp::Argument);
                            if (cur.code == ',')
                            {
                                if (!advance())
                                    return false;
                                continue;
                            }
                            break;
                        }
                    if (cur.code != ')')
                        return false;
                    emit(ExprOp::Call, 0, (int32_t) cur.next);
                    --openCalls;
                    subscripts = 0;
                    if (!advance())
                        return false;
                    continue;
                }
                case TK_INC:
                case TK_DEC:
                    emit(ExprOp::IncDec, cur.code, 1);
                    if (!advance())
                        return false;
                    continue;
                case '.':
                case TK_ARROW:
                    return false;
                default:
                    return true;
            }
        }
    }

    // A plain variable becomes a ready-made value that only needs its address; anything else
    // goes through pushSymbol at run time.
    void symbol(int32_t sym)
    {
        const Symbol& s = in.pool[(size_t) sym];
        if (s.enumConst)
        {
            emit(ExprOp::Constant, TK_INT, s.value);
            return;
        }
        if (s.typedefName || s.isTag || s.member)
        {
            emit(ExprOp::Symbol, 0, sym);
            return;
        }
        const uint8_t mode = (s.scope == 0 || s.isStatic) ? ExprOp::Global : s.scope == 2 ? ExprOp::Parameter : ExprOp::Local;
        emit(ExprOp::Variable, mode, (int32_t) out.values.size(), s.offset);
        const TypeInfo& t = s.t;
        Value v = in.valueOfType(t);
        v.ref = sym;
        v.storage = s.storage;
        v.lvalue = t.ndims == 0 ? 1 : 0;
        out.values.push_back(v);
    }

    bool primary()
    {
        switch (cur.code)
        {
            case TK_INT:
            case TK_LONG:
            case TK_CHAR:
                emit(ExprOp::Constant, cur.code, cur.i);
                return advance();
            case TK_FLOAT:
            {
                emit(ExprOp::Float);
                std::memcpy(&out.ops.back().d, in.mem + cur.pos + 1, 8);
                return advance();
            }
            case TK_STRING:
                emit(ExprOp::String, 0, cur.i, (int32_t) in.rd32(cur.pos + 1) - 4);
                return advance();
            case TK_SYM:
                symbol(cur.i);
                return advance();
            case TK_FUNC:
            case TK_FUNCDEF:
                emit(ExprOp::Function, 0, cur.i);
                return advance();
            case '(':
                if (!advance() || cur.code == ',' || !assignment() || cur.code != ')')
                    return false;
                return advance();
            default:
                return false;
        }
    }
};
}

bool Interp::runCompiledExpression()
{
    if (constMode != 0 || linking || tokPos < tokenBase || tokPos >= tokenEnd)
        return false;
    if (exprIndex.empty())
        exprIndex.assign(tokenEnd - tokenBase, 0);
    int32_t& slot = exprIndex[tokPos - tokenBase];
    if (slot < 0)
        return false;
    if (slot < 2)
    {
        if (slot == 0)
        {
            slot = 1;   // first evaluation: let the evaluator resolve the names
            return false;
        }
        auto program = std::make_unique<CompiledExpr>();
        Translator translator(*this, *program);
        if (!translator.translate(tokPos))
        {
            slot = -1;
            return false;
        }
        exprPrograms.push_back(std::move(program));
        slot = (int32_t) exprPrograms.size() + 1;
    }
    runCompiled(*exprPrograms[(size_t) slot - 2]);
    return true;
}

void Interp::runCompiled(const CompiledExpr& e)
{
    struct PendingCall
    {
        int fi, fslot, argStart;
    };
    PendingCall calls[maxPendingCalls];
    int openCalls = 0;
    for (const ExprOp& op : e.ops)
    {
        switch (op.kind)
        {
            case ExprOp::Constant:
            {
                Value& v = push();
                v.v.i = op.a;
                if (op.code == TK_LONG)
                    v.type = T_LONG;
                else if (op.code == TK_CHAR)
                    v.size = 1;
                break;
            }
            case ExprOp::Float:
            {
                Value& v = push();
                v.type = T_DOUBLE;
                v.size = 8;
                v.v.d = op.d;
                break;
            }
            case ExprOp::String:
            {
                Value& v = push();
                v.type = T_CHAR;
                v.size = 1;
                v.ptr = 1;
                v.ndims = 1;
                v.dims[0] = op.b;
                v.v.u = (uint32_t) op.a;
                break;
            }
            case ExprOp::Symbol:
                pushSymbol(op.a);
                break;
            case ExprOp::Variable:
            {
                uint32_t addr;
                if (op.code == ExprOp::Global)
                    addr = dataBase + (uint32_t) op.b;
                else
                {
                    if (frames.empty())
                        ScriptError(76);
                    const Frame& f = frames.back();
                    addr = f.base + (uint32_t) op.b + (op.code == ExprOp::Local ? (uint32_t) f.paramTotal : 0u);
                }
                Value& v = pushSlot();
                v = e.values[(size_t) op.a];
                v.v.u = addr;
                break;
            }
            case ExprOp::Function:
                pushFunction(op.a);
                break;
            case ExprOp::Unary:
                applyUnary(op.code);
                break;
            case ExprOp::IncDec:
                incdec(op.code == TK_INC, op.a != 0);
                break;
            case ExprOp::Binary:
                binaryOp(op.code);
                break;
            case ExprOp::Assign:
                assignApply(op.code);
                break;
            case ExprOp::SubscriptBegin:
                subscriptBegin();
                break;
            case ExprOp::SubscriptEnd:
            {
                const int32_t i = toInt(top());
                drop();
                subscriptApply(i);
                break;
            }
            case ExprOp::CallBegin:
            {
                if (!top().func)
                    ScriptError(22);
                const int fslot = sp - 1;
                const int fi = callResolve();
                calls[openCalls++] = { fi, fslot, sp };
                break;
            }
            case ExprOp::Argument:
                rvalue(top());
                break;
            case ExprOp::Call:
            {
                const PendingCall c = calls[--openCalls];
                callInvoke(c.fi, c.fslot, c.argStart, (uint32_t) op.a);
                break;
            }
            default:
                ScriptError(17);
        }
    }
    // Leave the token state as reading the expression would have: the terminator is the
    // current token, the expression's last token the previous one.
    tok = e.lastCode;
    tp = e.endPos;
    NextToken();
}
}
