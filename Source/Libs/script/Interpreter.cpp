/*
 * Runs one script from its source text to an error number, inside a memory block of its own.
 * RunScriptText builds an interpreter, reserves that block with allocate, lists it as active and
 * calls run, which preprocesses, tokenises, links and translates the text before it executes a
 * small generated call of main. Errors, exits and stray jumps travel as C++ exceptions, and run
 * turns them back into a return value. The mutex-guarded list of active runs is shared with other
 * threads, so that one of them can ask running scripts to stop.
 */
#include "FileWrite.h"
#include "Interp.h"
#include "Logging.h"
#include "Translated.h"
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace
{
// The position in this table is the error number, so entries must keep their order: 3 is "not an
// address", 34 "out of memory", 58 "longjmp without setjmp".
const char* const errorTexts[] = {
    "",
    "debug trap", "not a pointer", "not an address", "not a pointer or array", "not a struct pointer",
    "missing '}'", "unknown identifier", "file error", "missing '{'", "lexical error",
    "statement outside of function", "need an lvalue", "variable already declared", "stack underflow",
    "stack space exhausted", "missing ')' or ']'", "expression error", "syntax error",
    "expression nesting is too deep", "too many dimensions", "illegal pointer arithmetic",
    "invalid function call", "missing ';'", "not a struct or union", "not a struct or union element",
    "initialization error", "divide by 0", "size error", "break outside of loop", "continue outside of loop",
    "floating point error", "#defines nested too deeply", "#define error", "out of memory",
    "negative array dimension", "missing '('", "unexpected '(' or '['", "missing ':'", "missing while",
    "misplaced variable declaration", "misplaced comma", "enum error", "void functions may not return values",
    "argument mismatch error", "function should return something", "function redefinition error",
    "incompatible pointers", "unknown function", "missing identifer", "improper void * usage",
    "not a numeric type", "incompatible types", "unterminated comment", "type needed",
    "variable space exhausted", "function space exhausted", "data space exhausted", "longjmp without setjmp",
    "program interrupted", "line too long", "invalid preprocessor directive", "redefinition of macro",
    "#endif without #if", "#else without #if", "#elif without #if", "#include file not found",
    "#if, #ifdef, or #ifndef without #endif", "unterminated string literal", "unterminated character constant",
    "#if error", "mismatched macro arguments", "stdin redirection file error", "stdout redirection file error",
    "no main function", "symbol table full", "constant expression required", "unknown label",
    "else without if", "switch error", "default outside of switch", "case outside of switch",
    "too many defaults", "function name expected", "invalid typedef", "declaration error",
    "misplaced # in #define", "invalid pointer comparison", "integer type required", "math exception",
    "can't take address of register variable", "unresolved extern", "undefined function",
    "too many initializers", "const argument to non-const pointer", "#includes nested too deep",
    "#ifs nested too deep", "#error directive", "preproc buffer exhausted", "code space exhausted",
    "-----------------------------------------------------------------------",
};

std::mutex activeLock;
// Holds plain pointers without ownership. RunScriptText removes its entry before the interpreter
// is destroyed.
std::vector<qnc::Interp*> activeRuns;
const std::atomic<bool> neverStop { false };

bool referenceFromEnvironment()
{
    const char* v = std::getenv("BT_SCRIPT_REFERENCE");
    // Unset, empty, or starting with '0' counts as off; "1" and "yes" both switch it on.
    return v != nullptr && v[0] != 0 && v[0] != '0';
}

std::string baseNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "a/demo.v2.c" gives "demo.v2". A dot in first place is kept,
    // so ".profile" stays whole.
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}
}

const char* scriptErrorText(int number)
{
    // Numbers outside 1 to 99 give an empty text, so a caller can pass ErrorCode unchecked,
    // including 0 for no error.
    if (number < 1 || number > 99)
        return "";
    return errorTexts[number];
}

juce::String getScriptsFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                      .getChildFile("BrackmooreTarnwell_v2")
                      .getChildFile("scripts");
    auto text = folder.getFullPathName() + juce::File::getSeparatorString();
    logPrintf("local path : <%s>", text.toRawUTF8());
    return text;
}

juce::String findIncludeFile()
{
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getChildFile("interpreter_includes");
    if (folder.isDirectory())
        return folder.getFullPathName() + "/";
    // This fallback is relative; the Interp constructor resolves it against the current working
    // directory.
    return "./interpreter_includes/";
}

void requestScriptTerminate()
{
    // Held for the whole loop, because RunScriptText needs the same lock to remove a run; no
    // listed interpreter can vanish while it is being signalled.
    std::lock_guard<std::mutex> guard(activeLock);
    for (auto* run : activeRuns)
    {
        logPrintfScript("Request Script Terminate");
        run->runFlag.store(0);
        // Wakes a script that is inside the sleep built-in, which would otherwise notice the
        // cleared flag only after its full wait.
        run->sleepEvent.signal();
    }
}

namespace qnc
{
// One per thread, so scripts on different threads do not see each other's interpreter.
thread_local Interp* current = nullptr;

Interp::Interp(const ScriptRunOptions& options, const std::string& path) : opts(options), scriptPath(path)
{
    if (opts.scriptsFolder == juce::File())
        opts.scriptsFolder = juce::File(getScriptsFolder());
    if (opts.systemIncludeFolder == juce::File())
    {
        auto sys = findIncludeFile();
        opts.systemIncludeFolder = juce::File::isAbsolutePath(sys) ? juce::File(sys)
                                                                   : juce::File::getCurrentWorkingDirectory().getChildFile(sys);
    }
}

Interp::~Interp()
{
    // The destructor also serves an interpreter whose allocate failed: the file list is then empty
    // and free accepts a null pointer.
    program.reset();
    closeAllFiles();
    std::free(mem);
}

bool Interp::allocate()
{
    dataSize = std::max<uint32_t>(opts.dataAreaSize, 0x10000);
    heapSize = std::max<uint32_t>(opts.heapSize, 0x10000);
    heapBase = dataBase + dataSize;
    // Added in 64 bits, so that a large heap size cannot wrap past the limit test below.
    const uint64_t total = (uint64_t) heapBase + heapSize;
    if (total > 0xE0000000ull)
        return false;
    arenaSize = (uint32_t) total;
    // Zeroed memory, so script data that nobody initialised reads as 0.
    mem = static_cast<uint8_t*>(std::calloc(1, arenaSize));
    if (mem == nullptr)
    {
        logPrintfScript("QINTERP: getmem OMERR %d", (int) arenaSize);
        return false;
    }
    vstack.resize(valueStackEntries);
    frames.reserve(256);
    // Points at a constant false when the caller gave no flag, so stopFlag is not null after this.
    stopFlag = opts.stopFlag != nullptr ? opts.stopFlag : &neverStop;
    useReference = opts.referenceEvaluator || referenceFromEnvironment();
    // Zero leaves the limit as it was, and the largest value is excluded because adding one would
    // wrap to 0. A maximum of 100 is stored as 101.
    if (opts.maxStatements != 0 && opts.maxStatements < UINT64_MAX)
        statementLimit = opts.maxStatements + 1;
    pool.reserve(symbolPoolSize);
    funcs.reserve(functionTableSize);
    // The heap begins as one free block, which heapAlloc carves up from its low end.
    freeList.push_back({ heapBase, heapSize });
    // The script's errno sits at the start of the text area; the first 16 bytes are set aside, and
    // consoleText hands out space after them.
    errnoAddr = textArea;
    textAreaTop = textArea + 16;
    globalsTop = 0;
    return true;
}

void Interp::markLiterals(uint32_t from, uint32_t to)
{
    // One bit for each byte between tokenBase and textArea, rounded up to whole words: 100 bytes
    // need 2 words.
    literalBits.assign(((textArea - tokenBase) + 63) / 64, 0);
    for (uint32_t p = from; p < to && mem[p] != TK_END;)
    {
        const uint32_t size = tokenSize(p);
        // A size of 0 would keep p in place and loop without end.
        if (size == 0)
            break;
        if (mem[p] == TK_STRING)
            for (uint32_t q = p + 5; q < p + size && q < textArea; ++q)
            {
                const uint32_t b = q - tokenBase;
                // Byte 70 of the token area is bit 6 of word 1.
                literalBits[b / 64] |= uint64_t { 1 } << (b % 64);
            }
        p += size;
    }
}

void Interp::badAddress(uint32_t addr)
{
    // While translating, a bad address abandons the translation attempt instead of failing the
    // script.
    if (translating)
        throw TranslateBail {};
    logPrintfScript("QINTERP: bad address 0x%08X", addr);
    ScriptError(3);
}

const char* Interp::cstr(uint32_t addr)
{
    if (addr < guardSize || addr >= arenaSize)
        badAddress(addr);
    // The search stops at the arena's end, so an unterminated text is reported rather than read
    // past. The result points into script memory and is no copy.
    const void* end = std::memchr(mem + addr, 0, arenaSize - addr);
    if (end == nullptr)
        badAddress(addr);
    return reinterpret_cast<const char*>(mem + addr);
}

uint32_t Interp::cstrLen(uint32_t addr)
{
    // cstr's check already finds the terminator.
    if (addr < guardSize || addr >= arenaSize)
        badAddress(addr);
    const void* end = std::memchr(mem + addr, 0, arenaSize - addr);
    if (end == nullptr)
        badAddress(addr);
    return (uint32_t) (static_cast<const uint8_t*>(end) - (mem + addr));
}

void Interp::output(const std::string& line)
{
    if (opts.output != nullptr)
        opts.output->scriptOutputLine(juce::String::fromUTF8(line.c_str()));
    else
        scriptOutputText(line.c_str());
}

void Interp::fillStatistics(ScriptRunStatistics& s) const
{
    s = ScriptRunStatistics();
    for (size_t fi = 0; fi < funcs.size(); ++fi)
        if (funcs[fi].bodyPos >= 0)
        {
            ++s.functions;
            const XFunction* code = translatedFunction((int) fi);
            if (code != nullptr && !code->referenceBody)
                ++s.translatedFunctions;
        }
    s.statements = nextSerial - 1;
    s.evaluatorStatements = evaluatorStatements;
    if (ErrorCode != 0)
    {
        // With no valid current file, the error is put down to the script itself.
        s.errorFile = curFile >= 0 && curFile < (int) fileList.size() ? fileList[(size_t) curFile] : scriptPath;
        s.errorLine = curLine;
    }
}

void Interp::terminateRun()
{
    logPrintfScript("Script Terminate in DoStatement()");
    // ErrorCode is left alone, so a run stopped this way returns 0 unless an error was already
    // recorded.
    throw ScriptLeave { 6 };
}

void Interp::ScriptError(int code)
{
    if (translating)
        throw TranslateBail {};
    // Recorded before the throw, since run returns ErrorCode and fillStatistics reads it with
    // curFile and curLine afterwards. Control does not come back from here, and callers rely on
    // that.
    ErrorCode = code;
    const std::string& file = curFile >= 0 && curFile < (int) fileList.size() ? fileList[(size_t) curFile] : scriptPath;
    char head[64];
    std::snprintf(head, sizeof(head), "Script: error %d : ", code);
    std::string line = std::string(head) + scriptErrorText(code) + " (" + file + ":" + std::to_string(curLine) + ")\n";
    output(line);
    logPrintfScript("QINTERP: error %d : %s (%s:%d)", code, scriptErrorText(code), file.c_str(), curLine);
    throw ScriptFailure { code };
}

void Interp::diag(const char* format, ...)
{
    if (translating)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

int Interp::run(const char* text, int length)
{
    // The script takes index 0 of the list; the test of curFile > 0 near the end depends on it.
    fileList.push_back(scriptPath);
    std::fflush(stdout);
    const std::string source(text, (size_t) std::max(0, length));
    stackOrigin = static_cast<const char*>(__builtin_frame_address(0));
    int how = 0;
    try
    {
        // Loading: preprocess, dump, tokenise.
        preprocessAll(source);
        logPrintfScript("QINTERP: qprload, size after preprocessing = %d", (int) ppOut.size());
        if (opts.writeDump)
        {
            auto dump = opts.scriptsFolder.getChildFile(juce::String::fromUTF8(baseNameOf(scriptPath).c_str()) + ".cpp");
            // Owner-only, as every other file of the console's folder: the text holds whatever
            // the script and its headers hold.
            const auto written = writeFileAtomically(dump, ppOut.data(), ppOut.size(), ownerOnlyFileMode);
            // A dump that cannot be written is logged, and the script runs all the same.
            if (written.failed())
                logPrintfScript("QINTERP: %s not written: %s", dump.getFullPathName().toRawUTF8(),
                                written.getErrorMessage().toRawUTF8());
        }
        tokenEnd = Tokenise(tokenBase, tokenLimit, ppOut, false);
        markLiterals(tokenBase, tokenEnd);
        logPrintfScript("QINTERP: qprload, size after tokenisation = %d", (int) (tokenEnd - tokenBase));
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(ppOut);
        LinkFunctions();
        translateProgram();

        char start[80];
        // Gives "return main(0,(char**)0);", tokenised into an area of its own so that the
        // program's tokens stay intact.
        std::snprintf(start, sizeof(start), "return main(%d,(char**)%d);", 0, 0);
        Tokenise(startBase, 79, start, true);
        // Rounds the end of the globals up to a multiple of 8: 13 becomes 16.
        dataTop = dataBase + ((globalsTop + 7u) & ~7u);
        tp = startBase;
        NextToken();
        DoStatement(false);
    }
    catch (const ScriptFailure&)
    {
        how = 1;
    }
    catch (const ScriptLeave& leave)
    {
        how = leave.how;
    }
    catch (const GotoUnwind&)
    {
        // A jump that no enclosing statement took ends the run here instead of leaving the
        // function.
        how = 1;
    }
    catch (const LongJmpUnwind&)
    {
        how = 1;
    }
    if (how != 0)
        logPrintfScript("QINTERP: setjmp(Shelljmp) returns %d, ErrorCode %d", how, ErrorCode);
    // Closes what the script left open, so buffered output reaches the files before the caller
    // gets the result.
    closeAllFiles();
    if (ErrorCode != 0 && curFile > 0 && curFile < (int) fileList.size())
    {
        errorText += scriptErrorText(ErrorCode);
        errorText += " " + fileList[(size_t) curFile] + " Line " + std::to_string(curLine) + ": \r";
        logPrintfScript("STDOUT : %s", errorText.c_str());
    }
    return ErrorCode;
}
}

int RunScriptText(const char* text, int length, const char* path, const ScriptRunOptions& options)
{
    auto interp = std::make_unique<qnc::Interp>(options, path != nullptr ? path : "");
    // Nothing has been registered yet, so this early return has nothing to undo.
    if (!interp->allocate())
        return -1;
    // Remembered and put back at the end, so a run started from within another on the same thread
    // leaves the outer one current.
    auto* previous = qnc::current;
    qnc::current = interp.get();
    {
        std::lock_guard<std::mutex> guard(activeLock);
        activeRuns.push_back(interp.get());
    }
    errno = 0;
    const int result = interp->run(text != nullptr ? text : "", text != nullptr ? length : 0);
    // Must happen while the interpreter still exists and after run has settled the final position.
    if (options.statistics != nullptr)
        interp->fillStatistics(*options.statistics);
    {
        std::lock_guard<std::mutex> guard(activeLock);
        activeRuns.erase(std::find(activeRuns.begin(), activeRuns.end(), interp.get()));
    }
    errno = 0;
    qnc::current = previous;
    return result;
}
