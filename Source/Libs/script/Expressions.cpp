// Expressions: recursive descent over the token stream onto the value stack.
#include "Interp.h"
#include "Logging.h"
#include "Translated.h"
#include <cerrno>
#include <climits>
#include <cmath>

namespace qnc
{
namespace
{
// Evaluates script expressions straight from the token stream, leaving results on the value stack.
// Control descends from Expression through Assignment, Conditional, Binary, Unary and Postfix to
// Primary, each level handling the operators that bind at its strength and returning with tok on
// the first token it can't use. A variable is pushed as an address marked lvalue, and its content
// is read when an operator asks for it. The routines that do the work, such as binaryOp,
// assignApply and callInvoke, read their operands from the stack top, so the precompiled form of
// an expression can call them too. Errors go to ScriptError, after which the code doesn't expect
// to continue.
bool isPointer(const Value& v)
{
    return v.ptr > 0 || v.ndims > 0;
}

// The value of a struct or union is the address of its bytes in v.u, not a copy of them. A pointer
// to a struct has the same type code, so the ptr test is what tells the two apart.
bool isStructValue(const Value& v)
{
    return v.ptr == 0 && (v.type == T_STRUCT || v.type == T_UNION);
}

// Assigning a fresh Value first wipes the lvalue mark, pointer depth, dimensions and tag of
// whatever was in the slot. Without it, the int result of !p would still look like a pointer.
void setInt(Value& v, int32_t x)
{
    v = Value();
    v.v.i = x;
}
}

// Gives the byte distance between neighbouring elements, used for indexing, pointer arithmetic and
// ++. ptr counts array levels as well as real pointers, so ptr > ndims means the elements are
// themselves 4-byte pointers.
int32_t Interp::stride(const Value& v)
{
    if (v.ndims > 0)
    {
        int64_t n = v.ptr > v.ndims ? 4 : v.size;
        // Starts at 1 because one step of the first index skips a whole sub-array. For char
        // a[3][5] the stride is 1 * 5 = 5; for int* p[3][4], where ptr is 3 and ndims 2, it is 4 *
        // 4 = 16.
        for (int d = 1; d < v.ndims; ++d)
            n *= v.dims[d];
        return (int32_t) n;
    }
    return v.ptr > 1 ? 4 : v.size;
}

// Replaces the address in v.u with the content stored there. The address is saved first, because
// the content goes into the same union. Constant expressions may not read memory, hence error 76.
void Interp::loadLvalue(Value& v)
{
    if (constMode)
        ScriptError(76);
    v.lvalue = 0;
    v.fromVar = 1;
    const uint32_t a = v.v.u;
    // Must come before the switch: type names what a pointer leads to, so a char* would otherwise
    // be read as one byte instead of as a 4-byte address.
    if (v.func || v.ptr > 0)
    {
        uint32_t x;
        std::memcpy(&x, at(a, 4), 4);
        v.v.u = x;
        return;
    }
    switch (v.type)
    {
        case T_CHAR:
        {
            const uint8_t b = *at(a, 1);
            // Small types are widened to 32 bits here, by sign or with zeros, so later code can
            // use v.i directly. The byte 0xFF becomes 255 if unsigned and -1 if signed.
            v.v.i = v.isUnsigned ? (int32_t) b : (int32_t) (int8_t) b;
            return;
        }
        case T_SHORT:
        {
            uint16_t h;
            std::memcpy(&h, at(a, 2), 2);
            v.v.i = v.isUnsigned ? (int32_t) h : (int32_t) (int16_t) h;
            return;
        }
        case T_DOUBLE:
        {
            double d;
            std::memcpy(&d, at(a, 8), 8);
            v.v.d = d;
            return;
        }
        // Nothing is loaded: v.u keeps the address, from which storeTyped later copies the bytes.
        case T_STRUCT:
        case T_UNION:
        case T_VOID:
            return;
        default:
        {
            uint32_t x;
            std::memcpy(&x, at(a, 4), 4);
            v.v.u = x;
            return;
        }
    }
}

// Also changes its argument, since rvalue loads the content in place. A pointer gives its address
// bits, while functions, structs and void raise error 51.
int32_t Interp::toInt(Value& v)
{
    rvalue(v);
    if (v.func)
        ScriptError(51);
    if (isPointer(v))
        return v.v.i;
    switch (v.type)
    {
        case T_DOUBLE: return doubleToInt(v.v.d);
        case T_VOID: case T_STRUCT: case T_UNION: ScriptError(51);
        default: return v.v.i;
    }
}

double Interp::toDouble(Value& v)
{
    rvalue(v);
    if (v.func)
        ScriptError(51);
    if (isPointer(v))
        return 0.0;
    switch (v.type)
    {
        case T_DOUBLE: return v.v.d;
        case T_VOID: case T_STRUCT: case T_UNION: ScriptError(51);
        // An unsigned int must be read through v.u, so 0xFFFFFFFF becomes 4294967295.0 and not
        // -1.0. Unsigned char and short were already widened to non-negative ints when loaded, so
        // v.i is right for them.
        default: return v.isUnsigned && v.type != T_CHAR && v.type != T_SHORT ? (double) v.v.u : (double) v.v.i;
    }
}

bool Interp::truth(Value& v)
{
    return toInt(v) != 0;
}

// Copies the type alone. The caller still has to set the address or content and, where wanted, the
// lvalue mark, as member and castTo do.
Value Interp::valueOfType(const TypeInfo& t)
{
    Value v;
    v.type = t.type;
    v.ptr = t.ptr;
    v.ndims = t.ndims;
    v.isUnsigned = t.isUnsigned;
    v.func = t.funcPtr;
    v.constBits = t.constBits;
    v.size = t.size;
    for (int k = 0; k < 4; ++k)
        v.dims[k] = t.dims[k];
    v.tag = t.tag;
    return v;
}

// Converts src to the type of the destination and writes it at a script address. Both assignments
// and the passing of arguments end here, so they share one set of conversion rules. src is loaded
// in place, so the caller's value changes too.
void Interp::storeTyped(uint32_t addr, const TypeInfo& t, Value& src)
{
    rvalue(src);
    if (t.funcPtr || t.ptr > 0)
    {
        uint32_t x;
        if (src.func || isPointer(src))
            x = src.v.u;
        else
            x = (uint32_t) toInt(src);
        std::memcpy(at(addr, 4), &x, 4);
        return;
    }
    switch (t.type)
    {
        case T_STRUCT:
        case T_UNION:
            // Structs match by tag, not by layout: two structs with the same fields but different
            // tags raise error 52.
            if (!isStructValue(src) || src.tag != t.tag)
                ScriptError(52);
            // Source and destination may be the same or overlapping memory, as in s = s, which
            // memcpy doesn't allow.
            std::memmove(at(addr, (uint32_t) t.size), at(src.v.u, (uint32_t) t.size), (size_t) t.size);
            return;
        case T_DOUBLE:
        {
            const double d = toDouble(src);
            std::memcpy(at(addr, 8), &d, 8);
            return;
        }
        // Keeps the low 8 bits, so storing 300 leaves 44. Callers that need the value of the
        // assignment must read it back.
        case T_CHAR:
            *at(addr, 1) = (uint8_t) toInt(src);
            return;
        case T_SHORT:
        {
            const uint16_t h = (uint16_t) toInt(src);
            std::memcpy(at(addr, 2), &h, 2);
            return;
        }
        case T_VOID:
            ScriptError(50);
        default:
        {
            const int32_t x = toInt(src);
            std::memcpy(at(addr, 4), &x, 4);
            return;
        }
    }
}

// Rebuilds a type from the target value. Constness is not carried over, because assignApply and
// incdec have refused const targets before they call this.
void Interp::store(uint32_t addr, const Value& target, Value& src)
{
    TypeInfo t;
    t.type = target.type;
    t.ptr = target.ptr;
    t.isUnsigned = target.isUnsigned;
    t.funcPtr = target.func;
    t.size = target.size;
    t.tag = target.tag;
    storeTyped(addr, t, src);
}

// Returns how many values it left on the stack, one for each comma-separated part: "a, b" gives 2
// with b on top. The caller must drop that many.
int Interp::Expression()
{
    // The precompiled route covers expressions without a top-level comma, so it leaves exactly one
    // value. When it returns false it hasn't moved the token position, and the normal reading
    // below starts from the same token.
    if (!useReference && runCompiledExpression())
        return 1;
    if (tok == ',')
        ScriptError(41);
    int n = 0;
    for (;;)
    {
        Assignment();
        ++n;
        if (tok != ',')
            return n;
        NextToken();
        if (tok == ';' || tok == ',')
            ScriptError(41);
    }
}

// The recursion makes assignment group from the right. For a = b = 3 the stack holds a, b, 3; the
// inner call reduces b and 3 to the value stored in b, and the outer one then stores that in a.
// The left address is settled before the right side runs.
void Interp::Assignment()
{
    Conditional();
    const uint8_t op = tok;
    if (op != '=' && !isCompoundAssign(op))
        return;
    NextToken();
    Assignment();
    assignApply(op);
}

void Interp::assignApply(uint8_t op)
{
    Value& left = vstack[(size_t) sp - 2];
    Value& right = vstack[(size_t) sp - 1];
    // Bit 0 of constBits protects the object itself and bit 1 what it points to; dereferencing
    // shifts the bits down by one, taking an address shifts them up.
    if (!left.lvalue || (left.constBits & 1u))
        ScriptError(12);
    if (op == '=')
    {
        rvalue(right);
        // Error 47 stops a pointer to const data from being put in a pointer through which that
        // data could be changed.
        if (left.ptr > 0 && (right.constBits & 2u) && !(left.constBits & 2u) && isPointer(right))
            ScriptError(47);
        const uint32_t addr = left.v.u;
        // The range test on right.type relies on the integer type codes lying next to each other
        // from T_CHAR to T_LONG. Keep that order if a type is added.
        if ((left.type == T_INT || left.type == T_LONG) && left.ptr == 0 && !left.func && right.ptr == 0 && right.ndims == 0
            && !right.func && right.type >= T_CHAR && right.type <= T_LONG)
        {
            // An integer into a 4-byte integer variable: what store() and reading the variable
            // back would do, without building a type and a copy for them.
            uint8_t* p = at(addr, 4);
            std::memcpy(p, &right.v.i, 4);
            drop();
            Value& result = top();
            result.lvalue = 0;
            result.fromVar = 1;
            std::memcpy(&result.v.u, p, 4);
            return;
        }
        store(addr, left, right);
        drop();
        // This is the left slot, still marked lvalue, so the rvalue call below reads memory again.
        // The result is therefore what was really stored: for an unsigned char c, c = 300 has the
        // value 44.
        Value& result = top();
        if (isStructValue(result))
        {
            result.lvalue = 0;
            result.v.u = addr;
        }
        else
            rvalue(result);
        return;
    }
    // The copy keeps the target's address and type, because the slot itself is about to be
    // overwritten with the old content. That content is read after the right side has run, so in i
    // += f() a change that f makes to i counts.
    const Value target = left;
    Value current = target;
    rvalue(current);
    vstack[(size_t) sp - 2] = current;
    // A compound operator's code is that of the plain operator with the top bit set, so the mask
    // turns 0xAB into 0x2B, which is '+'.
    binaryOp((uint8_t) (op & 0x7f));
    Value& result = top();
    store(target.v.u, target, result);
    Value stored = target;
    rvalue(stored);
    top() = stored;
}

// Passes over the side that must not run, using brackets and operators alone, so no calls or
// assignments in it take effect. It stops on the token that ends the side and leaves it in tok for
// the caller. Reaching the end of the tokens raises error 16.
void Interp::skipExpressionPart(int kind)
{
    // kind 1: right side of &&, 2: right side of ||, 3: first branch of ?:, 4: second branch of ?:
    int depth = 0, nested = 0;
    for (;;)
    {
        const uint8_t t = tok;
        if (t == TK_END)
            ScriptError(16);
        if (t == '(' || t == '[')
            ++depth;
        else if (t == ')' || t == ']')
        {
            // This bracket was opened outside the skipped part, so it belongs to the caller.
            if (depth == 0)
                return;
            --depth;
        }
        else if (depth == 0)
        {
            if (t == ',' || t == ';' || t == '}' || t == '{')
                return;
            if (t == '?')
                ++nested;
            else if (t == ':')
            {
                // A ':' ends the part unless a '?' inside it is still open. In a ? b ? c : d : e,
                // skipping the first branch passes the ':' before d and stops at the one before e.
                if (nested == 0)
                    return;
                --nested;
            }
            else if (nested == 0)
            {
                // In 0 && x && y the skip stops at the second &&, and the loop in Binary goes on
                // from there with 0 as its left value. After || an && is skipped as well, since it
                // binds tighter: 1 || x && y passes over x && y as one piece.
                if (kind == 1 && (t == TK_AND || t == TK_OR))
                    return;
                if (kind == 2 && t == TK_OR)
                    return;
                if ((kind == 1 || kind == 2) && (t == '?' || t == '=' || isCompoundAssign(t)))
                    return;
                // The second branch is a Conditional, which doesn't take in an assignment, so the
                // skip must stop at '=' too. The first branch is a full Assignment and has no such
                // stop.
                if (kind == 4 && (t == '=' || isCompoundAssign(t)))
                    return;
            }
        }
        NextToken();
    }
}

void Interp::Conditional()
{
    Binary(1);
    if (tok != '?')
        return;
    NextToken();
    const bool c = truth(top());
    // The condition is dropped before a branch runs, so the branch's value takes its place and the
    // stack grows by one in total, as for any operand.
    drop();
    if (c)
    {
        Assignment();
        expect(':', 38);
        skipExpressionPart(4);
    }
    else
    {
        skipExpressionPart(3);
        expect(':', 38);
        Conditional();
    }
}

// Handles all binary operators in one loop by taking those whose precedence is at least minPrec.
// Passing p + 1 for the right side makes equal operators group from the left: in 10 - 4 - 3 the
// inner call returns just 4, the loop forms 6, and then 3.
void Interp::Binary(int minPrec)
{
    Unary();
    for (;;)
    {
        const uint8_t op = tok;
        const int p = binaryPrecedence(op);
        if (p == 0 || p < minPrec)
            return;
        NextToken();
        if (op == TK_AND || op == TK_OR)
        {
            // The left side must be judged before the right side is read, because the right may
            // have effects that must not happen. Either way the outcome is a plain int 0 or 1, not
            // the operand itself.
            const bool left = truth(top());
            drop();
            if (op == TK_AND ? !left : left)
            {
                skipExpressionPart(op == TK_AND ? 1 : 2);
                setInt(push(), op == TK_AND ? 0 : 1);
            }
            else
            {
                Binary(p + 1);
                const bool right = truth(top());
                setInt(top(), right ? 1 : 0);
            }
            continue;
        }
        Binary(p + 1);
        binaryOp(op);
    }
}

// Both operands signed ints: the result follows directly, with the same rules as below.
bool Interp::binaryIntFast(uint8_t op, Value& L, const Value& R)
{
    const int32_t a = L.v.i, b = R.v.i;
    int32_t r;
    uint8_t type = T_INT;
    switch (op)
    {
        case '*':
            // Goes through unsigned so that overflow wraps, since signed overflow is undefined in
            // C++. In the same way, 2147483647 + 1 gives -2147483648 in the '+' case. The result
            // takes the left operand's type.
            r = (int32_t) ((uint32_t) a * (uint32_t) b);
            type = L.type;
            break;
        case '/':
            if (b == 0)
                ScriptError(27);
            // The quotient of INT32_MIN and -1 doesn't fit in 32 bits and can trap on the host, so
            // it is answered without dividing.
            r = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
            type = L.type;
            break;
        case '%':
            if (b == 0)
                ScriptError(27);
            // The remainder is taken on the unsigned bits: -1 % 10 is 4294967295 % 10 = 5. The
            // general path in binaryOp does the same, and the two must stay alike.
            r = (int32_t) ((uint32_t) a % (uint32_t) b);
            type = T_LONG;
            break;
        case '+':
            r = (int32_t) ((uint32_t) a + (uint32_t) b);
            type = L.type;
            break;
        case '-':
            r = (int32_t) ((uint32_t) a - (uint32_t) b);
            type = L.type;
            break;
        // The mask keeps the count within 0 to 31, as larger shifts are undefined on the host. 1
        // << 33 acts as 1 << 1 and gives 2.
        case TK_SHL: r = (int32_t) ((uint32_t) a << (b & 31)); break;
        case TK_SHR: r = a >> (b & 31); break;
        case '&': r = a & b; break;
        case '^': r = a ^ b; break;
        case '|': r = a | b; break;
        case '<': r = a < b; break;
        case '>': r = a > b; break;
        case TK_LE: r = a <= b; break;
        case TK_GE: r = a >= b; break;
        case TK_EQ: r = a == b; break;
        case TK_NE: r = a != b; break;
        default: return false;
    }
    setPlain(L, type, r);
    return true;
}

// Replaces the two top values with one result. L and R refer to stack slots that are read until
// the end, so the result is built apart and written after the drop.
void Interp::binaryOp(uint8_t op)
{
    Value& L = vstack[(size_t) sp - 2];
    Value& R = vstack[(size_t) sp - 1];
    rvalue(L);
    rvalue(R);
    if (isPlainInt(L) && isPlainInt(R) && binaryIntFast(op, L, R))
    {
        drop();
        return;
    }
    Value result;
    switch (op)
    {
        case '*':
        case '/':
        {
            if (isPointer(L) || isPointer(R))
                ScriptError(21);
            // The left operand decides the kind of arithmetic: 1.5 * 2 is computed in double,
            // while 2 * 1.5 first turns 1.5 into an integer.
            if (L.type == T_DOUBLE)
            {
                const double a = L.v.d, b = toDouble(R);
                if (op == '/' && b == 0.0)
                    ScriptError(27);
                result.type = T_DOUBLE;
                result.size = 8;
                result.v.d = op == '*' ? a * b : a / b;
                break;
            }
            const int32_t a = toInt(L), b = toInt(R);
            result.type = L.type == T_LONG ? T_LONG : T_INT;
            result.isUnsigned = L.isUnsigned && L.type != T_CHAR && L.type != T_SHORT;
            if (op == '*')
                result.v.u = (uint32_t) a * (uint32_t) b;
            else
            {
                if (b == 0)
                    ScriptError(27);
                // The same bits divide differently: 0xFFFFFFFF / 2 is 2147483647 when unsigned and
                // 0 when read as -1.
                if (result.isUnsigned)
                    result.v.u = (uint32_t) a / (uint32_t) b;
                else
                    result.v.i = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
            }
            break;
        }
        case '%':
        {
            if (isPointer(L) || isPointer(R))
                ScriptError(21);
            const uint32_t a = (uint32_t) toInt(L), b = (uint32_t) toInt(R);
            if (b == 0)
                ScriptError(27);
            result.type = T_LONG;
            result.v.u = a % b;
            break;
        }
        case '+':
        case '-':
        {
            const bool lp = isPointer(L), rp = isPointer(R);
            if (lp || rp)
            {
                if (lp && rp)
                {
                    if (op == '+' || L.ptr != R.ptr || L.type != R.type)
                        ScriptError(21);
                    const int32_t s = stride(L);
                    if (s == 0)
                        ScriptError(50);
                    // The byte distance is divided by the element size, so two int pointers 12
                    // bytes apart differ by 3. The zero test above protects this division.
                    setInt(result, (int32_t) ((int64_t) (int32_t) (L.v.u - R.v.u) / s));
                    break;
                }
                if (rp && op == '-')
                    ScriptError(21);
                // Either order is allowed for addition, so 3 + p and p + 3 take the same route; 3
                // - p was refused just before.
                Value& P = lp ? L : R;
                Value& N = lp ? R : L;
                if (N.func || N.type == T_DOUBLE || isStructValue(N))
                    ScriptError(88);
                const int32_t s = stride(P);
                if (P.type == T_VOID && P.ptr == 1 && P.ndims == 0)
                    ScriptError(50);
                const int32_t n = toInt(N);
                result = P;
                result.fromVar = 0;
                // Multiplied in 64 bits and then cut to 32, so negative or large counts wrap like
                // addresses do. For an int pointer at 1000, p - 2 gives 1000 - 8 = 992.
                const uint32_t delta = (uint32_t) ((int64_t) n * s);
                result.v.u = op == '+' ? P.v.u + delta : P.v.u - delta;
                break;
            }
            if (L.func || R.func)
                ScriptError(51);
            if (L.type == T_DOUBLE)
            {
                const double b = toDouble(R);
                result.type = T_DOUBLE;
                result.size = 8;
                result.v.d = op == '+' ? L.v.d + b : L.v.d - b;
                break;
            }
            const int32_t a = toInt(L), b = toInt(R);
            result.type = L.type == T_LONG ? T_LONG : T_INT;
            result.isUnsigned = L.isUnsigned && L.type != T_CHAR && L.type != T_SHORT;
            result.v.u = op == '+' ? (uint32_t) a + (uint32_t) b : (uint32_t) a - (uint32_t) b;
            break;
        }
        case TK_SHL:
        case TK_SHR:
        case '&':
        case '^':
        case '|':
        {
            if (isPointer(L) || isPointer(R) || L.type == T_DOUBLE || R.type == T_DOUBLE)
                ScriptError(88);
            const int32_t a = toInt(L), b = toInt(R);
            switch (op)
            {
                case TK_SHL: result.v.u = (uint32_t) a << (b & 31); break;
                case TK_SHR: result.v.i = a >> (b & 31); break;
                case '&': result.v.i = a & b; break;
                case '^': result.v.i = a ^ b; break;
                default: result.v.i = a | b; break;
            }
            break;
        }
        case '<':
        case '>':
        case TK_LE:
        case TK_GE:
        {
            // Pointer depths must agree, so ordering a pointer against a plain 0 raises error 87.
            if (L.ptr != R.ptr)
                ScriptError(87);
            int c;
            if (L.type == T_DOUBLE && !isPointer(L))
            {
                const double a = L.v.d, b = toDouble(R);
                c = a < b ? -1 : a > b ? 1 : 0;
                // NaN is the one value that differs from itself. The marker 2 then makes all four
                // comparisons give 0, which a plain three-way result couldn't express.
                if (!(a == a) || !(b == b))
                    c = 2;
            }
            else
            {
                const int32_t a = toInt(L), b = toInt(R);
                // One unsigned operand or pointer is enough to compare both as unsigned, so -1 <
                // 1u gives 0, because -1 counts as 4294967295.
                const bool isSigned = !isPointer(L) && !isPointer(R) && !L.isUnsigned && !R.isUnsigned;
                if (isSigned)
                    c = a < b ? -1 : a > b ? 1 : 0;
                else
                    c = (uint32_t) a < (uint32_t) b ? -1 : (uint32_t) a > (uint32_t) b ? 1 : 0;
            }
            bool r = false;
            if (c != 2)
                r = op == '<' ? c < 0 : op == '>' ? c > 0 : op == TK_LE ? c <= 0 : c >= 0;
            setInt(result, r ? 1 : 0);
            break;
        }
        case TK_EQ:
        case TK_NE:
        {
            bool equal;
            // Here the right operand chooses between double and integer comparison, unlike the
            // ordering operators above, which look at the left.
            if (R.type == T_DOUBLE && !isPointer(R) && !R.func)
                equal = toDouble(L) == R.v.d;
            else
            {
                // toInt raises an error for functions, so their address is read directly. This is
                // what allows a function pointer to be compared with 0.
                const uint32_t a = L.func ? L.v.u : (uint32_t) toInt(L);
                const uint32_t b = R.func ? R.v.u : (uint32_t) toInt(R);
                equal = a == b;
            }
            setInt(result, (op == TK_EQ) == equal ? 1 : 0);
            break;
        }
        default:
            ScriptError(17);
    }
    drop();
    top() = result;
}

void Interp::incdec(bool inc, bool post)
{
    Value& v = top();
    if (constMode)
        ScriptError(76);
    // Clearing lvalue in the results below means that i++ can't itself be assigned to or
    // incremented: it would end here or in assignApply with error 12.
    if (!v.lvalue || (v.constBits & 1u) || isStructValue(v) || v.func)
        ScriptError(12);
    if ((v.type == T_INT || v.type == T_LONG) && v.ptr == 0 && v.ndims == 0)
    {
        // A 4-byte integer variable: the general path below reads, writes and reads it back
        // through copies of the value; the outcome is this.
        uint8_t* p = at(v.v.u, 4);
        uint32_t old;
        std::memcpy(&old, p, 4);
        const uint32_t updated = inc ? old + 1u : old - 1u;
        std::memcpy(p, &updated, 4);
        v.lvalue = 0;
        v.fromVar = 0;
        v.v.u = post ? old : updated;
        return;
    }
    // Keeps the address and type for the store and for the read back, while old and updated carry
    // contents.
    const Value target = v;
    Value old = v;
    rvalue(old);
    Value updated = old;
    if (target.ptr > 0)
    {
        if (target.type == T_VOID && target.ptr == 1)
            ScriptError(50);
        // A pointer moves by whole elements, so ++ on an int pointer adds 4.
        const uint32_t s = (uint32_t) stride(target);
        updated.v.u = inc ? old.v.u + s : old.v.u - s;
    }
    else if (target.type == T_DOUBLE)
        updated.v.d = inc ? old.v.d + 1.0 : old.v.d - 1.0;
    else
        updated.v.u = inc ? old.v.u + 1u : old.v.u - 1u;
    store(target.v.u, target, updated);
    // Reading back applies the width of the variable. For an unsigned char holding 255, ++c stores
    // 256 as 0 and gives 0, whereas c++ gives the old 255.
    Value stored = target;
    rvalue(stored);
    if (post)
    {
        old.fromVar = 0;
        v = old;
    }
    else
    {
        stored.fromVar = 0;
        v = stored;
    }
}

// Builds the converted value separately, because the old one is needed until the conversion is
// done, and then overwrites the stack top.
void Interp::castTo(const TypeInfo& t)
{
    Value& v = top();
    rvalue(v);
    Value r = valueOfType(t);
    r.fromVar = v.fromVar;
    if (t.funcPtr)
    {
        r.v.u = v.func || isPointer(v) ? v.v.u : (uint32_t) toInt(v);
        r.func = 1;
    }
    else if (t.ptr > 0)
        r.v.u = v.func || isPointer(v) ? v.v.u : (uint32_t) toInt(v);
    else
        switch (t.type)
        {
            case T_VOID:
                r.v.i = 0;
                break;
            case T_DOUBLE:
                r.v.d = toDouble(v);
                break;
            case T_CHAR:
            {
                const int32_t x = toInt(v);
                // Cuts the value to 8 bits at once, even though it stays in a 32-bit field: 200
                // becomes -56 as signed char and 300 becomes 44 as unsigned char.
                r.v.i = t.isUnsigned ? (int32_t) (uint8_t) x : (int32_t) (int8_t) x;
                break;
            }
            case T_SHORT:
            {
                const int32_t x = toInt(v);
                r.v.i = t.isUnsigned ? (int32_t) (uint16_t) x : (int32_t) (int16_t) x;
                break;
            }
            case T_STRUCT:
            case T_UNION:
                if (!isStructValue(v) || v.tag != t.tag)
                    ScriptError(52);
                r.v.u = v.v.u;
                break;
            default:
                r.v.i = toInt(v);
                break;
        }
    v = r;
}

// Works on the stack top in place, after the operand has been evaluated. Increment and decrement
// are not handled here but in incdec.
void Interp::applyUnary(uint8_t op)
{
    switch (op)
    {
        case '!':
        {
            const int32_t x = toInt(top());
            setInt(top(), x == 0 ? 1 : 0);
            return;
        }
        case '~':
        {
            const int32_t x = toInt(top());
            setInt(top(), ~x);
            return;
        }
        case '-':
        {
            Value& v = top();
            rvalue(v);
            if (v.type == T_DOUBLE && !isPointer(v))
                v.v.d = -v.v.d;
            else
            {
                const int32_t x = toInt(v);
                // Subtracting in unsigned avoids overflow for INT32_MIN, which negates to itself.
                v.v.u = 0u - (uint32_t) x;
                if (v.type == T_CHAR || v.type == T_SHORT)
                    v.type = T_INT;
            }
            v.fromVar = 0;
            return;
        }
        case '+':
            rvalue(top());
            return;
        case '*':
        {
            if (constMode)
                ScriptError(76);
            Value& v = top();
            // Dereferencing a function gives the same function, so (*f)(x) and f(x) call alike.
            if (v.func && !v.lvalue)
                return;
            rvalue(v);
            if (v.ptr == 0)
                ScriptError(2);
            if (v.type == T_VOID && v.ptr == 1)
                ScriptError(50);
            v.ptr--;
            v.constBits >>= 1;
            // Taking one level off an array drops its first dimension: for int a[3][4], *a has the
            // single dimension 4. It is still an array, so its address stays as it is and it can't
            // be assigned to.
            if (v.ndims > 0)
            {
                for (int k = 0; k < 3; ++k)
                    v.dims[k] = v.dims[k + 1];
                v.dims[3] = 0;
                v.ndims--;
            }
            v.lvalue = v.ndims == 0 ? 1 : 0;
            if (v.func && v.ptr == 0)
                v.lvalue = 0;
            return;
        }
        case '&':
        {
            Value& v = top();
            if (v.storage & 2)
                ScriptError(90);
            if (v.func && !v.lvalue)
                return;
            // The address of an array becomes a plain pointer with the same depth and no
            // dimensions. For int a[10], &a therefore steps by 4 bytes, not by 40.
            if (v.ndims > 0)
            {
                v.ndims = 0;
                for (int& d : v.dims)
                    d = 0;
                v.fromVar = 0;
                return;
            }
            if (!v.lvalue)
                ScriptError(12);
            v.lvalue = 0;
            v.func = 0;
            // v.u already holds the variable's address, so raising the pointer depth and clearing
            // lvalue is enough; memory is not read.
            v.ptr++;
            v.constBits <<= 1;
            v.fromVar = 0;
            return;
        }
        default:
            ScriptError(17);
    }
}

void Interp::Unary()
{
    // Each nested operator or bracket uses host stack, so a deeply nested script must be stopped
    // by an error here before it overruns the interpreter.
    checkHostStack(19);
    switch (tok)
    {
        case '!':
        case '~':
        case '-':
        case '+':
        case '*':
        case '&':
        {
            const uint8_t op = tok;
            NextToken();
            // The operand is finished first, so prefix operators apply from the inside out: -*p
            // dereferences and then negates.
            Unary();
            applyUnary(op);
            return;
        }
        case TK_INC:
        case TK_DEC:
        {
            const bool inc = tok == TK_INC;
            NextToken();
            Unary();
            incdec(inc, false);
            return;
        }
        case KW_SIZEOF:
        {
            NextToken();
            int32_t size;
            if (tok == '(' && isTypeStartAt(tp))
            {
                NextToken();
                TypeInfo t;
                parseTypeName(t);
                expect(')', 16);
                size = typeSize(t);
            }
            else
            {
                Unary();
                const Value v = top();
                drop();
                // The value is examined without rvalue, so an array still has its dimensions.
                // Unlike stride, the loop starts at 0: int a[3][4] gives 4 * 3 * 4 = 48.
                if (v.ndims > 0)
                {
                    int64_t n = v.ptr > v.ndims ? 4 : v.size;
                    for (int d = 0; d < v.ndims; ++d)
                        n *= v.dims[d];
                    size = (int32_t) n;
                }
                else if (v.ptr > 0 || v.func)
                    size = 4;
                else
                    size = v.size;
            }
            setInt(push(), size);
            return;
        }
        case '(':
            if (isTypeStartAt(tp))
            {
                NextToken();
                TypeInfo t;
                parseTypeName(t);
                expect(')', 16);
                // A cast takes a unary operand, so (int) a + b converts a alone.
                Unary();
                castTo(t);
                return;
            }
            Postfix();
            return;
        default:
            Postfix();
            return;
    }
}

void Interp::member(bool arrow)
{
    if (constMode)
        ScriptError(76);
    NextToken();
    // The token is changed in place to mark it as a member name. Its second operand, 5 bytes in,
    // caches the pool index of the member found.
    if (tok == TK_NAME)
        mem[tokPos] = TK_MEMBER;
    else if (tok != TK_MEMBER)
        ScriptError(25);
    const uint32_t memberToken = tokPos;
    const int32_t ident = tokI;
    Value& v = top();
    uint32_t base;
    if (arrow)
    {
        rvalue(v);
        if (v.ptr != 1 || v.ndims > 0 || (v.type != T_STRUCT && v.type != T_UNION))
            ScriptError(5);
        base = v.v.u;
    }
    else
    {
        if (isPointer(v))
            ScriptError(21);
        if (!isStructValue(v) || v.tag < 0)
            ScriptError(24);
        base = v.v.u;
    }
    int32_t m = (int32_t) rd32(memberToken + 5);
    // The cached index is used only if it is in range and belongs to this struct's tag and this
    // name. Otherwise the tag's member list is searched and the cache rewritten.
    if (m < 0 || m >= (int32_t) pool.size() || pool[(size_t) m].owner != v.tag || pool[(size_t) m].ident != ident)
    {
        m = -1;
        for (int32_t i = pool[(size_t) v.tag].firstMember; i >= 0; i = pool[(size_t) i].next)
            if (pool[(size_t) i].ident == ident)
            {
                m = i;
                break;
            }
        if (m < 0)
            ScriptError(25);
        wr32(memberToken + 5, (uint32_t) m);
    }
    const Symbol& s = pool[(size_t) m];
    // Saved before v is overwritten: a member of a const struct must be const too, whatever its
    // own type says.
    const uint32_t keepConst = v.constBits & 1u;
    v = valueOfType(s.t);
    v.constBits |= keepConst;
    v.ref = m;
    v.v.u = base + (uint32_t) s.offset;
    v.lvalue = (v.ndims == 0) ? 1 : 0;
    NextToken();
}

void Interp::subscript()
{
    NextToken();
    // The base is loaded before the index is evaluated, so an index expression that changes the
    // pointer variable doesn't affect this access.
    subscriptBegin();
    const int n = Expression();
    const int32_t i = toInt(top());
    // With a[i, j] the index is j, but both values are on the stack; all n must go so that the
    // base is on top again.
    drop(n);
    expect(']', 16);
    subscriptApply(i);
}

void Interp::subscriptBegin()
{
    {
        Value& a = top();
        if (!isPointer(a))
        {
            rvalue(a);
            if (!isPointer(a))
                ScriptError(4);
        }
        // A pointer variable has to be loaded to get the address it holds. For an array, v.u
        // already is the address of the first element.
        if (a.ndims == 0)
            rvalue(a);
        if (a.type == T_VOID && a.ptr == 1)
            ScriptError(50);
    }
}

// Moves the address by i strides and removes one level of the type. For int a[3][4], a[2] adds 2 *
// 16 = 32 and leaves an array of 4; a further [1] adds 4 and leaves an assignable int, 36 bytes
// in.
void Interp::subscriptApply(int32_t i)
{
    Value& a = top();
    const int32_t s = stride(a);
    a.v.u += (uint32_t) ((int64_t) i * s);
    a.ptr--;
    a.constBits >>= 1;
    if (a.ndims > 0)
    {
        for (int k = 0; k < 3; ++k)
            a.dims[k] = a.dims[k + 1];
        a.dims[3] = 0;
        a.ndims--;
    }
    a.lvalue = a.ndims == 0 ? 1 : 0;
    a.fromVar = 0;
}

void Interp::Postfix()
{
    Primary();
    int subscripts = 0;
    for (;;)
    {
        switch (tok)
        {
            case '[':
                // At most four subscripts in a row, as many as the dims array has entries. A call
                // starts the count again, since its result is a new value.
                if (++subscripts > 4)
                    ScriptError(20);
                subscript();
                continue;
            case '(':
            {
                if (constMode)
                    ScriptError(76);
                Value& f = top();
                if (!f.func)
                    ScriptError(22);
                CallFunction(-1, 0);
                subscripts = 0;
                continue;
            }
            case '.':
                member(false);
                continue;
            case TK_ARROW:
                member(true);
                continue;
            case TK_INC:
            case TK_DEC:
            {
                const bool inc = tok == TK_INC;
                NextToken();
                incdec(inc, true);
                continue;
            }
            default:
                return;
        }
    }
}

void Interp::Primary()
{
    switch (tok)
    {
        case TK_INT:
        {
            Value& v = push();
            v.v.i = tokI;
            NextToken();
            return;
        }
        case TK_LONG:
        {
            Value& v = push();
            v.type = T_LONG;
            v.v.i = tokI;
            NextToken();
            return;
        }
        case TK_CHAR:
        {
            Value& v = push();
            // A character constant is an int in type but has size 1, so sizeof 'a' gives 1.
            v.size = 1;
            v.v.i = tokI;
            NextToken();
            return;
        }
        case TK_FLOAT:
        {
            Value& v = push();
            v.type = T_DOUBLE;
            v.size = 8;
            v.v.d = tokD;
            NextToken();
            return;
        }
        case TK_STRING:
        {
            Value& v = push();
            v.type = T_CHAR;
            v.size = 1;
            v.ptr = 1;
            v.ndims = 1;
            // The stored length counts its own 4 bytes, so a record of 7 holds 3 bytes of text.
            // The value points at that text and no copy is made.
            v.dims[0] = (int32_t) rd32(tokPos + 1) - 4;
            v.v.u = (uint32_t) tokI;
            NextToken();
            return;
        }
        case TK_NAME:
        {
            const int32_t s = FindSymbol(tokI, false);
            if (s < 0)
            {
                // While linking, an unknown name followed by '(' gets error 76 instead of 7. Line
                // records, 6 bytes each, may stand in between and are passed over.
                if (linking)
                {
                    uint32_t q = tp;
                    while (mem[q] == TK_LINE)
                        q += 6;
                    if (mem[q] == '(')
                        ScriptError(76);
                }
                ScriptError(7);
            }
            // Overwrites the name with its resolved symbol, so later evaluations skip the search.
            // The translator for precompiled expressions depends on this too. tokSym is set by
            // hand because the token has already been read.
            mem[tokPos] = TK_SYM;
            wr32(tokPos + 1, (uint32_t) s);
            tokSym = s;
            [[fallthrough]];
        }
        case TK_SYM:
            pushSymbol(tokSym);
            NextToken();
            return;
        case TK_FUNC:
        case TK_FUNCDEF:
            pushFunction(tokI);
            NextToken();
            return;
        case '(':
        {
            checkHostStack(19);
            NextToken();
            const int n = Expression();
            if (n > 1)
            {
                // Copied before the drop, because the push reuses the slots being given up. Just
                // the last value of a comma list survives.
                const Value last = top();
                drop(n);
                push() = last;
            }
            expect(')', 16);
            return;
        }
        default:
            ScriptError(17);
    }
}

// Pushes a variable as its address, not its content, so the same value can serve for reading,
// assigning or taking the address. Enum constants are pushed as plain ints.
void Interp::pushSymbol(int32_t sym)
{
    const Symbol& s = pool[(size_t) sym];
    if (s.enumConst)
    {
        Value& v = push();
        v.v.i = s.value;
        return;
    }
    if (s.typedefName || s.isTag || s.member)
        ScriptError(17);
    // Field by field into the stack slot: this runs for every variable read, and building a
    // temporary Value first and copying it costs more than everything else here.
    const TypeInfo& t = s.t;
    const uint32_t addr = symbolAddress(s);
    Value& v = pushSlot();
    v.type = t.type;
    v.ptr = t.ptr;
    v.ndims = t.ndims;
    v.lvalue = t.ndims == 0 ? 1 : 0;
    v.func = t.funcPtr;
    v.isUnsigned = t.isUnsigned;
    v.storage = s.storage;
    v.fromVar = 0;
    v.constBits = t.constBits;
    v.size = t.size;
    for (int k = 0; k < 4; ++k)
        v.dims[k] = t.dims[k];
    v.tag = t.tag;
    v.ref = sym;
    // Clears all 8 bytes of the union before the 4-byte address goes in. A field added to Value
    // needs a line here as well, since the slot is filled one field at a time.
    v.v.d = 0.0;
    v.v.u = addr;
}

// A function's value is functionPointerBase plus its index; callResolve subtracts the base to get
// the index back.
void Interp::pushFunction(int32_t fi)
{
    const Function& f = funcs[(size_t) fi];
    Value& v = push();
    v.func = 1;
    v.type = f.ret.type;
    v.ptr = 1;
    v.size = 4;
    v.ref = fi;
    v.v.u = functionPointerBase + (uint32_t) fi;
}

// Walks the signature bytes next to the arguments: a type, then four tag bytes for a struct or
// union, then the pointer depth, up to 255. Scalar types are not compared, because storeTyped
// converts them when the frame is filled.
void Interp::checkArguments(const Function& f, int argStart, int nargs)
{
    if (!f.hasSig || f.isMain)
        return;
    const auto& sig = f.sig;
    size_t k = 0;
    int i = 0;
    if (sig.size() >= 3 && sig[0] == 0 && sig[1] == 0 && sig[2] == 255)
    {
        if (nargs != 0)
            ScriptError(44);
        return;
    }
    while (k < sig.size() && sig[k] != 255)
    {
        // Accepts whatever arguments remain, in any number.
        if (sig[k] == 115)
            return;
        if (i >= nargs)
            ScriptError(44);
        const uint8_t type = sig[k++];
        int32_t tagIdent = 0;
        if (type == T_STRUCT || type == T_UNION)
        {
            for (int b = 0; b < 4; ++b)
                tagIdent |= (int32_t) sig[k++] << (8 * b);
        }
        const uint8_t ptr = sig[k++];
        const Value& a = vstack[(size_t) (argStart + i)];
        const bool voidParam = type == T_VOID && ptr >= 1;
        const bool voidArg = a.type == T_VOID && a.ptr == 1 && !a.func;
        // Depths must be equal, except that a void pointer on either side goes with a pointer of
        // any depth.
        if (a.ptr != ptr && !((voidParam || voidArg) && a.ptr >= 1 && ptr >= 1))
            ScriptError(44);
        const bool argStruct = isStructValue(a);
        if ((type == T_STRUCT || type == T_UNION) && ptr == 0)
        {
            if (!argStruct || a.tag < 0 || pool[(size_t) a.tag].ident != tagIdent)
                ScriptError(44);
        }
        else if (ptr == 0 && argStruct)
            ScriptError(44);
        ++i;
    }
    if (i != nargs)
        ScriptError(44);
}

// Leaves the function value on the stack, where its slot marks how far callInvoke has to cut back.
int Interp::callResolve()
{
    Value& fv = top();
    if (fv.lvalue)
        rvalue(fv);
    const uint32_t code = fv.v.u - functionPointerBase;
    if (fv.v.u < functionPointerBase || code >= funcs.size())
        ScriptError(22);
    return (int) code;
}

void Interp::CallFunction(int, int32_t)
{
    const int fslot = sp - 1;
    const int fi = callResolve();
    NextToken();   // past '('
    const int argStart = sp;
    if (tok != ')')
        for (;;)
        {
            Assignment();
            // Loaded at once, so a later argument can't change an earlier one: f(i, i++) passes
            // the old i first.
            rvalue(top());
            if (tok == ',')
            {
                NextToken();
                continue;
            }
            break;
        }
    if (tok != ')')
        ScriptError(16);
    // tok is the closing bracket, so tp is the position just after it, where reading resumes.
    callInvoke(fi, fslot, argStart, tp);
}

// Runs a call whose function value sits at fslot and whose arguments (already read as values)
// start at argStart; reading goes on at retPos afterwards.
void Interp::callInvoke(int fi, int fslot, int argStart, uint32_t retPos)
{
    const int nargs = sp - argStart;
    const Function& f = funcs[(size_t) fi];
    checkArguments(f, argStart, nargs);
    const int callerFile = curFile, callerLine = curLine;

    if (f.bodyPos < 0)
    {
        if (f.builtinId == 0)
            ScriptError(f.isMain ? 74 : 48);
        argBase = argStart;
        argCount = nargs;
        // Reset so that the result of an earlier library call can't show through.
        libResult = Value();
        CallLibraryFunction(f.builtinId);
        // Read straight after the call, before other host code can change errno, and copied to
        // where the script sees it.
        const int32_t err = errno;
        std::memcpy(mem + errnoAddr, &err, 4);
        sp = fslot;
        push() = libResult;
        curFile = callerFile;
        curLine = callerLine;
        tp = retPos;
        NextToken();
        return;
    }

    checkHostStack(15);
    // Rounds the frame start up to a multiple of 4: 1001 becomes 1004.
    const uint32_t base = (dataTop + 3u) & ~3u;
    // Added in 64 bits, so a huge frame can't wrap around and pass the limit test.
    const uint64_t frameEnd = (uint64_t) base + (uint64_t) f.paramTotal + (uint64_t) f.localSize;
    if (frameEnd > (uint64_t) dataBase + dataSize)
    {
        diag("QINTERP: data space exhausted calling %s\n", f.name.c_str());
        ScriptError(57);
    }
    const size_t copyCount = std::min<size_t>((size_t) nargs, f.params.size());
    for (size_t k = 0; k < copyCount; ++k)
    {
        const Symbol& p = pool[(size_t) f.params[k]];
        Value& a = vstack[(size_t) argStart + k];
        if (p.t.ptr > 0 && (a.constBits & 2u) && !(p.t.constBits & 2u) && isPointer(a))
            ScriptError(94);
        // Arguments are written into the new frame before the stack is cut back and before the
        // frame becomes current.
        storeTyped(base + (uint32_t) p.offset, p.t, a);
    }
    sp = fslot;

    // Restores the caller's frame on every way out of the scope, exceptions included. It is
    // created after the push, so its pop has a frame to remove, and before the fields it saves are
    // changed.
    struct FrameGuard
    {
        Interp& in;
        uint32_t savedTop, savedBase;
        uint8_t* savedFp;
        int savedFunc;
        ~FrameGuard()
        {
            in.frames.pop_back();
            in.dataTop = savedTop;
            in.curFunc = savedFunc;
            in.frameBase = savedBase;
            in.fp = savedFp;
        }
    };
    frames.push_back({ fi, base, f.paramTotal, 0 });
    FrameGuard guard { *this, dataTop, frameBase, fp, curFunc };
    dataTop = (uint32_t) frameEnd;
    curFunc = fi;
    frameBase = base;
    fp = mem + base;
    returning = 0;
    const int height = sp;
    curFile = f.file;
    curLine = f.line;
    const XFunction* code = translatedFunction(fi);
    runFunctionBody(fi, code);
    Value result;
    if (returning && sp > height)
    {
        result = top();
        // Must happen while the frame is current: returning a local variable leaves its address on
        // the stack, and that memory is given up afterwards.
        rvalue(result);
    }
    else if (returning && code != nullptr && code->staticReturn)
        result = translatedResult(*this, *code);
    else
    {
        const bool isVoid = f.ret.type == T_VOID && f.ret.ptr == 0;
        if (!f.isMain && !isVoid)
            ScriptError(45);
    }
    // Cleared so that the caller's own statements don't take the callee's return, break or
    // continue as theirs.
    returning = 0;
    breaking = 0;
    continuing = 0;
    sp = height;
    push() = result;
    curFile = callerFile;
    curLine = callerLine;
    // The body moved the token position, so reading is set back to just after the call.
    tp = retPos;
    NextToken();
}
}
