// Translation of expressions into nodes.
//
// The parser follows the evaluator's grammar function by function (Expression, Assignment,
// Conditional, Binary, Unary, Postfix, Primary). The description of every intermediate value is
// worked out by running the evaluator's own operation (binaryOp, applyUnary, castTo, incdec,
// assignApply, subscripts, checkArguments, storeTyped) on stand-in values, so types, flags and
// the errors a type mismatch raises come from the same code; an operation that would raise an
// error gives the expression up. Payloads are then computed by nodes specialised for the common
// cases; for any other case a node hands materialised values to the same operation at run time.
//
// Order matters where the evaluator leaves an operand as an lvalue and reads it only when the
// operator applies (after the right operand has been evaluated): nodes whose left operand could
// be changed or fail meanwhile use that deferred order too.
#include "Translated.h"
#include <cmath>

namespace qnc
{
namespace
{
// Limit on the parser's recursion, counted by Nest in assignment, binary and unary. A pair of
// parentheses therefore costs three levels: 52 nested pairs reach 159 and pass, the 53rd makes 162
// and gives up.
constexpr int maxNesting = 160;
// Size of the argument buffer in CallScript::call. Parser::call gives up on longer lists, which is
// what keeps that buffer from overflowing.
constexpr int maxCallArgs = 16;
// Stand-in lvalues while descriptions are worked out: four 16-byte slots and one 8-byte one at
// the end of the text area, saved and restored around each use.
constexpr uint32_t scratchBase = textArea + textAreaSize - 0x48;
// Slots handed out by one Sim: 4 times 16 bytes is 0x40, and the 8-byte slot that converted() uses
// begins right behind them.
constexpr int scratchSlots = 4;

// Arrays count as pointers here, since their value is an address and arithmetic on them goes by
// stride.
bool isPtr(const Value& v)
{
    return v.ptr > 0 || v.ndims > 0;
}

bool isStructValue(const Value& v)
{
    return v.ptr == 0 && (v.type == T_STRUCT || v.type == T_UNION);
}

// How many bytes a variable of this description is read with, and how they are widened. Structures
// and void have no value to load, so their address stands in for it; int, long and pointers share
// the 4-byte case.
Load loadKindOf(const Value& v)
{
    if (v.func || v.ptr > 0)
        return Load::I32;
    switch (v.type)
    {
        case T_CHAR: return v.isUnsigned ? Load::U8 : Load::S8;
        case T_SHORT: return v.isUnsigned ? Load::U16 : Load::S16;
        case T_DOUBLE: return Load::F64;
        case T_STRUCT: case T_UNION: case T_VOID: return Load::Addr;
        default: return Load::I32;
    }
}

// Size handed to in.at for the range check; 0 for Addr, where nothing is read.
uint32_t loadSize(Load k)
{
    switch (k)
    {
        case Load::S8: case Load::U8: return 1;
        case Load::S16: case Load::U16: return 2;
        case Load::F64: return 8;
        case Load::Addr: return 0;
        default: return 4;
    }
}

// A read value (not an lvalue) travels as a double.
bool isDoubleValue(const Value& v)
{
    return v.type == T_DOUBLE && v.ptr == 0 && v.ndims == 0 && !v.func;
}

// Copies with memcpy because p need not be aligned. Signed kinds extend the sign: a byte 0xFF
// reads as -1 for S8 and 255 for U8. F64 and Addr give 0 here and have to be handled by the
// caller.
template <Load K> inline int32_t readAs(const uint8_t* p)
{
    if constexpr (K == Load::I32)
    {
        int32_t x;
        std::memcpy(&x, p, 4);
        return x;
    }
    else if constexpr (K == Load::S8)
        return (int32_t) (int8_t) *p;
    else if constexpr (K == Load::U8)
        return (int32_t) *p;
    else if constexpr (K == Load::S16)
    {
        int16_t h;
        std::memcpy(&h, p, 2);
        return h;
    }
    else if constexpr (K == Load::U16)
    {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return h;
    }
    else
        return 0;
}

// The same reads for nodes that learn the kind at run time and not as a template argument.
int32_t readInt(Load k, const uint8_t* p)
{
    switch (k)
    {
        case Load::I32: return readAs<Load::I32>(p);
        case Load::S8: return readAs<Load::S8>(p);
        case Load::U8: return readAs<Load::U8>(p);
        case Load::S16: return readAs<Load::S16>(p);
        case Load::U16: return readAs<Load::U16>(p);
        default: return 0;
    }
}

inline double readDouble(const uint8_t* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Puts a node's value on the evaluator's stack as the evaluator would have it there.
void materialise(Interp& in, XExpr* e)
{
    // All eight bytes are cleared first, so a 4-byte result leaves no stray upper half when the
    // payload is copied into the slot.
    Payload p;
    p.d = 0.0;
    // An lvalue goes on the stack as its address and is read later by the evaluator's operation.
    // This is how the generic nodes keep the deferred order.
    if (e->lv)
        p.u = e->a(in);
    else if (e->dbl)
        p.d = e->d(in);
    else
        p.i = e->i(in);
    // Taken only once the node has been evaluated, because nodes push and pop on the same stack
    // while they run.
    Value& v = in.pushSlot();
    v = e->desc;
    std::memcpy(&v.v, &p, sizeof p);
    // -1 means the flag is known only after the call that produced the value, and retFromVar holds
    // it; -2, unknown, becomes 0.
    if (!e->lv)
        v.fromVar = e->fromVar == -1 ? in.retFromVar : (uint8_t) std::max<int8_t>(e->fromVar, 0);
}

// Fetches the result an operation left at base and drops everything from there up, so the stack is
// back at the height it had before the node ran.
Payload topPayload(Interp& in, int base)
{
    Payload p;
    std::memcpy(&p, &in.vstack[(size_t) base].v, sizeof p);
    in.sp = base;
    return p;
}

// ---- the evaluator's operations on stand-in values ----
class Sim
{
public:
    // The stack height and the scratch bytes are borrowed from the live interpreter, so both are
    // noted here and put back by the destructor.
    explicit Sim(Interp& interp) : in(interp), sp(interp.sp)
    {
        std::memcpy(saved, in.mem + scratchBase, sizeof saved);
    }
    // Runs also when the simulated operation throws or a TranslateBail leaves the scope.
    ~Sim()
    {
        in.sp = sp;
        std::memcpy(in.mem + scratchBase, saved, sizeof saved);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    Value& push(const XExpr* e)
    {
        Value& v = in.pushSlot();
        v = e->desc;
        v.v.d = 0.0;
        if (e->lv)
        {
            // An operation with more lvalue operands than there are slots is given up rather than
            // letting two operands share one.
            if (slot >= scratchSlots)
                throw TranslateBail {};
            const uint32_t at = scratchBase + 16u * (uint32_t) slot++;
            std::memset(in.mem + at, 0, 16);
            const double one = 1.0;
            const int32_t i1 = 1;
            const int16_t h1 = 1;
            // Written in the width the operand is read with; for structures and other address
            // kinds the slot stays zero.
            switch (e->load)
            {
                case Load::F64: std::memcpy(in.mem + at, &one, 8); break;
                case Load::S8: case Load::U8: in.mem[at] = 1; break;
                case Load::S16: case Load::U16: std::memcpy(in.mem + at, &h1, 2); break;
                case Load::I32: std::memcpy(in.mem + at, &i1, 4); break;
                default: break;
            }
            v.v.u = at;
        }
        else if (e->dbl)
            v.v.d = 1.0;
        else if (v.func)
            v.v.u = e->desc.v.u;
        else if (isStructValue(v))
            v.v.u = scratchBase;
        else
            v.v.i = 1;
        return v;
    }
    Value result()
    {
        Value r = in.top();
        r.v.d = 0.0;
        return r;
    }

    Interp& in;

private:
    int sp;
    // Next free scratch slot; slots are not reused within one Sim.
    int slot = 0;
    uint8_t saved[16 * scratchSlots];
};

// ---- leaves ----
struct ConstInt final : XExpr
{
    // Also serves addresses of strings, global arrays and functions, which are stored through v.u
    // and read back here through v.i.
    int32_t i(Interp&) override { return desc.v.i; }
};

struct ConstDouble final : XExpr
{
    double d(Interp&) override { return desc.v.d; }
};

// A variable of the current call frame. a() gives its script address from frameBase, while reads
// go directly through in.fp with no range check, as the offset comes from the symbol.
template <Load K> struct FrameVar final : XExpr
{
    int32_t off = 0;
    uint32_t a(Interp& in) override { return in.frameBase + (uint32_t) off; }
    int32_t i(Interp& in) override
    {
        if constexpr (K == Load::Addr)
            return (int32_t) (in.frameBase + (uint32_t) off);
        else
            return readAs<K>(in.fp + off);
    }
    double d(Interp& in) override { return readDouble(in.fp + off); }
};

// A variable at a fixed place. The host pointer is worked out once at translation, so in.mem must
// not move while these nodes are in use.
template <Load K> struct GlobalVar final : XExpr
{
    uint32_t addr = 0;
    const uint8_t* bytes = nullptr;
    uint32_t a(Interp&) override { return addr; }
    int32_t i(Interp&) override
    {
        if constexpr (K == Load::Addr)
            return (int32_t) addr;
        else
            return readAs<K>(bytes);
    }
    double d(Interp&) override { return readDouble(bytes); }
};

// The address of an array of the frame (arrays are values, not lvalues).
struct FrameAddress final : XExpr
{
    int32_t off = 0;
    int32_t i(Interp& in) override { return (int32_t) (in.frameBase + (uint32_t) off); }
};

// ---- reads and conversions ----
struct ReadValue final : XExpr
{
    // Passes on the operand's value unchanged under another description, as needed for unary plus,
    // the address of an array and a cast to double.
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return x->i(in); }
    double d(Interp& in) override { return x->d(in); }
};

// Put in by asInt wherever an integer operator meets a double operand.
struct DoubleToInt final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return doubleToInt(x->d(in)); }
};

struct IntToDouble final : XExpr
{
    XExpr* x = nullptr;
    double d(Interp& in) override { return (double) x->i(in); }
};

// Differs from IntToDouble for values with the top bit set: 0xFFFFFFFF becomes 4294967295.0 here
// and -1.0 there.
struct UnsignedToDouble final : XExpr
{
    XExpr* x = nullptr;
    double d(Interp& in) override { return (double) (uint32_t) x->i(in); }
};

// A pointer turned into a double gives 0.0, but the operand is still evaluated so that its effects
// and errors take place.
struct PointerToDouble final : XExpr
{
    XExpr* x = nullptr;
    double d(Interp& in) override
    {
        x->i(in);
        return 0.0;
    }
};

// ---- integer operators (binaryOp's integer paths; the operands are already ints) ----
struct OpMul { static int32_t f(Interp&, int32_t a, int32_t b) { return (int32_t) ((uint32_t) a * (uint32_t) b); } };
// INT32_MIN / -1 has no int32_t result and is undefined in C++, so it is answered directly with
// INT32_MIN.
struct OpDivS
{
    static int32_t f(Interp& in, int32_t a, int32_t b)
    {
        if (b == 0)
            in.ScriptError(27);
        return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    }
};
// Divides the bit patterns as unsigned numbers: -2 / 2 becomes 4294967294 / 2, which is
// 2147483647.
struct OpDivU
{
    static int32_t f(Interp& in, int32_t a, int32_t b)
    {
        if (b == 0)
            in.ScriptError(27);
        return (int32_t) ((uint32_t) a / (uint32_t) b);
    }
};
// Works on the unsigned bit patterns whatever the signs are: -7 % 3 becomes 4294967289 % 3, which
// is 0.
struct OpMod
{
    static int32_t f(Interp& in, int32_t a, int32_t b)
    {
        if (b == 0)
            in.ScriptError(27);
        return (int32_t) ((uint32_t) a % (uint32_t) b);
    }
};
// Goes through uint32_t so that overflow wraps, INT32_MAX + 1 giving INT32_MIN; signed overflow
// would be undefined in C++. OpSub and OpMul do the same.
struct OpAdd { static int32_t f(Interp&, int32_t a, int32_t b) { return (int32_t) ((uint32_t) a + (uint32_t) b); } };
struct OpSub { static int32_t f(Interp&, int32_t a, int32_t b) { return (int32_t) ((uint32_t) a - (uint32_t) b); } };
// The count is cut to 0..31, because a C++ shift by 32 or more is undefined: a shift by 33 moves
// one place.
struct OpShl { static int32_t f(Interp&, int32_t a, int32_t b) { return (int32_t) ((uint32_t) a << (b & 31)); } };
struct OpShr { static int32_t f(Interp&, int32_t a, int32_t b) { return a >> (b & 31); } };
struct OpAnd { static int32_t f(Interp&, int32_t a, int32_t b) { return a & b; } };
struct OpXor { static int32_t f(Interp&, int32_t a, int32_t b) { return a ^ b; } };
struct OpOr { static int32_t f(Interp&, int32_t a, int32_t b) { return a | b; } };
struct OpLtS { static int32_t f(Interp&, int32_t a, int32_t b) { return a < b; } };
struct OpGtS { static int32_t f(Interp&, int32_t a, int32_t b) { return a > b; } };
struct OpLeS { static int32_t f(Interp&, int32_t a, int32_t b) { return a <= b; } };
struct OpGeS { static int32_t f(Interp&, int32_t a, int32_t b) { return a >= b; } };
// The unsigned comparisons treat -1 as 4294967295, so -1 < 1 gives 0.
struct OpLtU { static int32_t f(Interp&, int32_t a, int32_t b) { return (uint32_t) a < (uint32_t) b; } };
struct OpGtU { static int32_t f(Interp&, int32_t a, int32_t b) { return (uint32_t) a > (uint32_t) b; } };
struct OpLeU { static int32_t f(Interp&, int32_t a, int32_t b) { return (uint32_t) a <= (uint32_t) b; } };
struct OpGeU { static int32_t f(Interp&, int32_t a, int32_t b) { return (uint32_t) a >= (uint32_t) b; } };
struct OpEq { static int32_t f(Interp&, int32_t a, int32_t b) { return a == b; } };
struct OpNe { static int32_t f(Interp&, int32_t a, int32_t b) { return a != b; } };

// Names the integer operation that integerOperation picks. intNode, compoundVar and compoundLvalue
// turn it into one of the classes above, so a new entry needs a case in each of them that is to
// support it.
enum class IntOp : uint8_t { Mul, DivS, DivU, Mod, Add, Sub, Shl, Shr, And, Xor, Or, LtS, GtS, LeS, GeS, LtU, GtU, LeU, GeU, Eq, Ne };

// How operands are fetched: a node, or, for the commonest leaves, directly.
struct FNode
{
    XExpr* e;
    int32_t get(Interp& in) const { return e->i(in); }
};
// Reads a 4-byte frame variable without a virtual call. It is chosen through frameWord, which
// variable() sets for Load::I32 only.
struct FFrame
{
    int32_t off;
    int32_t get(Interp& in) const { return readAs<Load::I32>(in.fp + off); }
};
struct FGlobal
{
    const uint8_t* p;
    int32_t get(Interp&) const { return readAs<Load::I32>(p); }
};
struct FConst
{
    int32_t v;
    int32_t get(Interp&) const { return v; }
};

// The fetchers are template arguments, so variables and constants are read inline. The two fetches
// are separate statements because C++ leaves the order of function arguments open, and the left
// one must come first.
template <class Op, class L, class R> struct BinInt final : XExpr
{
    L l;
    R r;
    BinInt(L a, R b) : l(a), r(b) {}
    int32_t i(Interp& in) override
    {
        const int32_t a = l.get(in);
        const int32_t b = r.get(in);
        return Op::f(in, a, b);
    }
};

// ---- double operators ----
struct DMul { static double f(Interp&, double a, double b) { return a * b; } };
// A zero divisor, negative zero included, raises the same error 27 as the integer divisions.
struct DDiv
{
    static double f(Interp& in, double a, double b)
    {
        if (b == 0.0)
            in.ScriptError(27);
        return a / b;
    }
};
struct DAdd { static double f(Interp&, double a, double b) { return a + b; } };
struct DSub { static double f(Interp&, double a, double b) { return a - b; } };
struct DLt { static int32_t f(double a, double b) { return a < b; } };
struct DGt { static int32_t f(double a, double b) { return a > b; } };
struct DLe { static int32_t f(double a, double b) { return a <= b; } };
struct DGe { static int32_t f(double a, double b) { return a >= b; } };
struct DEq { static int32_t f(double a, double b) { return a == b; } };
// With a NaN on either side the operands count as unequal, so the result is 1.
struct DNe { static int32_t f(double a, double b) { return !(a == b); } };

template <class Op> struct BinDouble final : XExpr
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    double d(Interp& in) override
    {
        const double a = l->d(in);
        const double b = r->d(in);
        return Op::f(in, a, b);
    }
};

// Compares doubles but yields an int, so the result comes from i() and the node is not marked as
// double.
template <class Op> struct CmpDouble final : XExpr
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    int32_t i(Interp& in) override
    {
        const double a = l->d(in);
        const double b = r->d(in);
        return Op::f(a, b);
    }
};

// Pointer plus or minus an integer, either operand first.
struct PointerStep final : XExpr
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    int32_t step = 0;
    bool pointerLeft = true, subtract = false;
    int32_t i(Interp& in) override
    {
        const int32_t a = l->i(in);
        const int32_t b = r->i(in);
        const uint32_t p = (uint32_t) (pointerLeft ? a : b);
        // Multiplied in 64 bits and then cut to 32, so negative counts wrap correctly: 0x1000 plus
        // -2 elements of 4 bytes adds 0xFFFFFFF8 and gives 0xFF8.
        const uint32_t delta = (uint32_t) ((int64_t) (pointerLeft ? b : a) * step);
        return (int32_t) (subtract ? p - delta : p + delta);
    }
};

// Takes the byte distance as a signed number and divides it by the element size: 0x1010 - 0x1000
// with step 4 gives 4.
struct PointerDifference final : XExpr
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    int32_t step = 1;
    int32_t i(Interp& in) override
    {
        const uint32_t a = (uint32_t) l->i(in);
        const uint32_t b = (uint32_t) r->i(in);
        return (int32_t) ((int64_t) (int32_t) (a - b) / step);
    }
};

// Any operation, with the evaluator's own code on materialised operands: the node's push leaves
// the result on the evaluator's stack, which is read back and popped.
template <class Node> struct OnStack : XExpr
{
    // Each call carries out the whole operation, side effects included, so the user of a node must
    // call exactly one of i() and d(), once per evaluation.
    Payload eval(Interp& in)
    {
        const int base = in.sp;
        static_cast<Node*>(this)->push(in);
        return topPayload(in, base);
    }
    int32_t i(Interp& in) override { return eval(in).i; }
    double d(Interp& in) override { return eval(in).d; }
};

// Materialising leaves a left lvalue unread until binaryOp applies, after the right side has run.
// makeBinary falls back on this node when that order matters or no specialised node fits.
struct GenericBinary final : OnStack<GenericBinary>
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    uint8_t op = 0;
    void push(Interp& in)
    {
        materialise(in, l);
        materialise(in, r);
        in.binaryOp(op);
    }
};

// For the assignments makeAssign has no specialised node for. The target goes on the stack as an
// lvalue, so assignApply makes the store itself.
struct GenericAssign final : OnStack<GenericAssign>
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    uint8_t op = 0;
    void push(Interp& in)
    {
        materialise(in, l);
        materialise(in, r);
        in.assignApply(op);
    }
};

struct GenericUnary final : OnStack<GenericUnary>
{
    XExpr* x = nullptr;
    uint8_t op = 0;
    void push(Interp& in)
    {
        materialise(in, x);
        in.applyUnary(op);
    }
};

// Used for operands such as char, short and double variables, which IncDecIntLvalue and
// IncDecPointer do not cover.
struct GenericIncDec final : OnStack<GenericIncDec>
{
    XExpr* x = nullptr;
    bool inc = true, post = false;
    void push(Interp& in)
    {
        materialise(in, x);
        in.incdec(inc, post);
    }
};

struct GenericCast final : OnStack<GenericCast>
{
    XExpr* x = nullptr;
    TypeInfo type;
    void push(Interp& in)
    {
        materialise(in, x);
        in.castTo(type);
    }
};

// ---- unary operators ----
struct NotInt final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return x->i(in) == 0 ? 1 : 0; }
};

struct ComplementInt final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return ~x->i(in); }
};

// Subtracts in unsigned arithmetic, so negating INT32_MIN wraps back to INT32_MIN instead of
// overflowing.
struct NegateInt final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return (int32_t) (0u - (uint32_t) x->i(in)); }
};

struct NegateDouble final : XExpr
{
    XExpr* x = nullptr;
    double d(Interp& in) override { return -x->d(in); }
};

// Calls a() alone, so taking an address does not read the variable.
struct AddressOf final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override { return (int32_t) x->a(in); }
};

// *p: the address is the pointer's value.
struct Deref final : XExpr
{
    // makeUnary builds this when the result of * is not an lvalue; i() then hands the pointer on
    // without reading memory. For lvalue results it uses At instead.
    XExpr* x = nullptr;
    uint32_t a(Interp& in) override { return (uint32_t) x->i(in); }
    int32_t i(Interp& in) override { return lv ? loadI(in, (uint32_t) x->i(in)) : x->i(in); }
    double d(Interp& in) override { return loadD(in, (uint32_t) x->i(in)); }
};

// castTo for integer targets: 0 none, 1 signed char, 2 unsigned char, 3 short, 4 unsigned short.
struct CastInt final : XExpr
{
    // Narrows and widens again: 300 in mode 1 keeps the low byte 0x2C and gives 44, and 70000 in
    // mode 3 gives 4464. Pointer, int and long targets use mode 0.
    XExpr* x = nullptr;
    uint8_t mode = 0;
    int32_t i(Interp& in) override
    {
        const int32_t v = x->i(in);
        switch (mode)
        {
            case 1: return (int32_t) (int8_t) v;
            case 2: return (int32_t) (uint8_t) v;
            case 3: return (int32_t) (int16_t) v;
            case 4: return (int32_t) (uint16_t) v;
            default: return v;
        }
    }
};

// Evaluates the operand as a read, so that a bad address still raises its error, and throws the
// value away.
struct CastVoid final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override
    {
        if (x->readsDouble())
            x->d(in);
        else
            x->i(in);
        return 0;
    }
};

// ---- subscripts and members ----
// An lvalue whose address the node computes: reading it reads K there (Addr: the address).
template <Load K, class Node> struct ReadsAtAddress : XExpr
{
    // The node's own a(), called directly: the node is final.
    uint32_t address(Interp& in) { return static_cast<Node*>(this)->Node::a(in); }
    // The address is worked out once and then range-checked by in.at for as many bytes as K reads;
    // with K as Addr no memory is touched.
    int32_t i(Interp& in) override
    {
        const uint32_t addr = address(in);
        if constexpr (K == Load::Addr)
            return (int32_t) addr;
        else
            return readAs<K>(in.at(addr, loadSize(K)));
    }
    double d(Interp& in) override { return readDouble(in.at(address(in), 8)); }
};

// Computes base plus index times step, fetching the base first. Base 0x2000, index 3 and step 8
// give 0x2018; index -1 gives 0x1FF8 by wrapping.
template <Load K, class B, class I> struct Index final : ReadsAtAddress<K, Index<K, B, I>>
{
    B base;
    I index;
    int32_t step;
    Index(B b, I ix, int32_t s) : base(b), index(ix), step(s) {}
    uint32_t a(Interp& in) override
    {
        const uint32_t b = (uint32_t) base.get(in);
        const int32_t k = index.get(in);
        return b + (uint32_t) ((int64_t) k * step);
    }
};

// The base of a member or of *p: a node's value, its address, or a 4-byte variable's contents.
struct FAddress
{
    XExpr* e;
    int32_t get(Interp& in) const { return (int32_t) e->a(in); }
};

// A member at an offset from its base, or (offset 0) the target of a pointer.
template <Load K, class B> struct At final : ReadsAtAddress<K, At<K, B>>
{
    B base;
    int32_t off;
    At(B b, int32_t offset) : base(b), off(offset) {}
    // Adds in unsigned arithmetic and makes no check itself; the read or store that follows checks
    // the sum.
    uint32_t a(Interp& in) override { return (uint32_t) base.get(in) + (uint32_t) off; }
};

// ---- assignments ----
struct TFrame
{
    // The assignment counterpart of FFrame: it can write as well as read, so one node class serves
    // frame and global targets.
    int32_t off;
    int32_t get(Interp& in) const { return readAs<Load::I32>(in.fp + off); }
    void put(Interp& in, int32_t v) const { std::memcpy(in.fp + off, &v, 4); }
};
struct TGlobal
{
    uint8_t* p;
    int32_t get(Interp&) const { return readAs<Load::I32>(p); }
    void put(Interp&, int32_t v) const { std::memcpy(p, &v, 4); }
};

// An integer into a 4-byte int variable: assignApply's shortcut.
template <class T> struct AssignIntVar final : XExpr
{
    T t;
    XExpr* v;
    AssignIntVar(T target, XExpr* value) : t(target), v(value) {}
    int32_t i(Interp& in) override
    {
        // The value is computed before the variable is touched, and may itself change that
        // variable.
        const int32_t x = v->i(in);
        t.put(in, x);
        return x;
    }
};

// Takes the target's address first, then the value, and range-checks the address at the store. A
// bad address is thus reported after the right side has had its effects.
struct AssignIntLvalue final : XExpr
{
    XExpr* l = nullptr;
    XExpr* v = nullptr;
    int32_t i(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        const int32_t x = v->i(in);
        std::memcpy(in.at(addr, 4), &x, 4);
        return x;
    }
};

// store() of a converted value, then the target read back.
struct AssignStore final : XExpr
{
    XExpr* l = nullptr;
    XExpr* v = nullptr;   // already converted for the target
    Store kind = Store::I32;
    // Evaluates the value and stores it with the target's width. It is called after the address
    // has been worked out, which keeps the left-then-right order.
    void put(Interp& in, uint32_t addr)
    {
        switch (kind)
        {
            case Store::F64:
            {
                const double x = v->d(in);
                std::memcpy(in.at(addr, 8), &x, 8);
                return;
            }
            case Store::B8:
            {
                // The low byte is kept: 300 is stored as 44.
                const int32_t x = v->i(in);
                *in.at(addr, 1) = (uint8_t) x;
                return;
            }
            case Store::B16:
            {
                const uint16_t x = (uint16_t) v->i(in);
                std::memcpy(in.at(addr, 2), &x, 2);
                return;
            }
            default:
            {
                const int32_t x = v->i(in);
                std::memcpy(in.at(addr, 4), &x, 4);
                return;
            }
        }
    }
    int32_t i(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        put(in, addr);
        // The result is read back through the target and not taken from the value, so it shows
        // what was stored: assigning 300 to a char variable yields 44.
        return l->loadI(in, addr);
    }
    double d(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        put(in, addr);
        return l->loadD(in, addr);
    }
};

// x op= v for a 4-byte int variable: v first, then the variable read, as the evaluator does.
template <class Op, class T> struct CompoundIntVar final : XExpr
{
    T t;
    XExpr* v;
    CompoundIntVar(T target, XExpr* value) : t(target), v(value) {}
    int32_t i(Interp& in) override
    {
        // The order shows in x += (x = 5): the right side sets x to 5 and gives 5, then x is read
        // as 5 and becomes 10.
        const int32_t b = v->i(in);
        const int32_t r = Op::f(in, t.get(in), b);
        t.put(in, r);
        return r;
    }
};

template <class Op> struct CompoundIntLvalue final : XExpr
{
    XExpr* l = nullptr;
    XExpr* v = nullptr;
    int32_t i(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        int32_t b;
        // For an lvalue right side just the address is computed at first; the target is read next
        // and the right value last. If both addresses are bad, the error for the target comes
        // first.
        if (v->lv)
        {
            const uint32_t va = v->a(in);
            const int32_t cur = readAs<Load::I32>(in.at(addr, 4));
            b = v->loadI(in, va);
            const int32_t r = Op::f(in, cur, b);
            std::memcpy(in.at(addr, 4), &r, 4);
            return r;
        }
        b = v->i(in);
        const int32_t r = Op::f(in, readAs<Load::I32>(in.at(addr, 4)), b);
        std::memcpy(in.at(addr, 4), &r, 4);
        return r;
    }
};

// Goes through in.mem without a range check, so l must be an unchecked lvalue; makeAssign tests
// for that before building it.
template <class Op> struct CompoundDoubleVar final : XExpr
{
    XExpr* l = nullptr;   // an unchecked double variable
    XExpr* v = nullptr;   // converted to double
    double d(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        const double b = v->d(in);
        const double r = Op::f(in, readDouble(in.mem + addr), b);
        std::memcpy(in.mem + addr, &r, 8);
        return r;
    }
};

// Direction and result are fixed by the template arguments. Unsigned arithmetic makes the counter
// wrap at the ends of its range.
template <bool Inc, bool Post, class T> struct IncDecIntVar final : XExpr
{
    T t;
    explicit IncDecIntVar(T target) : t(target) {}
    int32_t i(Interp& in) override
    {
        const uint32_t old = (uint32_t) t.get(in);
        const uint32_t updated = Inc ? old + 1u : old - 1u;
        t.put(in, (int32_t) updated);
        return (int32_t) (Post ? old : updated);
    }
};

struct IncDecIntLvalue final : XExpr
{
    XExpr* l = nullptr;
    bool inc = true, post = false;
    int32_t i(Interp& in) override
    {
        // The address is evaluated a single time for both the read and the write, so a[i++]++
        // moves i one step.
        uint8_t* p = in.at(l->a(in), 4);
        uint32_t old;
        std::memcpy(&old, p, 4);
        const uint32_t updated = inc ? old + 1u : old - 1u;
        std::memcpy(p, &updated, 4);
        return (int32_t) (post ? old : updated);
    }
};

// Moves by the element's stride in bytes instead of by 1; with step 4, a pointer 0x1000 becomes
// 0x1004.
struct IncDecPointer final : XExpr
{
    XExpr* l = nullptr;
    uint32_t step = 0;
    bool inc = true, post = false;
    int32_t i(Interp& in) override
    {
        const uint32_t addr = l->a(in);
        const uint32_t old = (uint32_t) l->loadI(in, addr);
        const uint32_t updated = inc ? old + step : old - step;
        std::memcpy(in.at(addr, 4), &updated, 4);
        return (int32_t) (post ? old : updated);
    }
};

// ---- logical operators, conditional, comma ----
struct AndNode final : XExpr
{
    // Both operands are already ints, converted by truth(). The right one is evaluated only if the
    // left is nonzero, and the result is 0 or 1.
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    int32_t i(Interp& in) override { return l->i(in) != 0 && r->i(in) != 0 ? 1 : 0; }
};

struct OrNode final : XExpr
{
    XExpr* l = nullptr;
    XExpr* r = nullptr;
    int32_t i(Interp& in) override { return l->i(in) != 0 || r->i(in) != 0 ? 1 : 0; }
};

// Evaluates the condition and then one branch. The node has a single description for both
// branches, which is why Parser::conditional insists that they match.
struct ConditionalNode final : XExpr
{
    XExpr* c = nullptr;
    XExpr* t = nullptr;
    XExpr* f = nullptr;
    int32_t i(Interp& in) override { return c->i(in) != 0 ? t->i(in) : f->i(in); }
    double d(Interp& in) override { return c->i(in) != 0 ? t->d(in) : f->d(in); }
    uint32_t a(Interp& in) override { return c->i(in) != 0 ? t->a(in) : f->a(in); }
};

// Runs the leading expressions for their effects and then behaves like the last one, which may be
// an lvalue.
struct CommaNode final : XExpr
{
    std::vector<XExpr*> first;
    XExpr* last = nullptr;
    void before(Interp& in)
    {
        for (XExpr* e : first)
            e->run(in);
    }
    int32_t i(Interp& in) override
    {
        before(in);
        return last->i(in);
    }
    double d(Interp& in) override
    {
        before(in);
        return last->d(in);
    }
    uint32_t a(Interp& in) override
    {
        before(in);
        return last->a(in);
    }
};

// The size was worked out at translation and sits in desc; the operand is still run each time,
// effects included.
struct SizeofNode final : XExpr
{
    XExpr* x = nullptr;
    int32_t i(Interp& in) override
    {
        x->run(in);
        return desc.v.i;
    }
};

// ---- calls ----
struct CallScript final : XExpr
{
    const XFunction* fn = nullptr;
    std::vector<XExpr*> args;      // converted for their parameters (the extra ones as read)
    std::vector<uint8_t> asDouble;
    // All arguments are evaluated into a local buffer before the callee is entered, so an argument
    // that contains a call of its own cannot disturb the others.
    void call(Interp& in)
    {
        Payload buf[maxCallArgs];
        const size_t n = args.size();
        for (size_t k = 0; k < n; ++k)
        {
            if (asDouble[k])
                buf[k].d = args[k]->d(in);
            else
                buf[k].i = args[k]->i(in);
        }
        callTranslated(in, *fn, buf, (int) n);
    }
    int32_t i(Interp& in) override
    {
        call(in);
        // Read straight after the call, since the next translated call overwrites in.ret.
        return in.ret.i;
    }
    double d(Interp& in) override
    {
        call(in);
        return in.ret.d;
    }
};

struct CallBuiltin final : XExpr
{
    int id = 0;
    std::vector<XExpr*> args;
    // Puts the arguments on the evaluator's stack as plain values, calls the library function and
    // takes the stack back down. The result stays in in.libResult.
    void call(Interp& in)
    {
        const int start = in.sp;
        for (XExpr* e : args)
        {
            Payload p;
            p.d = 0.0;
            if (e->readsDouble())
                p.d = e->d(in);
            else
                p.i = e->i(in);
            // The slot is taken after the argument's value is known, because computing it may use
            // the stack.
            Value& v = in.pushSlot();
            v = e->desc;
            // The payload already holds the value read, not an address, so the slot must no longer
            // count as an lvalue.
            v.lvalue = 0;
            if (e->lv)
                v.fromVar = 1;
            else
                v.fromVar = e->fromVar == -1 ? in.retFromVar : (uint8_t) e->fromVar;
            std::memcpy(&v.v, &p, sizeof p);
        }
        // Set after all arguments have been evaluated, because a library call inside an argument
        // sets these same fields.
        in.argBase = start;
        in.argCount = in.sp - start;
        in.libResult = Value();
        in.CallLibraryFunction(id);
        // Taken right after the call, before anything else can change errno, and copied to the
        // script's own errno variable.
        const int32_t err = errno;
        std::memcpy(in.mem + in.errnoAddr, &err, 4);
        in.sp = start;
    }
    int32_t i(Interp& in) override
    {
        call(in);
        return in.libResult.v.i;
    }
    double d(Interp& in) override
    {
        call(in);
        return in.libResult.v.d;
    }
};

// ---- the parser ----
class Parser
{
public:
    Parser(ExprTranslator& translator) : tr(translator), in(translator.in), prog(translator.prog) {}

    // Parses a comma list starting at pos and sets end to the position of the first token not
    // used. The entry points differ just in the grammar level they begin at.
    std::vector<XExpr*> expression(uint32_t pos, uint32_t& end)
    {
        read(pos);
        auto list = commaList();
        end = cur;
        return list;
    }

    XExpr* assignmentAt(uint32_t pos, uint32_t& end)
    {
        read(pos);
        XExpr* e = assignment();
        end = cur;
        return e;
    }

    XExpr* conditionalAt(uint32_t pos, uint32_t& end)
    {
        read(pos);
        XExpr* e = conditional();
        end = cur;
        return e;
    }

    // The current token and its position. read() keeps them in step with next and operand, so the
    // cursor is moved through read() or advance() alone.
    uint8_t code = TK_END;
    uint32_t cur = 0;

private:
    ExprTranslator& tr;
    Interp& in;
    TranslatedProgram& prog;
    uint32_t next = 0;
    int32_t operand = 0;
    // Nesting depth shared by all Nest guards of this parser.
    int depth = 0;

    // When the limit is exceeded the constructor throws before the object is complete, so the
    // count is not lowered; the bail gives up this parse and with it the parser.
    struct Nest
    {
        int& d;
        explicit Nest(int& depthRef) : d(depthRef)
        {
            if (++d > maxNesting)
                throw TranslateBail {};
        }
        ~Nest() { --d; }
    };

    // Gives the expression up without raising a script error.
    [[noreturn]] static void bail() { throw TranslateBail {}; }

    // A line record inside the expression would move the current line while it is evaluated.
    void read(uint32_t p)
    {
        if (p < tokenBase || p >= in.tokenEnd)
            bail();
        code = in.mem[p];
        cur = p;
        if (code == TK_LINE || code == TK_END)
            bail();
        next = p + in.tokenSize(p);
        // A size of zero, or a token reaching past the end, would make the cursor stand still or
        // run out of the token area.
        if (next <= p || next > in.tokenEnd)
            bail();
        switch (code)
        {
            case TK_FUNCDEF: case TK_FUNC: case TK_INT: case TK_LONG: case TK_NAME: case TK_SYM: case TK_MEMBER: case TK_LABEL:
                // These tokens carry a 4-byte operand behind the code byte, and TK_CHAR a single
                // byte. Strings and doubles are read by primary() itself.
                operand = (int32_t) in.rd32(p + 1);
                break;
            case TK_CHAR:
                operand = in.mem[p + 1];
                break;
            default:
                operand = 0;
                break;
        }
    }
    void advance() { read(next); }

    // Creates a node in prog and derives lv and dbl from the description. Code that changes desc,
    // or creates nodes through prog.expr, has to set the two flags itself.
    template <class T> T* node(const Value& desc)
    {
        T* n = prog.expr<T>();
        n->desc = desc;
        n->lv = desc.lvalue != 0;
        n->dbl = !n->lv && isDoubleValue(desc);
        return n;
    }

    // The value of e is used: a result nobody can describe cannot be.
    static void need(const XExpr* e)
    {
        // Type 0xFF marks a call result whose type is not known at translation. Such a call may
        // stand where its value is dropped, but not as an operand.
        if (e->desc.type == 0xFF)
            bail();
    }

    // Sets effects and fails from the operands. With reads true, an operand that is a checked
    // lvalue adds the chance of a failing read. Both flags are overwritten, so a node with effects
    // of its own must set them afterwards.
    static void inherit(XExpr* n, std::initializer_list<const XExpr*> parts, bool reads)
    {
        n->effects = false;
        n->fails = false;
        for (const XExpr* p : parts)
        {
            n->effects = n->effects || p->effects;
            n->fails = n->fails || p->fails || (reads && p->lv && p->checked);
        }
    }

    // ---- grammar ----
    std::vector<XExpr*> commaList()
    {
        // Empty entries in a list are given up, here before the first comma and below after any
        // later one.
        if (code == ',')
            bail();
        std::vector<XExpr*> list;
        for (;;)
        {
            list.push_back(assignment());
            if (code != ',')
                return list;
            advance();
            if (code == ';' || code == ',')
                bail();
        }
    }

    // Recurses on the right side, so a = b = c is built as a = (b = c). The left side is parsed as
    // a conditional, and makeAssign decides whether it can be assigned to.
    XExpr* assignment()
    {
        Nest nest(depth);
        XExpr* l = conditional();
        const uint8_t op = code;
        if (op != '=' && !isCompoundAssign(op))
            return l;
        advance();
        XExpr* r = assignment();
        return makeAssign(op, l, r);
    }

    XExpr* conditional()
    {
        XExpr* c = binary(1);
        if (code != '?')
            return c;
        need(c);
        simTruth(c);
        advance();
        const uint32_t tStart = cur;
        XExpr* t = assignment();
        // The evaluator passes over the branch it does not take by scanning tokens. If that scan
        // stops elsewhere than this parse, the two would go on from different places, so the
        // expression is given up.
        if (code != ':' || skipEnd(tStart, 3) != cur)
            bail();
        advance();
        const uint32_t fStart = cur;
        XExpr* f = conditional();
        if (skipEnd(fStart, 4) != cur)
            bail();
        need(t);
        need(f);
        // One node can describe just one result, so branches that differ in type, lvalue state or
        // width are given up instead of being converted.
        if (!sameDescription(t->desc, f->desc) || t->lv != f->lv || t->desc.lvalue != f->desc.lvalue || t->dbl != f->dbl
            || (t->lv && (t->load != f->load)))
            bail();
        auto* n = node<ConditionalNode>(t->desc);
        n->c = tr.truth(c);
        n->t = t;
        n->f = f;
        n->load = t->load;
        n->checked = t->checked || f->checked;
        // Where the branches disagree the flag depends on the run; -2 records that, and
        // builtinCall refuses such arguments.
        n->fromVar = t->fromVar == f->fromVar ? t->fromVar : -2;
        // The branches may be passed on as unread lvalues, so their reads are not counted here.
        // The condition is read in any case, and the next line adds its possible failure.
        inherit(n, { c, t, f }, false);
        n->fails = n->fails || (c->lv && c->checked);
        return n;
    }

    // Precedence climbing: the right operand is parsed with p + 1, so an operator of equal rank
    // ends it. In a - b - c the inner call returns b, and the loop builds (a - b) - c.
    XExpr* binary(int minPrec)
    {
        Nest nest(depth);
        XExpr* e = unary();
        for (;;)
        {
            const uint8_t op = code;
            const int p = binaryPrecedence(op);
            // 0 stands for a token that is no binary operator; a lower rank than asked for belongs
            // to an outer call.
            if (p == 0 || p < minPrec)
                return e;
            advance();
            if (op == TK_AND || op == TK_OR)
            {
                need(e);
                simTruth(e);
                const uint32_t rStart = cur;
                XExpr* r = binary(p + 1);
                // The same comparison with the evaluator's token scan as in conditional(): kind 1
                // for the right side of &&, kind 2 for that of ||.
                if (skipEnd(rStart, op == TK_AND ? 1 : 2) != cur)
                    bail();
                need(r);
                simTruth(r);
                XExpr* n;
                if (op == TK_AND)
                {
                    auto* a = node<AndNode>(Value());
                    a->l = tr.truth(e);
                    a->r = tr.truth(r);
                    n = a;
                }
                else
                {
                    auto* o = node<OrNode>(Value());
                    o->l = tr.truth(e);
                    o->r = tr.truth(r);
                    n = o;
                }
                inherit(n, { e, r }, true);
                e = n;
                continue;
            }
            XExpr* r = binary(p + 1);
            e = makeBinary(op, e, r);
        }
    }

    XExpr* unary()
    {
        Nest nest(depth);
        switch (code)
        {
            case '!': case '~': case '-': case '+': case '*': case '&':
            {
                const uint8_t op = code;
                advance();
                XExpr* x = unary();
                return makeUnary(op, x);
            }
            case TK_INC:
            case TK_DEC:
            {
                const bool inc = code == TK_INC;
                advance();
                XExpr* x = unary();
                return makeIncDec(x, inc, false);
            }
            case KW_SIZEOF:
            {
                advance();
                // A type name gives a constant; any other operand is parsed as a unary expression
                // and sized by its description.
                if (code == '(' && in.isTypeStartAt(next))
                {
                    TypeInfo t;
                    parseType(t);
                    Value v;
                    v.v.i = in.typeSize(t);
                    auto* n = node<ConstInt>(v);
                    n->effects = n->fails = false;
                    n->isConst = true;
                    return n;
                }
                XExpr* x = unary();
                need(x);
                const Value& v = x->desc;
                int32_t size;
                // An array's size is the element size times all its dimensions, worked out in 64
                // bits. If more pointer levels than dimensions remain, the elements are pointers
                // of 4 bytes: with dimensions 3 and 2 that gives 24.
                if (v.ndims > 0)
                {
                    int64_t s = v.ptr > v.ndims ? 4 : v.size;
                    for (int k = 0; k < v.ndims; ++k)
                        s *= v.dims[k];
                    size = (int32_t) s;
                }
                else if (v.ptr > 0 || v.func)
                    size = 4;
                else
                    size = v.size;
                Value r;
                r.v.i = size;
                auto* n = node<SizeofNode>(r);
                n->x = x;
                inherit(n, { x }, false);
                return n;
            }
            case '(':
                // A cast takes a unary operand, so in (int) a + b it covers a alone.
                if (in.isTypeStartAt(next))
                {
                    TypeInfo t;
                    parseType(t);
                    XExpr* x = unary();
                    return makeCast(t, x);
                }
                return postfix();
            default:
                return postfix();
        }
    }

    // A type name in parentheses, read by the evaluator's own parser; the cursor is on '('.
    void parseType(TypeInfo& t)
    {
        // A structure tag that does not exist yet would be created by the parse.
        for (uint32_t p = next; p < in.tokenEnd && in.mem[p] != ')'; p += in.tokenSize(p))
        {
            // Also gives up on type names with nested parentheses, brackets or a structure body,
            // and on a line record, which would move the current line.
            const uint8_t c = in.mem[p];
            if (c == TK_LINE || c == TK_END || c == '{' || c == '(' || c == '[')
                bail();
            if (c == KW_STRUCT || c == KW_UNION)
            {
                // The tag follows the keyword either as a resolved symbol or as a name; a name
                // must already be found, or the evaluator's parser would add it.
                const uint32_t q = p + 1;
                if (in.mem[q] == TK_NAME)
                {
                    if (in.FindSymbol((int32_t) in.rd32(q + 1), true) < 0)
                        bail();
                }
                else if (in.mem[q] != TK_SYM)
                    bail();
            }
        }
        // Moves the evaluator's own token reader to the parenthesis: the first NextToken loads it,
        // the second loads the first token of the type. Afterwards this parser's cursor takes over
        // from the closing one.
        in.tp = cur;
        in.NextToken();   // '('
        in.NextToken();
        if (!in.parseTypeName(t) || in.tok != ')')
            bail();
        read(in.tokPos);
        advance();
    }

    XExpr* postfix()
    {
        XExpr* e = primary();
        int subscripts = 0;
        for (;;)
        {
            switch (code)
            {
                case '[':
                    // At most four subscripts in a row are translated; a call in between starts
                    // the count again.
                    if (++subscripts > 4)
                        bail();
                    e = subscript(e);
                    continue;
                case '(':
                    e = call(e);
                    subscripts = 0;
                    continue;
                case '.':
                case TK_ARROW:
                    e = member(e, code == TK_ARROW);
                    continue;
                case TK_INC:
                case TK_DEC:
                {
                    const bool inc = code == TK_INC;
                    advance();
                    e = makeIncDec(e, inc, true);
                    continue;
                }
                default:
                    return e;
            }
        }
    }

    XExpr* primary()
    {
        switch (code)
        {
            case TK_INT:
            case TK_LONG:
            case TK_CHAR:
            {
                // A default Value serves plain integers. TK_LONG changes the type, while a
                // character constant keeps the type but has size 1.
                Value v;
                if (code == TK_LONG)
                    v.type = T_LONG;
                else if (code == TK_CHAR)
                    v.size = 1;
                v.v.i = operand;
                auto* n = node<ConstInt>(v);
                n->effects = n->fails = false;
                n->isConst = true;
                advance();
                return n;
            }
            case TK_FLOAT:
            {
                Value v;
                v.type = T_DOUBLE;
                v.size = 8;
                // The eight bytes directly follow the code byte and need not be aligned, hence
                // memcpy.
                std::memcpy(&v.v.d, in.mem + cur + 1, 8);
                auto* n = node<ConstDouble>(v);
                n->effects = n->fails = false;
                advance();
                return n;
            }
            case TK_STRING:
            {
                Value v;
                v.type = T_CHAR;
                v.size = 1;
                v.ptr = 1;
                v.ndims = 1;
                // The stored word is 4 more than the array length: a word of 10 gives 6 elements.
                // The text is used in place in the token stream, behind the code byte and that
                // word.
                v.dims[0] = (int32_t) in.rd32(cur + 1) - 4;
                v.v.u = cur + 5;
                auto* n = node<ConstInt>(v);
                n->effects = n->fails = false;
                n->isConst = true;
                advance();
                return n;
            }
            case TK_SYM:
            {
                XExpr* n = symbol(operand);
                advance();
                return n;
            }
            case TK_FUNC:
            case TK_FUNCDEF:
            {
                const int f = operand;
                if (f < 0 || f >= (int) in.funcs.size())
                    bail();
                Value v;
                v.func = 1;
                v.type = in.funcs[(size_t) f].ret.type;
                v.ptr = 1;
                v.size = 4;
                v.ref = f;
                // A function's value is its index added to functionPointerBase; call() subtracts
                // the base again to find the function.
                v.v.u = functionPointerBase + (uint32_t) f;
                auto* n = node<ConstInt>(v);
                n->effects = n->fails = false;
                n->isConst = true;
                advance();
                return n;
            }
            case '(':
            {
                advance();
                auto list = commaList();
                if (code != ')')
                    bail();
                advance();
                return commaOf(list);
            }
            default:
                bail();
        }
    }

    XExpr* commaOf(const std::vector<XExpr*>& list)
    {
        // A single expression is returned as it is, so a parenthesised variable or constant keeps
        // its frameWord, globalWord or isConst shortcut.
        if (list.size() == 1)
            return list[0];
        XExpr* last = list.back();
        auto* n = node<CommaNode>(last->desc);
        n->first.assign(list.begin(), list.end() - 1);
        n->last = last;
        // Copied from the last expression, lvalue state included. The shortcuts frameWord,
        // globalWord and isConst are not copied, because using them would bypass the leading
        // expressions.
        n->lv = last->lv;
        n->dbl = last->dbl;
        n->load = last->load;
        n->checked = last->checked;
        n->fromVar = last->fromVar;
        n->effects = n->fails = false;
        for (XExpr* e : list)
        {
            n->effects = n->effects || e->effects;
            n->fails = n->fails || e->fails;
        }
        return n;
    }

    // pushSymbol
    XExpr* symbol(int32_t sym)
    {
        if (sym < 0 || sym >= (int32_t) in.pool.size())
            bail();
        const Symbol& s = in.pool[(size_t) sym];
        // An enumeration constant has no storage; its value goes into the node directly.
        if (s.enumConst)
        {
            Value v;
            v.v.i = s.value;
            auto* n = node<ConstInt>(v);
            n->effects = n->fails = false;
            n->isConst = true;
            return n;
        }
        if (s.typedefName || s.isTag || s.member)
            bail();
        const TypeInfo& t = s.t;
        Value v = in.valueOfType(t);
        // An array is a value, namely its address, and so cannot be an lvalue.
        v.lvalue = t.ndims == 0 ? 1 : 0;
        v.storage = s.storage;
        v.fromVar = 0;
        v.ref = sym;
        // A static local lies with the global data although its scope is a local one.
        const bool global = s.scope == 0 || s.isStatic;
        int32_t off = s.offset;
        if (!global)
        {
            // Local symbols need a function whose frame they belong to.
            if (tr.fi < 0)
                bail();
            // Offsets in scope 2 are used as they stand; other local scopes lie above the
            // parameters, so offset 4 in a function with paramTotal 8 becomes 12.
            if (s.scope != 2)
                off += in.funcs[(size_t) tr.fi].paramTotal;
        }
        return variable(v, global, off);
    }

    // A variable (or a member of a structure variable) at a fixed place.
    XExpr* variable(const Value& v, bool global, int32_t off)
    {
        XExpr* n = nullptr;
        // An array needs no load. A global one has an address known now and becomes a constant;
        // one in the frame depends on frameBase at run time.
        if (v.lvalue == 0)
        {
            if (global)
            {
                Value c = v;
                c.v.u = dataBase + (uint32_t) off;
                n = node<ConstInt>(c);
                n->isConst = true;
            }
            else
            {
                auto* f = node<FrameAddress>(v);
                f->off = off;
                n = f;
            }
            n->effects = n->fails = false;
            return n;
        }
        const Load k = loadKindOf(v);
        // Called with an integral_constant, this turns the kind known at run time into a template
        // argument, so the node's read is fixed when it is built.
        auto make = [&](auto tag) -> XExpr* {
            constexpr Load K = decltype(tag)::value;
            if (global)
            {
                auto* g = node<GlobalVar<K>>(v);
                g->addr = dataBase + (uint32_t) off;
                g->bytes = in.mem + g->addr;
                return g;
            }
            auto* f = node<FrameVar<K>>(v);
            f->off = off;
            return f;
        };
        switch (k)
        {
            case Load::I32: n = make(std::integral_constant<Load, Load::I32>()); break;
            case Load::S8: n = make(std::integral_constant<Load, Load::S8>()); break;
            case Load::U8: n = make(std::integral_constant<Load, Load::U8>()); break;
            case Load::S16: n = make(std::integral_constant<Load, Load::S16>()); break;
            case Load::U16: n = make(std::integral_constant<Load, Load::U16>()); break;
            case Load::F64: n = make(std::integral_constant<Load, Load::F64>()); break;
            default: n = make(std::integral_constant<Load, Load::Addr>()); break;
        }
        n->load = k;
        // The place is fixed by the symbol, so its reads need no range check.
        n->checked = false;
        n->effects = n->fails = false;
        // Kept so that member() can treat a member of this variable as a variable of its own.
        n->varOffset = off;
        n->varGlobal = global;
        // Marks 4-byte variables for the direct fetchers FFrame and FGlobal. Narrower ones are
        // left out because those fetchers read 4 bytes and widen nothing. frameWord is taken as
        // set when it is 0 or more.
        if (k == Load::I32)
        {
            if (global)
                n->globalWord = in.mem + dataBase + (uint32_t) off;
            else
                n->frameWord = off;
        }
        return n;
    }

    // ---- operators ----
    XExpr* makeUnary(uint8_t op, XExpr* x)
    {
        need(x);
        if ((op == '*' || op == '&') && x->desc.func && !x->desc.lvalue)
            return x;   // *f and &f of a function are f
        Value r;
        {
            // The scope ends the Sim before any node is built, so the stack and scratch bytes are
            // back in place by then. A type the operator does not accept raises its error in
            // applyUnary.
            Sim sim(in);
            sim.push(x);
            in.applyUnary(op);
            r = sim.result();
        }
        switch (op)
        {
            case '!':
            case '~':
            {
                XExpr* n;
                if (op == '!')
                {
                    auto* m = node<NotInt>(r);
                    m->x = tr.asInt(x);
                    n = m;
                }
                else
                {
                    auto* m = node<ComplementInt>(r);
                    m->x = tr.asInt(x);
                    n = m;
                }
                inherit(n, { x }, true);
                return n;
            }
            case '-':
            {
                XExpr* n;
                if (x->readsDouble())
                {
                    auto* m = node<NegateDouble>(r);
                    m->x = x;
                    n = m;
                }
                else
                {
                    auto* m = node<NegateInt>(r);
                    m->x = tr.asInt(x);
                    n = m;
                }
                inherit(n, { x }, true);
                return n;
            }
            case '+':
            {
                // Plus on a value changes nothing and needs no node. On an lvalue it forces the
                // read, so that the result can no longer be assigned to.
                if (!x->lv)
                    return x;
                auto* n = node<ReadValue>(r);
                n->x = x;
                n->fromVar = 1;
                inherit(n, { x }, true);
                return n;
            }
            case '*':
            {
                if (x->dbl)
                    bail();
                XExpr* n;
                // A readable target uses At with offset 0, which can fetch a pointer variable
                // directly; a target that is itself an array or similar just passes the pointer
                // on.
                if (r.lvalue)
                    n = atNode(loadKindOf(r), x, false, 0);
                else
                {
                    auto* m = prog.expr<Deref>();
                    m->x = x;
                    n = m;
                }
                n->desc = r;
                n->lv = r.lvalue != 0;
                n->dbl = false;
                n->load = r.lvalue ? loadKindOf(r) : Load::Addr;
                // A pointer may hold any number, so reads and writes through it go through the
                // range check.
                n->checked = true;
                n->fromVar = x->lv ? 1 : x->fromVar;
                inherit(n, { x }, true);
                return n;
            }
            case '&':
            {
                if (x->desc.ndims > 0)
                {
                    // &array: the same address without its dimensions.
                    auto* n = node<ReadValue>(r);
                    n->x = x;
                    inherit(n, { x }, false);
                    return n;
                }
                auto* n = node<AddressOf>(r);
                n->x = x;
                // The operand's address is used and its value is not, so a failing read of the
                // operand is not counted.
                inherit(n, { x }, false);
                return n;
            }
            default:
                bail();
        }
    }

    XExpr* makeCast(const TypeInfo& t, XExpr* x)
    {
        need(x);
        Value r;
        {
            Sim sim(in);
            sim.push(x);
            in.castTo(t);
            r = sim.result();
        }
        // A cast keeps the mark of where the value came from, 1 for an operand read from a
        // variable.
        const int8_t fv = x->lv ? 1 : x->fromVar;
        XExpr* n = nullptr;
        const Value xv = x->rvDesc();
        if (t.funcPtr)
            bail();
        if (t.ptr > 0)
        {
            // Pointer to pointer keeps the 32-bit value. Any other operand is first made an int,
            // which converts doubles.
            if (xv.func || isPtr(xv))
            {
                auto* m = node<CastInt>(r);
                m->x = x;
                n = m;
            }
            else
            {
                auto* m = node<CastInt>(r);
                m->x = tr.asInt(x);
                n = m;
            }
        }
        else
            switch (t.type)
            {
                // The result is dropped, but CastVoid still evaluates the operand.
                case T_VOID:
                {
                    auto* m = node<CastVoid>(r);
                    m->x = x;
                    n = m;
                    break;
                }
                case T_DOUBLE:
                {
                    XExpr* dx = asDoubleOf(x);
                    auto* m = node<ReadValue>(r);
                    m->x = dx;
                    n = m;
                    break;
                }
                case T_CHAR:
                case T_SHORT:
                {
                    auto* m = node<CastInt>(r);
                    m->x = tr.asInt(x);
                    // Picks the CastInt mode: unsigned char gives 2, signed short gives 3.
                    m->mode = (uint8_t) (t.type == T_CHAR ? (t.isUnsigned ? 2 : 1) : (t.isUnsigned ? 4 : 3));
                    n = m;
                    break;
                }
                case T_STRUCT:
                case T_UNION:
                    bail();
                default:
                {
                    auto* m = node<CastInt>(r);
                    m->x = tr.asInt(x);
                    n = m;
                    break;
                }
            }
        n->fromVar = fv;
        inherit(n, { x }, true);
        return n;
    }

    // Wraps a value so that it can be read through d(). Functions, void and structures are given
    // up, and pointers become 0.0.
    XExpr* asDoubleOf(XExpr* x)
    {
        if (x->readsDouble())
            return x;
        const Value v = x->rvDesc();
        if (v.func || v.type == T_VOID || isStructValue(v))
            bail();
        XExpr* n;
        if (isPtr(v))
        {
            auto* m = node<PointerToDouble>(Value());
            m->x = x;
            // Unsigned char and short are left to IntToDouble, as they were widened without sign
            // when read and are never negative.
            n = m;
        }
        else if (v.isUnsigned && v.type != T_CHAR && v.type != T_SHORT)
        {
            auto* m = node<UnsignedToDouble>(Value());
            m->x = x;
            n = m;
        }
        else
        {
            auto* m = node<IntToDouble>(Value());
            m->x = x;
            n = m;
        }
        // The node was created with a default Value, so type, size and the dbl flag have to be set
        // by hand.
        n->desc.type = T_DOUBLE;
        n->desc.size = 8;
        n->dbl = true;
        inherit(n, { x }, true);
        return n;
    }

    // Whether the evaluator's order (left address, right operand, left read, right read) must be
    // kept: the right side could change or fail before the left operand is read.
    static bool needsDeferredRead(const XExpr* l, const XExpr* r)
    {
        // An operand that is not an lvalue has been computed by the time the right side runs, so
        // nothing is left to defer.
        if (!l->lv)
            return false;
        // In a[i] + f() the call could change a[i]. In *p + **q the right address needs a read
        // that can fail before *p is read. Both keep the evaluator's order.
        return r->effects || (l->checked && r->fails);
    }

    XExpr* makeBinary(uint8_t op, XExpr* l, XExpr* r)
    {
        need(l);
        need(r);
        Value res;
        {
            // Gives the result's type and raises the errors for unsuitable operands, so the
            // builders below just choose a faster way to compute the same value.
            Sim sim(in);
            sim.push(l);
            sim.push(r);
            in.binaryOp(op);
            res = sim.result();
        }
        XExpr* n = nullptr;
        // A null result means no specialised node fits; the generic node then hands both operands
        // to binaryOp.
        if (!needsDeferredRead(l, r))
            n = fastBinary(op, l, r, res);
        if (n == nullptr)
        {
            auto* g = node<GenericBinary>(res);
            g->l = l;
            g->r = r;
            g->op = op;
            n = g;
        }
        n->desc = res;
        n->lv = false;
        n->dbl = isDoubleValue(res);
        n->fromVar = 0;
        inherit(n, { l, r }, true);
        // Division can fail by itself unless the divisor is an integer constant other than zero: x
        // / 4 cannot, x / y and x / 0 can.
        if (op == '/' || op == '%')
            n->fails = n->fails || !(r->isConst && r->desc.v.i != 0 && !r->dbl);
        return n;
    }

    // Relies on char, short, int and long being numbered in one run from T_CHAR to T_LONG.
    static bool intLike(const Value& v)
    {
        return !isPtr(v) && !v.func && v.type >= T_CHAR && v.type <= T_LONG;
    }

    // Selects the BinInt class by the form of both operands. Four fetchers on each side make
    // sixteen classes per operator.
    template <class Op> XExpr* intNode(XExpr* l, XExpr* r, const Value& res)
    {
        XExpr* a = tr.asInt(l);
        XExpr* b = tr.asInt(r);
        // The outer choice fixes the left fetcher and this one the right: a local variable plus a
        // constant becomes BinInt with FFrame and FConst, which makes no virtual call for its
        // operands.
        auto pick = [&](auto lf) -> XExpr* {
            using LF = decltype(lf);
            if (b->isConst)
                return prog.expr<BinInt<Op, LF, FConst>>(lf, FConst { b->desc.v.i });
            if (b->frameWord >= 0)
                return prog.expr<BinInt<Op, LF, FFrame>>(lf, FFrame { b->frameWord });
            if (b->globalWord != nullptr)
                return prog.expr<BinInt<Op, LF, FGlobal>>(lf, FGlobal { b->globalWord });
            return prog.expr<BinInt<Op, LF, FNode>>(lf, FNode { b });
        };
        XExpr* n;
        if (a->frameWord >= 0)
            n = pick(FFrame { a->frameWord });
        else if (a->globalWord != nullptr)
            n = pick(FGlobal { a->globalWord });
        else if (a->isConst)
            n = pick(FConst { a->desc.v.i });
        else
            n = pick(FNode { a });
        n->desc = res;
        return n;
    }

    XExpr* intNode(IntOp op, XExpr* l, XExpr* r, const Value& res)
    {
        switch (op)
        {
            case IntOp::Mul: return intNode<OpMul>(l, r, res);
            case IntOp::DivS: return intNode<OpDivS>(l, r, res);
            case IntOp::DivU: return intNode<OpDivU>(l, r, res);
            case IntOp::Mod: return intNode<OpMod>(l, r, res);
            case IntOp::Add: return intNode<OpAdd>(l, r, res);
            case IntOp::Sub: return intNode<OpSub>(l, r, res);
            case IntOp::Shl: return intNode<OpShl>(l, r, res);
            case IntOp::Shr: return intNode<OpShr>(l, r, res);
            case IntOp::And: return intNode<OpAnd>(l, r, res);
            case IntOp::Xor: return intNode<OpXor>(l, r, res);
            case IntOp::Or: return intNode<OpOr>(l, r, res);
            case IntOp::LtS: return intNode<OpLtS>(l, r, res);
            case IntOp::GtS: return intNode<OpGtS>(l, r, res);
            case IntOp::LeS: return intNode<OpLeS>(l, r, res);
            case IntOp::GeS: return intNode<OpGeS>(l, r, res);
            case IntOp::LtU: return intNode<OpLtU>(l, r, res);
            case IntOp::GtU: return intNode<OpGtU>(l, r, res);
            case IntOp::LeU: return intNode<OpLeU>(l, r, res);
            case IntOp::GeU: return intNode<OpGeU>(l, r, res);
            case IntOp::Eq: return intNode<OpEq>(l, r, res);
            default: return intNode<OpNe>(l, r, res);
        }
    }

public:
    // The integer operation binaryOp carries out for these operands (false: not an integer one).
    static bool integerOperation(uint8_t op, const Value& L, const Value& R, IntOp& out)
    {
        // Works on descriptions after reading, so the callers pass rvDesc() and not desc.
        const bool lp = isPtr(L), rp = isPtr(R);
        const bool ld = isDoubleValue(L), rd = isDoubleValue(R);
        if (L.func || R.func || isStructValue(L) || isStructValue(R) || L.type == T_VOID || R.type == T_VOID)
            return false;
        switch (op)
        {
            case '*':
            case '/':
                // For these operators the left type decides. A double on the right does not rule
                // out the integer operation; intNode converts it through asInt. The same holds for
                // + and - below.
                if (lp || rp || ld)
                    return false;
                if (op == '*')
                    out = IntOp::Mul;
                else
                    out = (L.isUnsigned && L.type != T_CHAR && L.type != T_SHORT) ? IntOp::DivU : IntOp::DivS;
                return true;
            // A remainder is an integer operation even for double operands, which are converted
            // first.
            case '%':
                if (lp || rp)
                    return false;
                out = IntOp::Mod;
                return true;
            case '+':
            case '-':
                if (lp || rp || ld)
                    return false;
                out = op == '+' ? IntOp::Add : IntOp::Sub;
                return true;
            case TK_SHL: case TK_SHR: case '&': case '^': case '|':
                if (lp || rp || ld || rd)
                    return false;
                out = op == TK_SHL ? IntOp::Shl : op == TK_SHR ? IntOp::Shr : op == '&' ? IntOp::And : op == '^' ? IntOp::Xor : IntOp::Or;
                return true;
            case '<': case '>': case TK_LE: case TK_GE:
            {
                // The order comparisons go by the left operand, while the equality tests below go
                // by the right one.
                if (ld && !lp)
                    return false;
                // Signed comparison needs both sides to be signed non-pointers. A single pointer
                // or unsigned operand makes the whole comparison unsigned.
                const bool isSigned = !lp && !rp && !L.isUnsigned && !R.isUnsigned;
                if (op == '<')
                    out = isSigned ? IntOp::LtS : IntOp::LtU;
                else if (op == '>')
                    out = isSigned ? IntOp::GtS : IntOp::GtU;
                else if (op == TK_LE)
                    out = isSigned ? IntOp::LeS : IntOp::LeU;
                else
                    out = isSigned ? IntOp::GeS : IntOp::GeU;
                return true;
            }
            case TK_EQ:
            case TK_NE:
                if (rd && !rp)
                    return false;
                out = op == TK_EQ ? IntOp::Eq : IntOp::Ne;
                return true;
            default:
                return false;
        }
    }

private:
    // Tries the integer form first, then the double one, then pointer arithmetic. The caller must
    // have ruled out the deferred order, since the nodes built here read the left operand before
    // evaluating the right.
    XExpr* fastBinary(uint8_t op, XExpr* l, XExpr* r, const Value& res)
    {
        const Value L = l->rvDesc(), R = r->rvDesc();
        IntOp iop;
        if (integerOperation(op, L, R, iop))
            return intNode(iop, l, r, res);
        const bool ld = isDoubleValue(L), rd = isDoubleValue(R);
        if (L.func || R.func || isStructValue(L) || isStructValue(R))
            return nullptr;
        switch (op)
        {
            case '*': case '/': case '+': case '-':
                if (ld && !isPtr(R))
                {
                    // The left operand already yields a double; the right one is wrapped unless it
                    // does too.
                    XExpr* a = l;
                    XExpr* b = asDoubleOf(r);
                    auto mk = [&](auto tag) -> XExpr* {
                        using Op = decltype(tag);
                        auto* n = node<BinDouble<Op>>(res);
                        n->l = a;
                        n->r = b;
                        return n;
                    };
                    return op == '*' ? mk(DMul()) : op == '/' ? mk(DDiv()) : op == '+' ? mk(DAdd()) : mk(DSub());
                }
                break;
            case '<': case '>': case TK_LE: case TK_GE:
                if (ld)
                {
                    XExpr* a = l;
                    XExpr* b = asDoubleOf(r);
                    auto mk = [&](auto tag) -> XExpr* {
                        using Op = decltype(tag);
                        auto* n = node<CmpDouble<Op>>(res);
                        n->l = a;
                        n->r = b;
                        return n;
                    };
                    return op == '<' ? mk(DLt()) : op == '>' ? mk(DGt()) : op == TK_LE ? mk(DLe()) : mk(DGe());
                }
                break;
            case TK_EQ:
            case TK_NE:
                if (rd)
                {
                    // Here the right operand is the double, so it is the left one that may need
                    // converting.
                    XExpr* a = asDoubleOf(l);
                    auto mk = [&](auto tag) -> XExpr* {
                        using Op = decltype(tag);
                        auto* n = node<CmpDouble<Op>>(res);
                        n->l = a;
                        n->r = r;
                        return n;
                    };
                    return op == TK_EQ ? mk(DEq()) : mk(DNe());
                }
                break;
            default:
                break;
        }
        if (op == '+' || op == '-')
        {
            const bool lp = isPtr(L), rp = isPtr(R);
            // The element size comes from the left pointer, and the right one is used as a plain
            // address.
            if (lp && rp && op == '-')
            {
                auto* n = node<PointerDifference>(res);
                n->l = l;
                n->r = r;
                n->step = in.stride(L);
                return n;
            }
            // Exactly one side is a pointer and the other an integer. PointerStep keeps both
            // operands in their source order, so they are still evaluated left to right, and
            // pointerLeft tells it which one to scale.
            if (lp != rp && intLike(lp ? R : L))
            {
                auto* n = node<PointerStep>(res);
                n->l = lp ? l : tr.asInt(l);
                n->r = rp ? r : tr.asInt(r);
                n->pointerLeft = lp;
                n->subtract = op == '-';
                n->step = in.stride(lp ? L : R);
                return n;
            }
        }
        return nullptr;
    }

    XExpr* makeIncDec(XExpr* x, bool inc, bool post)
    {
        need(x);
        Value r;
        {
            Sim sim(in);
            sim.push(x);
            in.incdec(inc, post);
            r = sim.result();
        }
        const Value& v = x->desc;
        XExpr* n = nullptr;
        if ((v.type == T_INT || v.type == T_LONG) && v.ptr == 0 && v.ndims == 0)
        {
            // The target is passed as TFrame or TGlobal, and inc and post pick one of four
            // classes. The cast to XExpr* gives both branches of each conditional a common type.
            auto mk = [&](auto target) -> XExpr* {
                using T = decltype(target);
                if (inc)
                    return post ? (XExpr*) prog.expr<IncDecIntVar<true, true, T>>(target) : prog.expr<IncDecIntVar<true, false, T>>(target);
                return post ? (XExpr*) prog.expr<IncDecIntVar<false, true, T>>(target) : prog.expr<IncDecIntVar<false, false, T>>(target);
            };
            if (x->frameWord >= 0)
                n = mk(TFrame { x->frameWord });
            else if (x->globalWord != nullptr)
                n = mk(TGlobal { x->globalWord });
            else
            {
                auto* m = prog.expr<IncDecIntLvalue>();
                m->l = x;
                m->inc = inc;
                m->post = post;
                n = m;
            }
        }
        else if (v.ptr > 0 && !v.func && x->load == Load::I32)
        {
            // Pointers move by the stride of what they point to, taken here once, so the node
            // holds a byte count.
            auto* m = prog.expr<IncDecPointer>();
            m->l = x;
            m->step = (uint32_t) in.stride(v);
            m->inc = inc;
            m->post = post;
            n = m;
        }
        else
        {
            auto* m = prog.expr<GenericIncDec>();
            m->x = x;
            m->inc = inc;
            m->post = post;
            n = m;
        }
        n->desc = r;
        n->lv = false;
        n->dbl = isDoubleValue(r);
        n->fromVar = 0;
        inherit(n, { x }, true);
        // Set after inherit, which has just cleared the flag and copied the operand's.
        n->effects = true;
        return n;
    }

    XExpr* makeAssign(uint8_t op, XExpr* l, XExpr* r)
    {
        need(l);
        need(r);
        // Assigning whole structures, or to something that is not an lvalue, is given up.
        if (!l->lv || isStructValue(l->desc))
            bail();
        Value res;
        {
            Sim sim(in);
            sim.push(l);
            sim.push(r);
            in.assignApply(op);
            res = sim.result();
        }
        const Value& L = l->desc;
        const Value R = r->rvDesc();
        const bool intTarget = (L.type == T_INT || L.type == T_LONG) && L.ptr == 0 && !L.func;
        XExpr* n = nullptr;
        if (op == '=')
        {
            // An integer into an int or long needs no conversion and no reading back, so the
            // shorter nodes will do.
            if (intTarget && R.ptr == 0 && R.ndims == 0 && !R.func && R.type >= T_CHAR && R.type <= T_LONG)
            {
                if (l->frameWord >= 0)
                    n = prog.expr<AssignIntVar<TFrame>>(TFrame { l->frameWord }, r);
                else if (l->globalWord != nullptr)
                    n = prog.expr<AssignIntVar<TGlobal>>(TGlobal { l->globalWord }, r);
                else
                {
                    auto* m = prog.expr<AssignIntLvalue>();
                    m->l = l;
                    m->v = r;
                    n = m;
                }
            }
            else
            {
                // Rebuilds the target's type from its description, so that converted() can run the
                // checks of a store to it and choose the width.
                TypeInfo t;
                t.type = L.type;
                t.ptr = L.ptr;
                t.isUnsigned = L.isUnsigned;
                t.funcPtr = L.func;
                t.size = L.size;
                t.tag = L.tag;
                Store kind;
                XExpr* v = tr.converted(r, t, kind, false);
                auto* m = prog.expr<AssignStore>();
                m->l = l;
                m->v = v;
                m->kind = kind;
                n = m;
            }
        }
        else
        {
            // The nodes below read the target after the right side, as assignApply does.
            IntOp iop;
            // The target is described as a value, because a compound assignment reads it. Clearing
            // the top bit of the operator token gives the plain operator, so += is looked up as +.
            const Value cur = l->rvDesc();
            if (intTarget && integerOperation((uint8_t) (op & 0x7f), cur, R, iop)
                && (intLike(R) || isDoubleValue(R)))
            {
                // A variable target takes the converted value. Other targets get an lvalue right
                // side unconverted, so that CompoundIntLvalue can delay its read; an lvalue read
                // as a double is left to the generic node.
                XExpr* v = tr.asInt(r);
                if (l->frameWord >= 0 || l->globalWord != nullptr)
                    n = compoundVar(iop, l, v);
                else if (!r->lv || r->load != Load::F64)
                    n = compoundLvalue(iop, l, r->lv ? r : v);
            }
            else if (l->load == Load::F64 && !l->checked && !isPtr(R) && !R.func && !isStructValue(R))
            {
                // Just these four operators have a double form; with any other one n stays null
                // and assignApply does the work.
                const uint8_t base = (uint8_t) (op & 0x7f);
                if (base == '*' || base == '/' || base == '+' || base == '-')
                {
                    XExpr* v = asDoubleOf(r);
                    auto mk = [&](auto tag) -> XExpr* {
                        using Op = decltype(tag);
                        auto* m = prog.expr<CompoundDoubleVar<Op>>();
                        m->l = l;
                        m->v = v;
                        return m;
                    };
                    n = base == '*' ? mk(DMul()) : base == '/' ? mk(DDiv()) : base == '+' ? mk(DAdd()) : mk(DSub());
                }
            }
        }
        if (n == nullptr)
        {
            auto* g = prog.expr<GenericAssign>();
            g->l = l;
            g->r = r;
            g->op = op;
            n = g;
        }
        n->desc = res;
        n->lv = false;
        n->dbl = isDoubleValue(res);
        n->fromVar = isStructValue(res) ? 0 : 1;
        inherit(n, { l, r }, true);
        // inherit has copied the operands' flags; the store is an effect of its own.
        n->effects = true;
        return n;
    }

    template <class Op> XExpr* compoundVarOf(XExpr* l, XExpr* v)
    {
        if (l->frameWord >= 0)
            return prog.expr<CompoundIntVar<Op, TFrame>>(TFrame { l->frameWord }, v);
        return prog.expr<CompoundIntVar<Op, TGlobal>>(TGlobal { l->globalWord }, v);
    }

    template <class Op> XExpr* compoundLvalueOf(XExpr* l, XExpr* v)
    {
        auto* m = prog.expr<CompoundIntLvalue<Op>>();
        m->l = l;
        m->v = v;
        return m;
    }

    // Returns null for the comparisons, which have no compound form; makeAssign then builds the
    // generic node.
    XExpr* compoundVar(IntOp op, XExpr* l, XExpr* v)
    {
        switch (op)
        {
            case IntOp::Mul: return compoundVarOf<OpMul>(l, v);
            case IntOp::DivS: return compoundVarOf<OpDivS>(l, v);
            case IntOp::DivU: return compoundVarOf<OpDivU>(l, v);
            case IntOp::Mod: return compoundVarOf<OpMod>(l, v);
            case IntOp::Add: return compoundVarOf<OpAdd>(l, v);
            case IntOp::Sub: return compoundVarOf<OpSub>(l, v);
            case IntOp::Shl: return compoundVarOf<OpShl>(l, v);
            case IntOp::Shr: return compoundVarOf<OpShr>(l, v);
            case IntOp::And: return compoundVarOf<OpAnd>(l, v);
            case IntOp::Xor: return compoundVarOf<OpXor>(l, v);
            case IntOp::Or: return compoundVarOf<OpOr>(l, v);
            default: return nullptr;
        }
    }

    XExpr* compoundLvalue(IntOp op, XExpr* l, XExpr* v)
    {
        switch (op)
        {
            case IntOp::Mul: return compoundLvalueOf<OpMul>(l, v);
            case IntOp::DivS: return compoundLvalueOf<OpDivS>(l, v);
            case IntOp::DivU: return compoundLvalueOf<OpDivU>(l, v);
            case IntOp::Mod: return compoundLvalueOf<OpMod>(l, v);
            case IntOp::Add: return compoundLvalueOf<OpAdd>(l, v);
            case IntOp::Sub: return compoundLvalueOf<OpSub>(l, v);
            case IntOp::Shl: return compoundLvalueOf<OpShl>(l, v);
            case IntOp::Shr: return compoundLvalueOf<OpShr>(l, v);
            case IntOp::And: return compoundLvalueOf<OpAnd>(l, v);
            case IntOp::Xor: return compoundLvalueOf<OpXor>(l, v);
            case IntOp::Or: return compoundLvalueOf<OpOr>(l, v);
            default: return nullptr;
        }
    }

    XExpr* subscript(XExpr* base)
    {
        need(base);
        advance();   // past '['
        Value r;
        {
            Sim sim(in);
            sim.push(base);
            in.subscriptBegin();
            in.subscriptApply(1);
            r = sim.result();
        }
        const Value b = base->rvDesc();
        // Bytes between two elements, taken from the base as it is before the subscript is
        // applied.
        const int32_t step = in.stride(b);
        auto list = commaList();
        if (code != ']')
            bail();
        advance();
        for (XExpr* e : list)
            need(e);
        {
            Sim sim(in);
            sim.push(list.back());
            in.toInt(in.top());
        }
        // All indexes of a comma list are run and the last one counts: a[i, j] evaluates i and
        // then uses j.
        XExpr* index = tr.asInt(commaOf(list));
        // If the element is itself an array, the result is an address and nothing is loaded.
        const Load k = r.lvalue ? loadKindOf(r) : Load::Addr;
        XExpr* n = indexNode(k, base, index, step);
        n->desc = r;
        n->lv = r.lvalue != 0;
        n->dbl = false;
        n->load = k;
        // An index can point outside the array, so the access has to be range-checked.
        n->checked = true;
        n->fromVar = 0;
        inherit(n, { base, index }, true);
        return n;
    }

    template <Load K> XExpr* indexOf(XExpr* base, XExpr* index, int32_t step)
    {
        // Chooses the index fetcher for a given base fetcher. A global index variable has no
        // fetcher of its own and goes through FNode.
        auto withIndex = [&](auto bf) -> XExpr* {
            using BF = decltype(bf);
            if (index->frameWord >= 0)
                return prog.expr<Index<K, BF, FFrame>>(bf, FFrame { index->frameWord }, step);
            if (index->isConst)
                return prog.expr<Index<K, BF, FConst>>(bf, FConst { index->desc.v.i }, step);
            return prog.expr<Index<K, BF, FNode>>(bf, FNode { index }, step);
        };
        // The base's value: an array's address, or a pointer variable's contents.
        if (base->isConst)
            return withIndex(FConst { base->desc.v.i });
        if (base->frameWord >= 0)
            return withIndex(FFrame { base->frameWord });
        if (base->globalWord != nullptr)
            return withIndex(FGlobal { base->globalWord });
        return withIndex(FNode { base });
    }

    // A place at an offset from a base: the base's address (a structure lvalue), else its value.
    template <Load K> XExpr* atOf(XExpr* base, bool address, int32_t off)
    {
        // Uses the address of a structure lvalue. In the other cases the base's value is the
        // address, so a pointer variable can be fetched directly.
        if (address)
            return prog.expr<At<K, FAddress>>(FAddress { base }, off);
        if (base->frameWord >= 0)
            return prog.expr<At<K, FFrame>>(FFrame { base->frameWord }, off);
        if (base->globalWord != nullptr)
            return prog.expr<At<K, FGlobal>>(FGlobal { base->globalWord }, off);
        return prog.expr<At<K, FNode>>(FNode { base }, off);
    }

    // Turns the load kind known at run time into the template argument, as indexNode does for
    // subscripts.
    XExpr* atNode(Load k, XExpr* base, bool address, int32_t off)
    {
        switch (k)
        {
            case Load::I32: return atOf<Load::I32>(base, address, off);
            case Load::S8: return atOf<Load::S8>(base, address, off);
            case Load::U8: return atOf<Load::U8>(base, address, off);
            case Load::S16: return atOf<Load::S16>(base, address, off);
            case Load::U16: return atOf<Load::U16>(base, address, off);
            case Load::F64: return atOf<Load::F64>(base, address, off);
            default: return atOf<Load::Addr>(base, address, off);
        }
    }

    XExpr* indexNode(Load k, XExpr* base, XExpr* index, int32_t step)
    {
        switch (k)
        {
            case Load::I32: return indexOf<Load::I32>(base, index, step);
            case Load::S8: return indexOf<Load::S8>(base, index, step);
            case Load::U8: return indexOf<Load::U8>(base, index, step);
            case Load::S16: return indexOf<Load::S16>(base, index, step);
            case Load::U16: return indexOf<Load::U16>(base, index, step);
            case Load::F64: return indexOf<Load::F64>(base, index, step);
            default: return indexOf<Load::Addr>(base, index, step);
        }
    }

    XExpr* member(XExpr* base, bool arrow)
    {
        need(base);
        advance();   // past '.' or '->'
        if (code != TK_MEMBER && code != TK_NAME)
            bail();
        const int32_t ident = operand;
        const Value v = arrow ? base->rvDesc() : base->desc;
        if (arrow)
        {
            // An arrow needs a single pointer to a structure or union, not an array and not a
            // pointer to a pointer.
            if (v.ptr != 1 || v.ndims > 0 || (v.type != T_STRUCT && v.type != T_UNION))
                bail();
        }
        else if (isPtr(v) || !isStructValue(v) || v.tag < 0)
            bail();
        if (v.tag < 0 || v.tag >= (int32_t) in.pool.size())
            bail();
        int32_t m = -1;
        // Members form a linked list in the pool, ended by a negative index; the first one with
        // the wanted identifier is taken.
        for (int32_t k = in.pool[(size_t) v.tag].firstMember; k >= 0; k = in.pool[(size_t) k].next)
            if (in.pool[(size_t) k].ident == ident)
            {
                m = k;
                break;
            }
        if (m < 0)
            bail();
        const Symbol& s = in.pool[(size_t) m];
        Value r = in.valueOfType(s.t);
        // The lowest constBits flag of the whole structure carries over to the member.
        r.constBits |= v.constBits & 1u;
        r.ref = m;
        r.lvalue = r.ndims == 0 ? 1 : 0;
        advance();
        // A member of a structure variable is a variable of its own.
        if (!arrow && base->lv && base->varOffset >= 0)
            return variable(r, base->varGlobal, base->varOffset + s.offset);
        // For other bases the member's offset is added at run time, to the structure's address
        // after a dot or to the pointer's value after an arrow.
        const Load k = r.lvalue ? loadKindOf(r) : Load::Addr;
        XExpr* n = atNode(k, base, !arrow && base->lv, s.offset);
        n->desc = r;
        n->lv = r.lvalue != 0;
        n->dbl = false;
        n->load = k;
        n->checked = true;
        n->fromVar = 0;
        // An arrow reads the base to get the pointer, which can fail; a dot needs the base's
        // address alone.
        inherit(n, { base }, arrow);
        return n;
    }

    XExpr* call(XExpr* f)
    {
        need(f);
        // The callee must be a function named directly, whose index can be recovered from its
        // value at translation.
        if (!f->desc.func || f->lv || f->desc.v.u < functionPointerBase)
            bail();   // calls through function pointers stay with the evaluator
        const int fi = (int) (f->desc.v.u - functionPointerBase);
        if (fi < 0 || fi >= (int) in.funcs.size())
            bail();
        advance();   // past '('
        std::vector<XExpr*> args;
        if (code != ')')
            for (;;)
            {
                // Arguments are parsed one level below the comma operator, so a comma separates
                // them instead of joining them.
                XExpr* a = assignment();
                need(a);
                args.push_back(a);
                if (code == ',')
                {
                    advance();
                    continue;
                }
                break;
            }
        if (code != ')')
            bail();
        advance();
        if ((int) args.size() > maxCallArgs)
            bail();
        const Function& fn = in.funcs[(size_t) fi];
        {
            // Pushes the argument descriptions as they would be after reading and lets the
            // evaluator check number and types against the function. The Sim takes them off again,
            // also if that raises an error.
            Sim sim(in);
            const int start = in.sp;
            for (XExpr* a : args)
            {
                Value& v = in.pushSlot();
                v = a->rvDesc();
                v.v.d = 0.0;
            }
            in.checkArguments(fn, start, (int) args.size());
        }
        // A negative body position marks a library function.
        if (fn.bodyPos < 0)
            return builtinCall(fi, fn, args);
        // Without a translated form of the callee the call is given up.
        const XFunction* callee = fi < (int) prog.functions.size() ? prog.functions[(size_t) fi].get() : nullptr;
        if (callee == nullptr)
            bail();
        auto* n = prog.expr<CallScript>();
        n->fn = callee;
        // Arguments up to the number of parameters are converted to the parameter types; any
        // further ones are passed as they are read.
        const size_t copy = std::min(args.size(), fn.params.size());
        for (size_t k = 0; k < args.size(); ++k)
        {
            if (k < copy)
            {
                const Symbol& p = in.pool[(size_t) fn.params[k]];
                const Value av = args[k]->rvDesc();
                // A pointer argument with the second constBits flag, for a parameter that lacks
                // it, is given up.
                if (p.t.ptr > 0 && (av.constBits & 2u) && !(p.t.constBits & 2u) && isPtr(av))
                    bail();
                Store kind;
                n->args.push_back(tr.converted(args[k], p.t, kind, false));
                // Must stay in step with args: it tells CallScript whether to read the argument
                // through d() or i().
                n->asDouble.push_back(kind == Store::F64 ? 1 : 0);
            }
            else
            {
                n->args.push_back(args[k]);
                n->asDouble.push_back(args[k]->readsDouble() ? 1 : 0);
            }
        }
        Value r;
        // Without a known result type the call can still be made, but need() rejects it wherever
        // its value is used.
        if (!translatedResultOf(fi, *callee, r))
            r.type = 0xFF;   // the result is left to whoever drops it
        n->desc = r;
        n->lv = false;
        n->dbl = r.type != 0xFF && isDoubleValue(r);
        // Whether the value came from a variable is known only after the call; materialise and
        // CallBuiltin then look at retFromVar.
        n->fromVar = -1;
        // The callee's body is not examined, so it is taken to change variables and to fail.
        n->effects = n->fails = true;
        return n;
    }

    bool translatedResultOf(int callee, const XFunction& fn, Value& out)
    {
        // An assumption made for this callee takes precedence over what its translation says; an
        // assumed type of 0xFF means that the result is unknown.
        if (tr.assumed != nullptr)
            for (const auto& a : *tr.assumed)
                if (a.first == callee)
                {
                    if (a.second.type == 0xFF)
                        return false;
                    out = a.second;
                    return true;
                }
        if (!fn.staticReturn)
            return false;
        out = fn.retDesc;
        return true;
    }

    XExpr* builtinCall(int fi, const Function& fn, const std::vector<XExpr*>& args)
    {
        const int id = fn.builtinId;
        if (id == 0 || id == 34 || id == 35)
            bail();
        auto* n = prog.expr<CallBuiltin>();
        n->id = id;
        n->args = args;
        // A value below -1 means the origin of the argument is not known at translation.
        // CallBuiltin has to set that flag on the argument, so the call is given up.
        for (XExpr* a : args)
            if (!a->lv && a->fromVar < -1)
                bail();
        Value r;
        // A library function without a fixed result type is marked 0xFF, just like a script
        // function.
        if (!Interp::builtinResult(id, r))
            r.type = 0xFF;
        (void) fi;
        n->desc = r;
        n->lv = false;
        n->dbl = r.type != 0xFF && isDoubleValue(r);
        n->fromVar = 0;
        n->effects = n->fails = true;
        return n;
    }

    void simTruth(XExpr* e)
    {
        Sim sim(in);
        sim.push(e);
        in.truth(in.top());
    }

    // Where the evaluator's skipExpressionPart stops from `start` (it does not go by the grammar).
    uint32_t skipEnd(uint32_t start, int kind)
    {
        // d counts open brackets and nested counts question marks still waiting for their colon;
        // most stopping rules apply with both at 0.
        int d = 0, nested = 0;
        for (uint32_t p = start; p < in.tokenEnd; p += in.tokenSize(p))
        {
            const uint8_t t = in.mem[p];
            if (t == TK_END || t == TK_LINE)
                bail();
            if (t == '(' || t == '[')
                ++d;
            else if (t == ')' || t == ']')
            {
                // A closing bracket that was not opened in this part belongs to the surrounding
                // expression and ends the scan.
                if (d == 0)
                    return p;
                --d;
            }
            else if (d == 0)
            {
                if (t == ',' || t == ';' || t == '}' || t == '{')
                    return p;
                if (t == '?')
                    ++nested;
                else if (t == ':')
                {
                    // With no question mark pending, the colon belongs to an enclosing
                    // conditional. This is how the scan of a middle branch ends.
                    if (nested == 0)
                        return p;
                    --nested;
                }
                else if (nested == 0)
                {
                    // The right side of && ends at the next && or ||. In a && b || c the scan from
                    // b stops at ||.
                    if (kind == 1 && (t == TK_AND || t == TK_OR))
                        return p;
                    // The right side of || runs on through any &&, which binds tighter, and stops
                    // at the next ||.
                    if (kind == 2 && t == TK_OR)
                        return p;
                    if ((kind == 1 || kind == 2) && (t == '?' || t == '=' || isCompoundAssign(t)))
                        return p;
                    if (kind == 4 && (t == '=' || isCompoundAssign(t)))
                        return p;
                }
            }
        }
        // The tokens ran out with no stopping point found.
        bail();
    }
};
}

// ---- XExpr defaults ----
int32_t XExpr::i(Interp& in)
{
    // Default for lvalue nodes, which need to supply only a(): the address is computed once and
    // then read with the node's own load kind.
    return loadI(in, a(in));
}

double XExpr::d(Interp& in)
{
    return loadD(in, a(in));
}

uint32_t XExpr::a(Interp&)
{
    // For nodes that have no address; they are not marked lv, and callers test lv before asking
    // for one.
    return 0;
}

// Evaluates for effects alone. For an lvalue the address is computed and nothing is read, so a bad
// address raises no error here.
void XExpr::run(Interp& in)
{
    if (lv)
        a(in);
    else if (dbl)
        d(in);
    else
        i(in);
}

int32_t XExpr::loadI(Interp& in, uint32_t addr) const
{
    // A structure is represented by its address, so there is nothing to read.
    if (load == Load::Addr)
        return (int32_t) addr;
    const uint32_t n = loadSize(load);
    // checked separates computed addresses, which go through in.at, from fixed variables, which
    // are read directly.
    return readInt(load, checked ? in.at(addr, n) : in.mem + addr);
}

double XExpr::loadD(Interp& in, uint32_t addr) const
{
    return readDouble(checked ? in.at(addr, 8) : in.mem + addr);
}

// The description the value has once it is read: no longer an lvalue, and marked as coming from a
// variable. Other nodes keep their description as it is.
Value XExpr::rvDesc() const
{
    Value v = desc;
    if (lv)
    {
        v.lvalue = 0;
        v.fromVar = 1;
    }
    return v;
}

bool sameDescription(const Value& a, const Value& b)
{
    // lvalue, fromVar, ref and the payload are not compared; conditional() tests the lvalue state
    // itself.
    if (a.type != b.type || a.ptr != b.ptr || a.ndims != b.ndims || a.func != b.func || a.isUnsigned != b.isUnsigned
        || a.storage != b.storage || a.constBits != b.constBits || a.size != b.size || a.tag != b.tag)
        return false;
    // All four dimensions are compared whatever ndims says, so unused ones must hold equal values
    // too.
    for (int k = 0; k < 4; ++k)
        if (a.dims[k] != b.dims[k])
            return false;
    return true;
}

// The width a value is stored with. Pointers and function pointers take 4 bytes whatever type they
// point to.
Store storeKind(const TypeInfo& t)
{
    if (t.funcPtr || t.ptr > 0)
        return Store::I32;
    switch (t.type)
    {
        case T_DOUBLE: return Store::F64;
        case T_CHAR: return Store::B8;
        case T_SHORT: return Store::B16;
        default: return Store::I32;
    }
}

// ---- ExprTranslator ----
std::vector<XExpr*> ExprTranslator::expression(uint32_t pos, uint32_t& end)
{
    // Each entry point starts a parser of its own, so cursor and nesting depth begin afresh.
    Parser p(*this);
    return p.expression(pos, end);
}

XExpr* ExprTranslator::assignment(uint32_t pos, uint32_t& end)
{
    Parser p(*this);
    return p.assignmentAt(pos, end);
}

XExpr* ExprTranslator::conditional(uint32_t pos, uint32_t& end)
{
    Parser p(*this);
    return p.conditionalAt(pos, end);
}

// Returns the node unchanged if it yields an int already, which keeps its direct-fetch shortcuts.
// Otherwise it adds a conversion and counts the read of a checked lvalue as something that may
// fail.
XExpr* ExprTranslator::asInt(XExpr* e)
{
    if (!e->readsDouble())
        return e;
    auto* n = prog.expr<DoubleToInt>();
    n->x = e;
    n->desc = Value();
    n->effects = e->effects;
    n->fails = e->fails || (e->lv && e->checked);
    return n;
}

XExpr* ExprTranslator::truth(XExpr* e)
{
    // Conditions are tested as ints, so a double goes through doubleToInt before it is compared
    // with zero.
    return asInt(e);
}

// Returns a node that yields e in the form a store to type t needs, and sets kind to the width of
// that store. Used for assignments and call arguments; what cannot be described or stored this way
// is given up.
XExpr* ExprTranslator::converted(XExpr* e, const TypeInfo& t, Store& kind, bool initialiser)
{
    if (e->desc.type == 0xFF || t.funcPtr || (t.ptr == 0 && (t.type == T_STRUCT || t.type == T_UNION)))
        throw TranslateBail {};
    const Value v = e->rvDesc();
    // Initialising a non-pointer from a pointer, array or function is given up, whereas an
    // assignment goes on to the checks below.
    if (initialiser && t.ptr == 0 && !t.funcPtr && (v.ptr > 0 || v.ndims > 0 || v.func))
        throw TranslateBail {};
    {
        // storeTyped's checks, on a stand-in.
        const int sp = in.sp;
        uint8_t saved[8];
        const uint32_t at = scratchBase + 0x40;
        std::memcpy(saved, in.mem + at, 8);
        struct Restore
        {
            Interp& in;
            int sp;
            uint32_t at;
            uint8_t* saved;
            // Puts back the stack height and the scratch bytes even when storeTyped raises an
            // error.
            ~Restore()
            {
                in.sp = sp;
                std::memcpy(in.mem + at, saved, 8);
            }
        } restore { in, sp, at, saved };
        Value& s = in.pushSlot();
        s = v;
        s.v.d = 0.0;
        if (isDoubleValue(v))
            s.v.d = 1.0;
        else
            s.v.i = 1;
        // Carries out a trial store of a 1, so that a mismatch between value and target raises the
        // evaluator's own error at translation.
        in.storeTyped(at, t, s);
    }
    kind = storeKind(t);
    if (kind == Store::F64)
    {
        if (e->readsDouble())
            return e;
        // toDouble
        XExpr* n;
        // The same choice as in asDoubleOf: pointers give 0.0, unsigned int and long convert
        // without a sign, the rest as signed numbers.
        if (v.ptr > 0 || v.ndims > 0)
        {
            auto* m = prog.expr<PointerToDouble>();
            m->x = e;
            n = m;
        }
        else if (v.isUnsigned && v.type != T_CHAR && v.type != T_SHORT)
        {
            auto* m = prog.expr<UnsignedToDouble>();
            m->x = e;
            n = m;
        }
        else
        {
            auto* m = prog.expr<IntToDouble>();
            m->x = e;
            n = m;
        }
        n->desc.type = T_DOUBLE;
        n->desc.size = 8;
        n->dbl = true;
        n->effects = e->effects;
        n->fails = e->fails || (e->lv && e->checked);
        return n;
    }
    // An address stored in a pointer keeps its 32 bits and needs no conversion.
    if (t.ptr > 0 && (v.func || v.ptr > 0 || v.ndims > 0))
        return e;
    // No narrowing happens here for char and short targets; the store cuts the value to the width
    // given by kind.
    return asInt(e);
}
}
