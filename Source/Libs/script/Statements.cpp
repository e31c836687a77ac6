// Statement execution straight from the token stream.
#include "Interp.h"
#include "Logging.h"

namespace qnc
{
namespace
{
// Raises a counter for as long as a scope lasts. The destructor lowers it again on every way out,
// so loopDepth and switchDepth also come right when a GotoUnwind or LongJmpUnwind passes through a
// loop.
struct CounterGuard
{
    int& counter;
    explicit CounterGuard(int& c) : counter(c) { ++counter; }
    ~CounterGuard() { --counter; }
};

// Counts the running block depth of the current call frame up for the life of a block.
struct DepthGuard
{
    Interp& in;
    // Number of call frames when the block was opened, which fixes whose counter is used: 0 means
    // topDepth, 3 means frames[2].depth.
    size_t frame;
    explicit DepthGuard(Interp& i) : in(i), frame(i.frames.size()) { ++depth(); }
    ~DepthGuard() { --depth(); }
    // Looked up anew at both ends instead of being kept as a reference, so the destructor does not
    // depend on frames having stayed in place while the block ran.
    int& depth() { return frame == 0 ? in.topDepth : in.frames[frame - 1].depth; }
};

// Links a record on the host stack into liveStatements, a chain from the innermost running
// statement outwards through record.outer. Records must be unlinked in reverse order of linking,
// which scope nesting ensures.
struct StatementScope
{
    Interp& in;
    StatementRecord record;
    StatementScope(Interp& i, uint64_t serial, uint32_t pos, int file, int line, int depth, size_t frameCount)
        : in(i), record { serial, i.liveStatements, pos, file, line, depth, frameCount }
    {
        in.liveStatements = &record;
    }
    ~StatementScope() { in.liveStatements = record.outer; }
};
}

// Measures how far the host stack has grown down from stackOrigin, so stackOrigin must be an
// address above every frame that calls this. A null stackOrigin switches the check off.
void Interp::checkHostStack(int code)
{
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    // Deep script calls exhaust the stack; deep nesting inside one function is an expression error.
    if (stackOrigin != nullptr && (size_t) (stackOrigin - here) > opts.hostStackBudget)
        ScriptError(frames.size() > 64 ? 15 : code);
}

// Runs the statement at the current token. Returns 1 when it ran to its end and 0 when a goto
// landed here, with the token now at the label. A goto can land just where blockLevel is true,
// because runBlock then carries on from whatever position it finds.
int Interp::DoStatement(bool blockLevel)
{
    if (runFlag.load(std::memory_order_relaxed) == 0 || stopFlag->load(std::memory_order_relaxed))
        terminateRun();
    if (nextSerial >= statementLimit)
        ScriptError(59);
    checkHostStack(15);
    ++evaluatorStatements;

    // Position, line, depths and stack height are noted before Statement() moves anything; both
    // handlers below put the interpreter back to them.
    const uint32_t startPos = tokStart;
    const int startFile = curFile, startLine = curLine;
    const int depth = blockDepth();
    const size_t frameCount = frames.size();
    const int stackHeight = sp;
    const int loops = loopDepth, switches = switchDepth;
    // Each statement gets its own serial, by which a LongJmpUnwind later finds the activation it
    // is meant for.
    StatementScope scope(*this, nextSerial++, startPos, startFile, startLine, depth, frameCount);
    for (;;)
    {
        try
        {
            Statement();
            return 1;
        }
        catch (const GotoUnwind& g)
        {
            // Inner statements pass the goto outwards, their guards lowering the depths on the
            // way, until a block-level statement of the same call frame and the target depth takes
            // it.
            if (!blockLevel || g.frame != frameCount || g.depth != depth)
                throw;
            // A label in blocks not yet opened counts them as entered: at depth 1 with two pending
            // the depth becomes 3, and each of their closing braces later lowers both numbers by
            // one.
            blockDepth() = depth + g.pending;
            pendingJump = g.pending;
            loopDepth = loops;
            switchDepth = switches;
            sp = stackHeight;
            if (g.file >= 0)
            {
                curFile = g.file;
                curLine = g.line;
            }
            // Every jump here is made this way: tp is set and NextToken loads the token there,
            // since tok still holds the old one.
            tp = (uint32_t) g.pos;
            NextToken();
            return 0;
        }
        catch (const LongJmpUnwind& j)
        {
            if (j.serial != scope.record.serial)
                throw;
            // Run the statement that called setjmp again; this time setjmp gives the value.
            blockDepth() = depth;
            loopDepth = loops;
            switchDepth = switches;
            // The abandoned run may have been in the middle of a return, break or continue; a flag
            // left set would end the repeated statement's block early.
            returning = breaking = continuing = 0;
            sp = stackHeight;
            resumeFlag = true;
            resumeValue = j.value;
            // Set before NextToken, which reads any line record standing in front of the token and
            // may move the line on.
            curFile = startFile;
            curLine = startLine;
            tp = startPos;
            NextToken();
        }
    }
}

// Dispatches on the current token and leaves the token after the statement, unless break, continue
// or return has raised its flag. What matches no case is run as an expression.
void Interp::Statement()
{
    switch (tok)
    {
        case '{':
            runBlock();
            return;
        // runBlock handles its own closing brace, so one met here counts against the blocks a goto
        // jumped into; with none pending it is just passed over.
        case '}':
            NextToken();
            if (pendingJump > 0)
            {
                --pendingJump;
                --blockDepth();
            }
            return;
        case ';':
            NextToken();
            return;
        case KW_IF: doIf(); return;
        case KW_WHILE: doWhile(); return;
        case KW_DO: doDo(); return;
        case KW_FOR: doFor(); return;
        case KW_SWITCH: doSwitch(); return;
        case KW_RETURN: doReturn(); return;
        case KW_GOTO: doGoto(); return;
        // A label reached while running, as when one case falls into the next, has no effect and
        // is read past up to its colon.
        case KW_CASE:
        case KW_DEFAULT:
            while (tok != ':' && tok != TK_END)
                NextToken();
            expect(':', 38);
            return;
        // doIf consumes the else of an if it runs. One met as a statement follows a first branch
        // entered another way, such as by goto, so its branch is skipped.
        case KW_ELSE:
            NextToken();
            SkipStatement();
            return;
        // Nothing jumps here: the flag makes each enclosing runBlock stop, and the innermost loop
        // or switch clears it.
        case KW_BREAK:
            if (loopDepth == 0 && switchDepth == 0)
                ScriptError(29);
            ++breaking;
            NextToken();
            expect(';', 23);
            return;
        // An enclosing switch is not enough for continue; a loop must be running, and the flag
        // passes through doSwitch to reach it.
        case KW_CONTINUE:
            if (loopDepth == 0)
                ScriptError(30);
            ++continuing;
            NextToken();
            expect(';', 23);
            return;
        case ')':
        case ']':
            ScriptError(37);
        case TK_END:
            ScriptError(6);
        default:
            break;
    }
    if (isDeclStart(tokPos))
        ScriptError(40);
    const int n = Expression();
    drop(n);
    expect(';', 23);
}

void Interp::runBlock()
{
    // The brace token carries a 1-based index into blocks, 0 meaning no entry. It must be read
    // before NextToken replaces tokI.
    const int info = tokI;
    DepthGuard depthGuard(*this);
    NextToken();
    if (info > 0)
    {
        const BlockInfo& b = blocks[(size_t) info - 1];
        // Runs the initialisers in their listed order, jumping to the stored position of each one.
        for (const auto& init : b.inits)
        {
            const Symbol s = pool[(size_t) init.first];
            tp = (uint32_t) init.second;
            NextToken();
            Initialise(symbolAddress(s), s, localInitIsConstant(s, tokPos));
        }
        // Continues at the first statement, past the declarations whose initialisers have just
        // been run.
        tp = (uint32_t) b.stmtStart;
        NextToken();
    }
    for (;;)
    {
        if (tok == '}')
        {
            // This brace closes a block that a goto entered in the middle, not the block running
            // here. With two pending, two braces are passed before the third ends this block.
            if (pendingJump > 0)
            {
                NextToken();
                --pendingJump;
                --blockDepth();
                continue;
            }
            break;
        }
        if (tok == TK_END)
            ScriptError(6);
        DoStatement(true);
        if (returning || breaking || continuing)
            break;
    }
    if (returning)
        return;
    // The token is somewhere inside the block, so the rest is passed over by counting braces until
    // this block's own closing one. A return skips this, as its callers leave at once without
    // using the position.
    if (breaking || continuing)
    {
        int depth = 0;
        while (!(tok == '}' && depth == 0))
        {
            if (tok == TK_END)
                ScriptError(6);
            if (tok == '{')
                ++depth;
            else if (tok == '}')
                --depth;
            NextToken();
        }
    }
    expect('}', 6);
}

// Expression may push several values for a comma list; the last one decides, and it has to be
// tested before all of them are dropped.
bool Interp::condition()
{
    const int n = Expression();
    const bool t = truth(top());
    drop(n);
    return t;
}

void Interp::doIf()
{
    NextToken();
    expect('(', 36);
    const bool c = condition();
    expect(')', 16);
    if (c)
    {
        DoStatement(false);
        if (returning)
            return;
        // Also done after a break or continue, so that the token ends up behind the whole if, else
        // branch included.
        if (tok == KW_ELSE)
        {
            NextToken();
            SkipStatement();
        }
    }
    else
    {
        SkipStatement();
        if (tok == KW_ELSE)
        {
            NextToken();
            DoStatement(false);
        }
    }
}

void Interp::doWhile()
{
    NextToken();
    const uint32_t condPos = tokStart;
    const int file = curFile, line = curLine;
    CounterGuard loop(loopDepth);
    // Where the body ended on the last full pass; 0 means it has not run yet, and then
    // SkipStatement has to find the end.
    uint32_t bodyEnd = 0;
    for (;;)
    {
        expect('(', 36);
        const bool c = condition();
        expect(')', 16);
        const uint32_t bodyPos = tokStart;
        if (!c)
        {
            if (bodyEnd != 0)
            {
                tp = bodyEnd;
                NextToken();
            }
            else
                SkipStatement();
            return;
        }
        DoStatement(false);
        if (returning)
            return;
        if (breaking)
        {
            // A break can leave the token anywhere in the body, so the end is found by skipping
            // the body again from its start.
            breaking = 0;
            tp = bodyPos;
            NextToken();
            SkipStatement();
            return;
        }
        bodyEnd = tokStart;
        continuing = 0;
        tp = condPos;
        curFile = file;
        curLine = line;
        NextToken();
    }
}

void Interp::doDo()
{
    NextToken();
    const uint32_t bodyPos = tokStart;
    const int file = curFile, line = curLine;
    CounterGuard loop(loopDepth);
    for (;;)
    {
        DoStatement(false);
        if (returning)
            return;
        // After a break the body is skipped from its start, then the while part is read as on any
        // pass, condition included; its result no longer matters.
        const bool broke = breaking > 0;
        if (broke)
        {
            tp = bodyPos;
            NextToken();
            SkipStatement();
        }
        expect(KW_WHILE, 39);
        expect('(', 36);
        const bool c = condition();
        expect(')', 16);
        expect(';', 23);
        if (broke)
        {
            breaking = 0;
            return;
        }
        if (!c)
            return;
        continuing = 0;
        tp = bodyPos;
        curFile = file;
        curLine = line;
        NextToken();
    }
}

void Interp::doFor()
{
    NextToken();
    expect('(', 36);
    if (tok != ';')
        drop(Expression());
    expect(';', 23);
    const uint32_t condPos = tokStart;
    const int file = curFile, line = curLine;
    CounterGuard loop(loopDepth);
    // Positions found on the first pass and reused later; 0 means not known yet.
    uint32_t incPos = 0, bodyPos = 0, bodyEnd = 0;
    for (;;)
    {
        bool c = true;
        if (tok != ';')
            c = condition();
        expect(';', 23);
        // The step expression stands before the body but runs after it, so the first pass reads
        // over it to the closing parenthesis that matches, counting nested ones.
        if (incPos == 0)
        {
            incPos = tokStart;
            int depth = 0;
            while (!(tok == ')' && depth == 0))
            {
                if (tok == TK_END)
                    ScriptError(16);
                if (tok == '(')
                    ++depth;
                else if (tok == ')')
                    --depth;
                NextToken();
            }
            NextToken();
            bodyPos = tokStart;
        }
        else
        {
            tp = bodyPos;
            NextToken();
        }
        if (!c)
        {
            if (bodyEnd != 0)
            {
                tp = bodyEnd;
                NextToken();
            }
            else
                SkipStatement();
            return;
        }
        DoStatement(false);
        if (returning)
            return;
        if (breaking)
        {
            breaking = 0;
            tp = bodyPos;
            NextToken();
            SkipStatement();
            return;
        }
        bodyEnd = tokStart;
        continuing = 0;
        // After the body the order is step, then back to the condition. The line is put back as
        // well, since the body may have moved it.
        tp = incPos;
        NextToken();
        if (tok != ')')
            drop(Expression());
        tp = condPos;
        curFile = file;
        curLine = line;
        NextToken();
    }
}

void Interp::doSwitch()
{
    NextToken();
    expect('(', 36);
    const int n = Expression();
    const int32_t e = toInt(top());
    drop(n);
    expect(')', 16);
    const bool braced = tok == '{';
    const uint32_t bodyPos = tokStart;
    if (braced)
        NextToken();
    {
        CounterGuard sw(switchDepth);
        bool run = false;
        // Looks for the label to start at, in source order, stepping over whole statements so that
        // labels of nested switches are not seen.
        while (!braced || tok != '}')
        {
            if (tok == TK_END)
                ScriptError(6);
            if (tok == KW_CASE)
            {
                NextToken();
                Conditional();
                const int32_t k = toInt(top());
                drop();
                expect(':', 38);
                if (k == e)
                {
                    run = true;
                    break;
                }
                // Skipping a label passes just the label itself. Without this test, the second
                // label in "case 1: case 2: x;" would be stepped over without being compared.
                if (tok != KW_CASE && tok != KW_DEFAULT && tok != '}')
                    SkipStatement();
            }
            else if (tok == KW_DEFAULT)
            {
                NextToken();
                expect(':', 38);
                run = true;
                break;
            }
            else
                SkipStatement();
            if (!braced)
                break;
        }
        if (run)
        {
            while (tok != '}' && !returning && !breaking && !continuing)
            {
                if (tok == TK_END)
                    ScriptError(6);
                // Later labels do not stop the run, so cases fall through. The switch's own brace
                // adds no block depth, and a goto passes out to the enclosing block's statement.
                DoStatement(false);
                if (!braced)
                    break;
            }
        }
    }
    // The break ends here, while continuing stays set for the enclosing loop.
    breaking = 0;
    if (returning)
        return;
    // However the body was left, the end is found by skipping all of it from its start.
    tp = bodyPos;
    NextToken();
    SkipStatement();
}

void Interp::doReturn()
{
    NextToken();
    const Function* f = curFunc >= 0 ? &funcs[(size_t) curFunc] : nullptr;
    const bool isVoid = f != nullptr && f->ret.type == T_VOID && f->ret.ptr == 0;
    if (tok != ';')
    {
        if (isVoid)
            ScriptError(43);
        // The last value, read, takes the place of the first; no copy when there is one value.
        const int n = Expression();
        rvalue(top());
        if (n > 1)
        {
            vstack[(size_t) sp - (size_t) n] = top();
            drop(n - 1);
        }
    }
    else
    {
        // A function with a result must give a value, main excepted.
        if (f != nullptr && !f->isMain && !isVoid)
            ScriptError(45);
        // Pushes a placeholder, so that a return leaves one value on the stack in this case too.
        push();
    }
    returning = 1;
    expect(';', 23);
}

void Interp::doGoto()
{
    NextToken();
    if (tok != TK_LABEL || curFunc < 0)
        ScriptError(77);
    const Label label = funcs[(size_t) curFunc].labels[(size_t) tokI];
    NextToken();
    expect(';', 23);
    if (label.depth < 1)
        ScriptError(77);
    returning = breaking = continuing = 0;
    // A label at depth 1 reached from depth 3 gives target 1 and pending 0; a label at depth 3
    // reached from depth 1 gives target 1 and pending 2.
    const int current = blockDepth();
    const int target = std::min(label.depth, current);
    throw GotoUnwind { target, label.pos, std::max(0, label.depth - current), frames.size() };
}

// Counts just the kind of bracket it starts on and passes over the other kinds like ordinary
// tokens.
void Interp::skipParenthesised()
{
    // tok is '(' (or '{'); moves past the matching closing one.
    const uint8_t open = tok, close = open == '(' ? ')' : open == '[' ? ']' : '}';
    int depth = 0;
    for (;;)
    {
        if (tok == TK_END)
            ScriptError(6);
        if (tok == open)
            ++depth;
        else if (tok == close && --depth == 0)
        {
            NextToken();
            return;
        }
        NextToken();
    }
}

void Interp::skipBlock()
{
    skipParenthesised();
}

// Skipping a statement always ends at the same place for the same start, so the end is kept per
// start position: an if whose condition is false skips the same body on every pass of a loop.
void Interp::SkipStatement()
{
    const uint32_t start = tokPos;
    const bool cacheable = start >= tokenBase && start < tokenEnd;
    if (cacheable)
    {
        if (skipIndex.empty())
            skipIndex.assign(tokenEnd - tokenBase, 0);
        // 0 means this start has not been skipped before; otherwise it is a 1-based index into
        // skipEnds.
        const int32_t slot = skipIndex[start - tokenBase];
        if (slot > 0)
        {
            const SkipEnd& e = skipEnds[(size_t) slot - 1];
            if (e.movesLine)
            {
                curFile = e.file;
                curLine = e.line;
            }
            // Becomes the last skipped token first, the value prevTok had when the skip was
            // recorded, before NextToken loads the one after it.
            tok = e.lastCode;
            tp = e.endPos;
            NextToken();
            return;
        }
    }
    skipStatementTokens();
    if (cacheable)
    {
        SkipEnd e;
        e.endPos = tokStart;
        e.lastCode = prevTok;
        // A line record inside the skipped part moves the current line for good; the ones just
        // before the next token are read again when the end is replayed.
        for (uint32_t p = start; p < e.endPos && mem[p] != TK_END; p += tokenSize(p))
            if (mem[p] == TK_LINE)
                e.movesLine = true;
        e.file = curFile;
        e.line = curLine;
        skipEnds.push_back(e);
        // Filled in after the skip, because nested statements add their own entries to skipEnds
        // while it runs; only now is the size this entry's number.
        skipIndex[start - tokenBase] = (int32_t) skipEnds.size();
    }
}

void Interp::skipStatementTokens()
{
    // Nested statements recurse through SkipStatement, so deep nesting uses host stack even though
    // nothing is executed.
    checkHostStack(19);
    switch (tok)
    {
        case KW_DO:
            NextToken();
            SkipStatement();
            expect(KW_WHILE, 39);
            if (tok != '(')
                ScriptError(36);
            skipParenthesised();
            expect(';', 23);
            return;
        // Passes the label alone; the statement after it counts as a separate one.
        case KW_CASE:
        case KW_DEFAULT:
            while (tok != ':')
            {
                if (tok == TK_END)
                    ScriptError(6);
                NextToken();
            }
            NextToken();
            return;
        case KW_FOR:
        case KW_SWITCH:
        case KW_WHILE:
            NextToken();
            if (tok != '(')
                ScriptError(36);
            skipParenthesised();
            SkipStatement();
            return;
        case KW_IF:
            NextToken();
            if (tok != '(')
                ScriptError(36);
            skipParenthesised();
            SkipStatement();
            // The inner SkipStatement has already taken any else of a nested if, so one found here
            // belongs to this if.
            if (tok == KW_ELSE)
            {
                NextToken();
                SkipStatement();
            }
            return;
        case '{':
            skipParenthesised();
            return;
        default:
            for (;;)
            {
                if (tok == TK_END)
                    ScriptError(6);
                if (tok == ';')
                {
                    NextToken();
                    return;
                }
                // An unfinished statement stops before the brace, which belongs to the enclosing
                // block.
                if (tok == '}')
                    return;
                if (tok == '(' || tok == '[' || tok == '{')
                {
                    skipParenthesised();
                    continue;
                }
                NextToken();
            }
    }
}
}
