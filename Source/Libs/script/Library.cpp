// The built-in library: C library subset, utilities, and the hand-off of console built-ins.
#include "Interp.h"
#include "Logging.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::mutex consoleLock;
ScriptConsoleHandler consoleHandler;

bool isConsoleId(int id)
{
    // These ids have no case in CallLibraryFunction and go to the console handler. Id 25 lies
    // between two of the ranges but is left out, because the dispatcher has a case for it.
    return (id >= 8 && id <= 24) || (id >= 26 && id <= 31) || id == 69 || (id >= 302 && id <= 308);
}

int8_t base64Table[256];
std::once_flag base64Built;
void buildBase64()
{
    // The table is shared by scripts on all threads, so it is filled once, and later callers wait
    // until that is done. An entry of -1 marks a character the decoder skips.
    std::call_once(base64Built, [] {
        for (auto& e : base64Table)
            e = -1;
        for (int i = 0; i < 26; ++i)
        {
            // Values follow the base64 alphabet: 'A' is 0, 'a' is 26, '0' is 52. The '-' and '_'
            // of the URL variant share 62 and 63 with '+' and '/'.
            base64Table['A' + i] = (int8_t) i;
            base64Table['a' + i] = (int8_t) (26 + i);
        }
        for (int i = 0; i < 10; ++i)
            base64Table['0' + i] = (int8_t) (52 + i);
        base64Table[(unsigned char) '+'] = 62;
        base64Table[(unsigned char) '-'] = 62;
        base64Table[(unsigned char) '/'] = 63;
        base64Table[(unsigned char) '_'] = 63;
    });
}

// Character source for the scanf family.
struct ScanInput
{
    // Read when file is null; pos is the index of the next character in it.
    const char* text = nullptr;
    size_t pos = 0;
    FILE* file = nullptr;
    // Characters taken so far, less those put back; %n stores this number.
    int count = 0;
    // At the end of a text pos stays where it is, so repeated calls go on giving EOF. Characters
    // come back as unsigned values, which the isspace and isdigit tests need.
    int get()
    {
        int c;
        if (file != nullptr)
            c = std::fgetc(file);
        else
            c = text[pos] != 0 ? (unsigned char) text[pos++] : EOF;
        if (c != EOF)
            ++count;
        return c;
    }
    // Accepts EOF and does nothing with it, so callers can hand back whatever get gave them
    // without a test. For a text the position just steps back; for a file, C guarantees a single
    // character of push-back.
    void unget(int c)
    {
        if (c == EOF)
            return;
        --count;
        if (file != nullptr)
            std::ungetc(c, file);
        else
            --pos;
    }
};

// Lets a console handler read the arguments and set the result of one built-in call without
// knowing the interpreter. It keeps a reference, so it must not outlive the call it was made for.
class ConsoleCall : public ScriptBuiltinCall
{
public:
    ConsoleCall(qnc::Interp& i, int builtin) : in(i), id(builtin) {}
    int argCount() const override { return in.argCount; }
    int intArg(int index) override { return in.argInt(index); }
    double doubleArg(int index) override { return in.argDouble(index); }
    juce::String textArg(int index) override
    {
        // A literal null argument becomes an empty string, so the handler cannot tell the two
        // apart.
        const uint32_t a = in.argString(index);
        return a == 0 ? juce::String() : juce::String::fromUTF8(in.cstr(a));
    }
    void returnInt(int value) override { in.resultInt(value); }
    void returnDouble(double value) override { in.resultDouble(value); }
    // The text is copied into the slot kept for this id, and the script gets a char pointer to it.
    // The next text returned by the same built-in may overwrite it.
    void returnText(const juce::String& text) override
    {
        in.resultPointer(in.consoleText(id, text.toStdString()), qnc::T_CHAR);
    }

private:
    qnc::Interp& in;
    int id;
};
}

// May be called while scripts run. The dispatcher takes its own copy of the handler, so a call
// already under way finishes with the old one.
void setScriptConsoleHandler(ScriptConsoleHandler handler)
{
    std::lock_guard<std::mutex> guard(consoleLock);
    consoleHandler = std::move(handler);
}

namespace
{
// A script's file is a regular file (or one the mode makes): a named pipe would hold the script
// thread, and with it the console's end, until another program opened its other end, and a
// device is no file. What the path names is looked at before it is opened, the opening does not
// wait, and what was opened is checked again.
FILE* openScriptFile(const std::string& name, const std::string& mode)
{
    struct stat seen {};
    // A failing stat is no reason to refuse: the file may not exist yet and be made by the open
    // below.
    if (::stat(name.c_str(), &seen) == 0 && ! S_ISREG(seen.st_mode))
    {
        logPrintfScript("Script: fopen %s: it is not a regular file", name.c_str());
        return nullptr;
    }
    const bool update = mode.find('+') != std::string::npos;
    // O_CLOEXEC keeps the descriptor from programs started by the script, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Expects a mode that is not empty and begins with r, w or a; the open built-in checks that
    // first. As an example, "w+x" becomes O_RDWR, O_CREAT, O_TRUNC and O_EXCL.
    if (mode[0] == 'r')
        flags |= update ? O_RDWR : O_RDONLY;
    else
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND)
                 | (mode.find('x') != std::string::npos ? O_EXCL : 0);
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0 && errno == EWOULDBLOCK)   // a lease being broken: a regular file, as looked at
        fd = ::open(name.c_str(), flags & ~O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    struct stat opened {};
    const int current = ::fcntl(fd, F_GETFL);
    // The path may name something else by now than at the first look, so the descriptor itself is
    // tested. O_NONBLOCK is then removed, and later reads and writes behave as usual.
    if (::fstat(fd, &opened) != 0 || ! S_ISREG(opened.st_mode) || current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0)
    {
        logPrintfScript("Script: fopen %s: it is not a regular file", name.c_str());
        ::close(fd);
        return nullptr;
    }
    std::string fdMode = mode;
    // O_EXCL has already done the work of 'x', so the letter is taken out before the mode goes to
    // fdopen.
    fdMode.erase(std::remove(fdMode.begin(), fdMode.end(), 'x'), fdMode.end());
    FILE* f = ::fdopen(fd, fdMode.c_str());
    // After a successful fdopen the stream owns the descriptor and fclose releases it; on failure
    // it must be closed by hand.
    if (f == nullptr)
        ::close(fd);
    return f;
}
} // namespace

namespace qnc
{
Value& Interp::arg(int i)
{
    // Built-ins fetch arguments without looking at argCount, since a missing one stops the script
    // here with error 14. The result refers to the value stack itself, so a conversion through it
    // changes the stored argument.
    if (i < 0 || i >= argCount)
        ScriptError(14);
    return vstack[(size_t) (argBase + i)];
}

int32_t Interp::argInt(int i)
{
    return toInt(arg(i));
}

uint32_t Interp::argUnsigned(int i)
{
    // Goes through the signed conversion, so -1 arrives as 4294967295. Size arguments read this
    // way can be huge and need a range check before use.
    return (uint32_t) toInt(arg(i));
}

double Interp::argDouble(int i)
{
    return toDouble(arg(i));
}

uint32_t Interp::argString(int i)
{
    Value& v = arg(i);
    // Turns a variable into the value it holds, so that the tests below look at the value.
    rvalue(v);
    // Pointers and arrays both carry a script address, and that address is the result. It has not
    // been checked yet; cstr or at does so when it is used.
    if (v.ptr > 0 || v.ndims > 0)
        return v.v.u;
    // A plain 0 written in the call passes as a null pointer. An int variable that holds 0 has
    // fromVar set and is refused with error 3, as is a number other than 0.
    if (!v.fromVar && !v.func && v.type != T_DOUBLE && v.type != T_STRUCT && v.type != T_UNION && v.type != T_VOID && v.v.i == 0)
        return 0;
    ScriptError(3);
}

void Interp::resultInt(int32_t v)
{
    // A fresh Value stands for an int, so setting the number is enough. It also wipes type and
    // pointer fields left by the previous built-in.
    libResult = Value();
    libResult.v.i = v;
}

void Interp::resultLong(int32_t v)
{
    libResult = Value();
    libResult.type = T_LONG;
    libResult.v.i = v;
}

void Interp::resultDouble(double v)
{
    libResult = Value();
    libResult.type = T_DOUBLE;
    libResult.size = 8;
    libResult.v.d = v;
}

void Interp::resultPointer(uint32_t addr, uint8_t type)
{
    libResult = Value();
    libResult.type = type;
    libResult.ptr = 1;
    // The size is that of the thing pointed to, not of the pointer. builtinResult repeats this
    // rule, and the two must agree.
    libResult.size = type == T_CHAR ? 1 : type == T_VOID ? 0 : 4;
    libResult.v.u = addr;
}

uint32_t Interp::consoleText(int id, const std::string& text)
{
    // Each built-in keeps one text result in the text area, valid until it runs again.
    auto& slot = consoleTexts[id];
    // Long texts are cut to 65520 bytes, and one byte is added for the terminator. Even an empty
    // text needs 1, so it gets a place as well.
    const uint32_t need = (uint32_t) std::min<size_t>(text.size(), 0xFFF0) + 1;
    // A slot is reused while the new text fits. A longer one gets a new place, and the slot then
    // records that place and its size.
    if (slot.second < need)
    {
        // Once the text area is full the script's heap serves instead, and a full heap there ends
        // the script with error 34.
        if (textAreaTop + need > textArea + textAreaSize)
        {
            const uint32_t block = heapAlloc(need);
            if (block == 0)
                ScriptError(34);
            slot = { block, need };
        }
        else
        {
            slot = { textAreaTop, need };
            // The next slot starts at a multiple of 8 further on: a need of 13 moves the top by
            // 16.
            textAreaTop += (need + 7u) & ~7u;
        }
    }
    std::memcpy(mem + slot.first, text.data(), need - 1);
    mem[slot.first + need - 1] = 0;
    return slot.first;
}

// ---- heap ----
uint32_t Interp::heapAlloc(uint32_t size)
{
    // A request for 0 bytes still takes a block, so the script gets an address of its own that it
    // can free.
    if (size == 0)
        size = 1;
    // Tested before the rounding, because adding 7 to a size near the 32-bit limit would wrap to a
    // small number.
    if (size > heapSize)
        return 0;
    // Sizes are multiples of 8, so 13 takes 16.
    const uint32_t rounded = (size + 7u) & ~7u;
    // Takes the first block that is large enough. heapFree keeps the list in address order, so low
    // addresses are used first.
    for (size_t i = 0; i < freeList.size(); ++i)
    {
        HeapBlock& f = freeList[i];
        if (f.size >= rounded)
        {
            const uint32_t addr = f.addr;
            // The front of the free block is handed out and the rest stays free in the same place
            // of the list. A block used up exactly is removed, so no entry of size 0 remains.
            f.addr += rounded;
            f.size -= rounded;
            if (f.size == 0)
                freeList.erase(freeList.begin() + (long) i);
            const HeapBlock block { addr, rounded };
            // Inserted in address order, because heapFree finds a block by binary search.
            heapBlocks.insert(std::upper_bound(heapBlocks.begin(), heapBlocks.end(), block,
                                               [](const HeapBlock& a, const HeapBlock& b) { return a.addr < b.addr; }),
                              block);
            // Memory that was freed and handed out again still holds old data. The count-and-size
            // allocation built-in does no clearing itself and depends on this.
            std::memset(mem + addr, 0, rounded);
            return addr;
        }
    }
    return 0;
}

void Interp::heapFree(uint32_t addr)
{
    auto it = std::lower_bound(heapBlocks.begin(), heapBlocks.end(), addr,
                               [](const HeapBlock& b, uint32_t a) { return b.addr < a; });
    // Only the exact start of a block in use can be freed. A pointer into its middle, or one freed
    // before, is not found and ends the script with error 3.
    if (it == heapBlocks.end() || it->addr != addr)
    {
        logPrintfScript("QINTERP: free of an address that was not allocated 0x%08X", addr);
        ScriptError(3);
    }
    HeapBlock block = *it;
    heapBlocks.erase(it);
    auto pos = std::lower_bound(freeList.begin(), freeList.end(), block.addr,
                                [](const HeapBlock& b, uint32_t a) { return b.addr < a; });
    // Put in at its address position, so the neighbours in the list are also the nearest free
    // blocks in memory.
    pos = freeList.insert(pos, block);
    // Join with the neighbours.
    if (pos + 1 != freeList.end() && pos->addr + pos->size == (pos + 1)->addr)
    {
        // The following block is joined first, which leaves pos valid for the test of the
        // preceding one. With 16 to 24 and 32 to 48 free, freeing 24 to 32 first gives 24 to 48
        // and then 16 to 48.
        pos->size += (pos + 1)->size;
        freeList.erase(pos + 1);
    }
    if (pos != freeList.begin() && (pos - 1)->addr + (pos - 1)->size == pos->addr)
    {
        (pos - 1)->size += pos->size;
        freeList.erase(pos);
    }
}

// ---- files ----
int Interp::findOpenFile(uint32_t handle)
{
    // The search compares handles, not positions, since closing a file moves later entries
    // forward.
    for (size_t i = 0; i < openFiles.size(); ++i)
        if (openFiles[i].handle == handle)
            return (int) i;
    return -1;
}

FILE* Interp::resolveHandle(uint32_t handle, bool allowStd)
{
    // Handles 0, 1 and 2 mean the host's standard streams. Without host access they give a null
    // stream, so callers that allow them must handle null. With allowStd false they fall through
    // to the search and end as a bad handle.
    if (handle <= 2 && allowStd)
    {
        if (!opts.allowHostAccess)
            return nullptr;
        return handle == 0 ? stdin : handle == 1 ? stdout : stderr;
    }
    const int slot = findOpenFile(handle);
    if (slot < 0)
    {
        logPrintfScript("QINTERP: bad file handle 0x%08X", handle);
        ScriptError(8);
    }
    return openFiles[(size_t) slot].fp;
}

void Interp::closeAllFiles()
{
    for (auto& f : openFiles)
        if (f.fp != nullptr)
            std::fclose(f.fp);
    // Emptied so that a second call, such as the destructor's after run, does not close a stream
    // twice.
    openFiles.clear();
}

// ---- formatted output ----
std::string Interp::formatPrintf(int fmtIndex)
{
    const uint32_t fa = argString(fmtIndex);
    if (fa == 0)
        ScriptError(3);
    const std::string format = cstr(fa);
    std::string out;
    // Index of the next argument to consume. A '*' takes one as well, and running out of arguments
    // raises error 14 through arg.
    int next = fmtIndex + 1;
    char spec[64];
    for (size_t i = 0; i < format.size(); ++i)
    {
        const char c = format[i];
        if (c != '%')
        {
            out.push_back(c);
            continue;
        }
        size_t j = i + 1;
        std::string s = "%";
        while (j < format.size() && std::strchr("-+ #0", format[j]) != nullptr)
            s.push_back(format[j++]);
        int width = -1, precision = -1;
        if (j < format.size() && format[j] == '*')
        {
            width = argInt(next++);
            ++j;
        }
        else
        {
            std::string w;
            while (j < format.size() && std::isdigit((unsigned char) format[j]))
                w.push_back(format[j++]);
            // At most six digits are converted, which keeps atoi within the range of int.
            if (!w.empty())
                width = std::atoi(w.substr(0, 6).c_str());
        }
        if (j < format.size() && format[j] == '.')
        {
            ++j;
            if (j < format.size() && format[j] == '*')
            {
                precision = argInt(next++);
                ++j;
            }
            else
            {
                std::string p;
                while (j < format.size() && std::isdigit((unsigned char) format[j]))
                    p.push_back(format[j++]);
                precision = p.empty() ? 0 : std::atoi(p.substr(0, 6).c_str());
            }
        }
        // Length letters are read over and left out of the rebuilt specification, because the
        // value passed on is an int, an unsigned or a double. "%ld" is therefore handled as "%d".
        while (j < format.size() && std::strchr("hlLqjzt", format[j]) != nullptr)
            ++j;
        if (j >= format.size())
        {
            // The format ended inside a specification, so the unfinished part is put out as it
            // stands: "100%" gives "100%".
            out += format.substr(i);
            break;
        }
        const char conv = format[j];
        // Both numbers are held to 4096, so a script cannot ask for padding of unlimited length.
        width = std::min(width, 4096);
        precision = std::min(precision, 4096);
        if (width >= 0)
            s += std::to_string(width);
        if (precision >= 0)
            s += "." + std::to_string(precision);
        // The host's snprintf sees this rebuilt specification, not the script's own. "%-8.3lf"
        // becomes "%-8.3f", and the switch below picks an argument of the type that letter
        // expects.
        std::snprintf(spec, sizeof(spec), "%s%c", s.c_str(), conv);
        // Each conversion is written into a piece of the size it needs, zero bytes (a %c of 0)
        // included, so its text and the count come out as C's would.
        const auto convert = [&spec](auto value) {
            std::string written;
            // The first call only measures; the second writes into a string with room for the
            // terminator, which is then cut off again.
            const int n = std::snprintf(nullptr, 0, spec, value);
            if (n > 0)
            {
                written.resize((size_t) n + 1);
                std::snprintf(written.data(), written.size(), spec, value);
                written.resize((size_t) n);
            }
            return written;
        };
        std::string piece;
        switch (conv)
        {
            case 'd': case 'i':
                piece = convert(argInt(next++));
                break;
            case 'u': case 'o': case 'x': case 'X':
                piece = convert(argUnsigned(next++));
                break;
            case 'c':
                // Reduced to one byte, so -1 is written as the byte 255.
                piece = convert(argInt(next++) & 0xFF);
                break;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                piece = convert(argDouble(next++));
                break;
            case 'p':
            {
                char pointer[16];
                // The script address is printed as 0x and eight hexadecimal digits; width and
                // precision have no effect here.
                std::snprintf(pointer, sizeof(pointer), "0x%08x", argUnsigned(next++));
                piece = pointer;
                break;
            }
            case 's':
            {
                const uint32_t a = argString(next++);
                // A null argument prints as "(null)"; other addresses go through cstr and its
                // checks.
                piece = convert(a == 0 ? "(null)" : cstr(a));
                break;
            }
            case 'n':
            {
                const uint32_t a = argString(next++);
                // Counts the output made so far: with "ab%n" the number stored is 2.
                const int32_t count = (int32_t) out.size();
                std::memcpy(at(a, 4), &count, 4);
                break;
            }
            case '%':
                piece = "%";
                break;
            default:
                // An unknown letter is copied with its whole specification and takes no argument,
                // so the conversions after it still match theirs.
                piece = format.substr(i, j - i + 1);
                break;
        }
        out += piece;
        i = j;
    }
    return out;
}

// ---- formatted input ----
int Interp::scanFormatted(int fmtIndex, const char* input, FILE* file)
{
    const uint32_t fa = argString(fmtIndex);
    if (fa == 0)
        ScriptError(3);
    const std::string format = cstr(fa);
    ScanInput in;
    // A null file makes the text the source; otherwise characters come from the file and the text
    // is not looked at.
    in.text = input;
    in.file = file;
    int next = fmtIndex + 1;
    int assigned = 0;
    // Set when the input ran out, as opposed to not matching. Together with a count of 0 it
    // decides between EOF and 0 as the result.
    bool inputFailed = false;
    // Puts back the first character that is no space and returns it, so a result of EOF tells the
    // caller that no input is left.
    auto skipSpace = [&] {
        int c;
        while ((c = in.get()) != EOF && std::isspace(c))
        {
        }
        in.unget(c);
        return c;
    };
    for (size_t i = 0; i < format.size(); ++i)
    {
        const unsigned char f = (unsigned char) format[i];
        if (std::isspace(f))
        {
            // One space in the format matches any run of white space in the input, including none.
            skipSpace();
            continue;
        }
        if (f != '%')
        {
            const int c = in.get();
            if (c != f)
            {
                // A character that does not match stays in the input for the next read, and the
                // scan ends there.
                in.unget(c);
                if (c == EOF)
                    inputFailed = true;
                break;
            }
            continue;
        }
        ++i;
        bool suppress = false;
        if (i < format.size() && format[i] == '*')
        {
            suppress = true;
            ++i;
        }
        int width = 0;
        // Held to 100000, so a long row of digits cannot overflow the int.
        while (i < format.size() && std::isdigit((unsigned char) format[i]))
            width = std::min(width * 10 + (format[i++] - '0'), 100000);
        int lengthH = 0;
        while (i < format.size() && std::strchr("hlLqjzt", format[i]) != nullptr)
        {
            // Only h changes the size stored for integers: "hh" writes 1 byte, "h" writes 2, and
            // the other length letters leave it at 4.
            if (format[i] == 'h')
                ++lengthH;
            ++i;
        }
        if (i >= format.size())
            break;
        const char conv = format[i];
        if (conv == '%')
        {
            skipSpace();
            const int c = in.get();
            if (c != '%')
            {
                in.unget(c);
                break;
            }
            continue;
        }
        if (conv == 'n')
        {
            // Storing the position is no assignment, so the result of the scan does not count it.
            if (!suppress)
            {
                const int32_t count = in.count;
                std::memcpy(at(argString(next++), 4), &count, 4);
            }
            continue;
        }
        // No width, or a width of 0, means no limit.
        const int limit = width > 0 ? width : INT_MAX;
        std::string text;
        // As in C, %c and %[ see leading white space as input, while the other conversions skip
        // it.
        if (conv != 'c' && conv != '[')
        {
            if (skipSpace() == EOF)
            {
                inputFailed = true;
                break;
            }
        }
        if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o')
        {
            int c = in.get();
            if ((c == '-' || c == '+') && (int) text.size() < limit)
            {
                text.push_back((char) c);
                c = in.get();
            }
            // Base 0 stands for %i, whose base depends on the input: "0x1F" is read in base 16,
            // "017" in base 8 as 15, and "42" in base 10.
            int base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : conv == 'i' ? 0 : 10;
            if ((base == 16 || base == 0) && c == '0' && (int) text.size() < limit)
            {
                text.push_back('0');
                c = in.get();
                if ((c == 'x' || c == 'X') && (int) text.size() < limit)
                {
                    text.push_back((char) c);
                    c = in.get();
                    base = 16;
                }
                else if (base == 0)
                    base = 8;
            }
            if (base == 0)
                base = 10;
            // Stops at the first character that is no digit of the base, and that character is put
            // back. With %o, "128" gives 1 and 2 and leaves the 8.
            while (c != EOF && (int) text.size() < limit
                   && (base == 16 ? std::isxdigit(c) != 0 : base == 8 ? (c >= '0' && c <= '7') : std::isdigit(c) != 0))
            {
                text.push_back((char) c);
                c = in.get();
            }
            in.unget(c);
            // A sign alone is no number. The scan ends here with nothing stored for this
            // conversion.
            const bool anyDigit = std::any_of(text.begin(), text.end(), [](char ch) { return std::isxdigit((unsigned char) ch); });
            if (!anyDigit)
                break;
            // Read as 64 bits and then cut to the target's size, so 4294967295 for %u keeps all of
            // its 32 bits.
            const long long v = std::strtoll(text.c_str(), nullptr, base);
            if (!suppress)
            {
                const uint32_t a = argString(next++);
                if (lengthH >= 2)
                    *at(a, 1) = (uint8_t) v;
                else if (lengthH == 1)
                {
                    const uint16_t h = (uint16_t) v;
                    std::memcpy(at(a, 2), &h, 2);
                }
                else
                {
                    const uint32_t x = (uint32_t) v;
                    std::memcpy(at(a, 4), &x, 4);
                }
                ++assigned;
            }
            continue;
        }
        if (conv == 'f' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G' || conv == 'a')
        {
            int c = in.get();
            bool seenExp = false;
            while (c != EOF && (int) text.size() < limit)
            {
                // A sign is accepted at the start or right after the exponent letter, and an
                // exponent letter once and not in first place. From "1.5e-3x" this takes "1.5e-3"
                // and leaves the x.
                const bool ok = std::isdigit(c) || c == '.' || ((c == '-' || c == '+') && (text.empty() || text.back() == 'e' || text.back() == 'E'))
                                || ((c == 'e' || c == 'E') && !seenExp && !text.empty());
                if (!ok)
                    break;
                if (c == 'e' || c == 'E')
                    seenExp = true;
                text.push_back((char) c);
                c = in.get();
            }
            in.unget(c);
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            // The loop above accepts some texts that are no numbers, such as a single dot; strtod
            // then converts nothing and the scan ends.
            if (text.empty() || end == text.c_str())
                break;
            if (!suppress)
            {
                // Stores 8 bytes with or without a length letter, so the target needs room for a
                // double.
                std::memcpy(at(argString(next++), 8), &d, 8);
                ++assigned;
            }
            continue;
        }
        if (conv == 's' || conv == 'c' || conv == '[')
        {
            std::string set;
            bool negate = false;
            if (conv == '[')
            {
                ++i;
                if (i < format.size() && format[i] == '^')
                {
                    negate = true;
                    ++i;
                }
                // A ']' right at the start belongs to the set and does not close it, so "[]a]"
                // matches ']' and 'a'.
                if (i < format.size() && format[i] == ']')
                    set.push_back(format[i++]);
                while (i < format.size() && format[i] != ']')
                    set.push_back(format[i++]);
            }
            // %c takes exactly one character unless a width is given, so it must not use the
            // unlimited default of the others.
            const int max = conv == 'c' ? (width > 0 ? width : 1) : limit;
            int c = in.get();
            while (c != EOF && (int) text.size() < max)
            {
                if (conv == 's' && std::isspace(c))
                    break;
                if (conv == '[')
                {
                    bool inSet = false;
                    for (size_t k = 0; k < set.size() && !inSet; ++k)
                    {
                        // A '-' forms a range only between two characters: "a-z" covers the
                        // lower-case letters, while in "az-" it stands for itself.
                        if (k + 2 < set.size() && set[k + 1] == '-')
                        {
                            inSet = c >= (unsigned char) set[k] && c <= (unsigned char) set[k + 2];
                            k += 2;
                        }
                        else
                            inSet = c == (unsigned char) set[k];
                    }
                    // Without '^' the loop stops at a character outside the set, with '^' at one
                    // inside it.
                    if (inSet == negate)
                        break;
                }
                text.push_back((char) c);
                c = in.get();
            }
            in.unget(c);
            if (text.empty())
            {
                if (c == EOF)
                    inputFailed = true;
                break;
            }
            if (!suppress)
            {
                const uint32_t a = argString(next++);
                const bool terminate = conv != 'c';
                // Asks for the full length at once, with the terminator for %s and %[, so the copy
                // below lies within the range at was asked for. %c adds no terminator.
                uint8_t* dst = at(a, (uint32_t) text.size() + (terminate ? 1u : 0u));
                std::memcpy(dst, text.data(), text.size());
                if (terminate)
                    dst[text.size()] = 0;
                ++assigned;
            }
            continue;
        }
        // An unknown conversion ends the scan; what was assigned before it still counts.
        break;
    }
    if (assigned == 0 && inputFailed)
        return EOF;
    return assigned;
}

// ---- dispatcher ----
// The kind of value each built-in below leaves in libResult (through resultInt, resultLong,
// resultDouble, resultPointer). Console built-ins answer as their handler decides; exit and
// longjmp do not come back; setjmp is never translated.
bool Interp::builtinResult(int id, Value& out)
{
    // The default answer is an int, which holds for ids without a case below. A built-in whose
    // result changes its type in CallLibraryFunction must be changed here too.
    out = Value();
    // A false result means that no fixed kind of value can be promised for the call.
    if (isConsoleId(id) || id == 32 || id == 34 || id == 35)
        return false;
    auto pointer = [&](uint8_t type) {
        out.type = type;
        out.ptr = 1;
        out.size = type == T_CHAR ? 1 : type == T_VOID ? 0 : 4;
    };
    switch (id)
    {
        case 96: case 160:
            out.type = T_LONG;
            return true;
        case 158: case 201: case 202: case 290: case 291: case 292: case 293: case 294: case 295: case 296:
            out.type = T_DOUBLE;
            out.size = 8;
            return true;
        case 39: case 92: case 104: case 120: case 121: case 123: case 125: case 127: case 128: case 130: case 131:
        case 132: case 133:
            pointer(T_CHAR);
            return true;
        case 40: case 88: case 103:
            pointer(T_INT);
            return true;
        case 129: case 155: case 156:
            pointer(T_VOID);
            return true;
        default:
            if (id >= 185 && id <= 200)
            {
                out.type = T_DOUBLE;
                out.size = 8;
            }
            return true;
    }
}

void Interp::CallLibraryFunction(int id)
{
    // Cases that return without setting a result, such as free or seeding the random numbers, give
    // the int 0 through this.
    resultInt(0);
    switch (id)
    {
        case 1:   // scanf: no action
            return;
        case 2:
        case 3:
        {
            const std::string text = formatPrintf(0);
            logPrintf("%s", text.c_str());
            // The output line is cut to 1023 bytes, while the log call gets the text from its
            // start and the result is the full length.
            output(text.substr(0, 1023));
            resultInt((int32_t) text.size());
            return;
        }
        case 4:
        {
            FILE* f = resolveHandle(argString(0));
            resultInt(f == nullptr ? EOF : scanFormatted(1, nullptr, f));
            return;
        }
        case 5:
        {
            FILE* f = resolveHandle(argString(0));
            // Formatted even when there is no stream, so wrong arguments are still reported; the
            // call then returns the length as if it had written.
            const std::string text = formatPrintf(1);
            // Written whole: a zero byte the text holds goes to the file too.
            resultInt(f == nullptr ? (int32_t) text.size()
                                   : (std::fwrite(text.data(), 1, text.size(), f) != text.size() ? -1 : (int32_t) text.size()));
            return;
        }
        case 6:
        {
            const uint32_t a = argString(0);
            if (a == 0)
                ScriptError(3);
            // A copy, because storing a converted value may overwrite the very text being scanned.
            const std::string input = cstr(a);
            resultInt(scanFormatted(1, input.c_str(), nullptr));
            return;
        }
        case 7:
        {
            const uint32_t dst = argString(0);
            // The text is complete before the target is touched, so the target may also be one of
            // the arguments, as in appending to itself with "%s".
            const std::string text = formatPrintf(1);
            std::memcpy(at(dst, (uint32_t) text.size() + 1), text.c_str(), text.size() + 1);
            resultInt((int32_t) text.size());
            return;
        }
        case 32:
            throw ScriptLeave { 5 };
        case 33:
        {
            const uint32_t a = argString(0);
            if (!opts.allowHostAccess)
            {
                resultInt(-1);
                return;
            }
            // A null command is passed on as null, which asks the host whether a command processor
            // exists.
            resultInt(std::system(a == 0 ? nullptr : cstr(a)));
            return;
        }
        case 34:   // setjmp
        {
            // Control has come back through longjmp and the statement runs again: its setjmp now
            // gives the value passed. The flag is cleared so that the next setjmp records a point
            // as usual.
            if (resumeFlag)
            {
                resultInt(resumeValue);
                resumeFlag = false;
                resumeValue = 0;
                return;
            }
            const uint32_t buffer = argString(0);
            // The script's buffer takes 152 bytes: the tag in bytes 0 to 3, the statement's serial
            // in bytes 4 to 11, and zeros after that.
            uint8_t* p = at(buffer, 152);
            std::memset(p, 0, 152);
            const uint32_t tag = jmpTag;
            std::memcpy(p, &tag, 4);
            // A serial of 0 means that no statement was running, and longjmp refuses it.
            const uint64_t serial = liveStatements != nullptr ? liveStatements->serial : 0;
            std::memcpy(p + 4, &serial, 8);
            if (liveStatements != nullptr)
            {
                // Where to come back to once the statement has ended; kept here, out of the
                // script's reach. Points of functions that have returned are dropped.
                for (auto it = jumpPoints.begin(); it != jumpPoints.end();)
                    it = isLive(it->second.functionSerial) ? std::next(it) : jumpPoints.erase(it);
                const StatementRecord& s = *liveStatements;
                uint64_t functionSerial = s.serial;
                // Walks out to the outermost statement of the same function, which lives as long
                // as the call does. With serials 12, 9 and 7 in one frame and 5 in the caller's,
                // the result is 7.
                for (auto* o = s.outer; o != nullptr && o->frameCount == s.frameCount; o = o->outer)
                    functionSerial = o->serial;
                jumpPoints[buffer] = { s.serial, functionSerial, s.startPos, s.startFile, s.startLine, s.depth, s.frameCount };
            }
            resultInt(0);
            return;
        }
        case 35:   // longjmp
        {
            const int value = argInt(1);
            const uint32_t buffer = argString(0);
            const uint8_t* p = at(buffer, 152);
            uint32_t tag;
            uint64_t serial;
            std::memcpy(&tag, p, 4);
            std::memcpy(&serial, p + 4, 8);
            // The buffer is script memory and may hold anything; without the tag and a serial it
            // was not filled by setjmp, and the script ends with error 58.
            if (tag != jmpTag || serial == 0)
                ScriptError(58);
            // While the statement that called setjmp runs, it runs again from its start.
            if (isLive(serial))
                throw LongJmpUnwind { serial, value };
            // After it, as in C, while the function that called setjmp runs: control goes back
            // to that statement, whose setjmp then gives the value.
            const auto point = jumpPoints.find(buffer);
            // The buffer may have been filled again or copied from elsewhere, so its serial must
            // match the point recorded for this address, and the function that called setjmp must
            // still be running.
            if (point == jumpPoints.end() || point->second.serial != serial || ! isLive(point->second.functionSerial))
                ScriptError(58);
            const JumpPoint& j = point->second;
            // The block depth of the function that called setjmp, or the top-level depth when no
            // function frame was open.
            const int current = j.frameCount == 0 ? topDepth : frames[j.frameCount - 1].depth;
            resumeFlag = true;
            resumeValue = value;
            // A return, break or continue still pending would otherwise take effect after the
            // jump.
            returning = breaking = continuing = 0;
            // Gives the depth to unwind to and the number of levels to enter again. A recorded
            // depth of 4 with a current depth of 2 gives 2 and 2; a recorded 1 with a current 3
            // gives 1 and 0.
            throw GotoUnwind { std::min(j.depth, current), (int) j.pos, std::max(0, j.depth - current), j.frameCount, j.file, j.line };
        }
        case 38:
            resultInt(curLine);
            return;
        case 39:
        {
            const std::string& name = curFile >= 0 && curFile < (int) fileList.size() ? fileList[(size_t) curFile] : scriptPath;
            resultPointer(consoleText(39, name), T_CHAR);
            return;
        }
        case 40:
            resultPointer(errnoAddr, T_INT);
            return;
        case 41:
        {
            int ms = argInt(0);
            // A limit of 0 or less leaves the script's own time as it is.
            if (opts.maxSleepMs > 0)
                ms = std::min(ms, opts.maxSleepMs);
            // A termination request wakes the sleep so that a restart need not wait for it.
            if (ms > 0 && runFlag.load() != 0 && !(opts.stopFlag != nullptr && opts.stopFlag->load()))
                sleepEvent.wait(ms);
            return;
        }
        case 42:
            // Goes through 64 bits because a double too large for an int has no defined direct
            // conversion. Past 2147483647 ms, about 24.8 days, the number turns negative.
            resultInt((int32_t) (int64_t) juce::Time::getMillisecondCounterHiRes());
            return;
        case 80:
        {
            if (!opts.allowHostAccess)
            {
                resultInt(-1);
                return;
            }
            const int c = std::getchar();
            if (c == EOF)
            {
                // Clears the end-of-file state of the shared stream, so a later read can try
                // again.
                std::clearerr(stdin);
                resultInt(-1);
                return;
            }
            std::putchar(c);
            resultInt(c);
            return;
        }
        case 81:
            // Without host access nothing is written, but the script gets the character back as if
            // it had been.
            resultInt(opts.allowHostAccess ? std::putchar(argInt(0)) : (argInt(0) & 0xFF));
            return;
        case 83:
        {
            const uint32_t a = argString(0);
            const std::string text = a == 0 ? std::string() : std::string(cstr(a));
            int r = 0;
            if (opts.allowHostAccess)
                r = std::fputs(text.c_str(), stdout);
            // The text goes to the output receiver even without host access. The line end is added
            // on the host's stdout only.
            output(text);
            if (r >= 0 && opts.allowHostAccess)
                r = std::fputc('\n', stdout);
            resultInt(r);
            return;
        }
        case 84:
        {
            if (!opts.allowHostAccess)
            {
                resultInt(-1);
                return;
            }
            int c = std::getchar();
            // A 0 announces a second byte that holds the key; setting its top bit keeps it apart
            // from plain characters. 0 followed by 0x48 gives 0xC8.
            if (c == 0)
                c = std::getchar() | 0x80;
            resultInt(c);
            return;
        }
        case 85:
            if (opts.allowHostAccess)
                std::putchar(argInt(0));
            return;
        case 86:
            return;
        case 87:
            // The values are not used, but fetching them still stops a call with too few
            // arguments.
            argInt(0);
            argInt(1);
            return;
        case 88:
        case 103:
        {
            FILE* fp = nullptr;
            if (id == 88)
            {
                const uint32_t na = argString(0), ma = argString(1);
                if (na == 0 || ma == 0)
                    ScriptError(3);
                const std::string name = cstr(na), mode = cstr(ma);
                // The mode must start with r, w or a and hold no letters beyond the listed ones.
                // openScriptFile depends on this when it looks at the first letter.
                const bool modeOk = !mode.empty() && std::strchr("rwa", mode[0]) != nullptr
                                    && mode.find_first_not_of("rwab+tx") == std::string::npos;
                if (opts.allowHostAccess && modeOk)
                    fp = openScriptFile(name, mode);
            }
            else if (opts.allowHostAccess)
                fp = std::tmpfile();
            // A refused mode, missing host access and a failed open all look the same to the
            // script: a null pointer.
            if (fp == nullptr)
            {
                resultPointer(0, T_INT);
                return;
            }
            if ((int) openFiles.size() >= openFileSlots)
            {
                // The table is full, so the stream just opened is closed again; nothing else
                // refers to it.
                std::fclose(fp);
                resultPointer(0, T_INT);
                return;
            }
            // Handles stay below the guard page: a script that reads through one is stopped.
            uint32_t handle;
            // The running number keeps a handle from being handed out again right after its file
            // is closed, so a stale one is likely to be noticed. With the number at 3 and two
            // files open the handle is 0x10 + 0x30 + 2 = 0x42. The loop repeats until no open file
            // has it.
            do
                handle = 0x10u + ((handleGeneration++ % 250u) << 4) + (uint32_t) openFiles.size();
            while (findOpenFile(handle) >= 0);
            openFiles.push_back({ fp, handle });
            resultPointer(handle, T_INT);
            return;
        }
        case 89:
        {
            const uint32_t h = argString(0);
            if (h <= 2)
            {
                // The process's own standard streams are never closed by a script.
                resultInt(EOF);
                return;
            }
            const int slot = findOpenFile(h);
            if (slot < 0)
            {
                logPrintfScript("QINTERP: bad file handle 0x%08X", h);
                ScriptError(8);
            }
            FILE* fp = openFiles[(size_t) slot].fp;
            // Removed before the close, so the handle is gone even if fclose reports an error and
            // the stream cannot be closed twice.
            openFiles.erase(openFiles.begin() + slot);
            resultInt(std::fclose(fp));
            return;
        }
        case 90: case 101: case 105: case 106:
        {
            FILE* f = resolveHandle(argString(0));
            if (f == nullptr)
            {
                resultInt(id == 90 ? EOF : 0);
                return;
            }
            resultInt(id == 90 ? std::fgetc(f) : id == 101 ? std::fflush(f) : id == 105 ? std::ferror(f) : std::feof(f));
            return;
        }
        case 100: case 107:
        {
            FILE* f = resolveHandle(argString(0));
            if (f != nullptr)
            {
                if (id == 100)
                    std::rewind(f);
                else
                    std::clearerr(f);
            }
            return;
        }
        case 91: case 98:
        {
            const int c = argInt(0);
            FILE* f = resolveHandle(argString(1));
            resultInt(f == nullptr ? (c & 0xFF) : id == 91 ? std::fputc(c, f) : std::ungetc(c, f));
            return;
        }
        case 92:
        {
            const uint32_t buffer = argString(0);
            const int n = argInt(1);
            FILE* f = resolveHandle(argString(2));
            // fgets needs room for at least the terminator, so a size of 0 or less gives null
            // without touching the buffer.
            if (n <= 0 || f == nullptr)
            {
                resultPointer(0, T_CHAR);
                return;
            }
            char* p = reinterpret_cast<char*>(at(buffer, (uint32_t) n));
            resultPointer(std::fgets(p, n, f) != nullptr ? buffer : 0, T_CHAR);
            return;
        }
        case 93:
        {
            const uint32_t a = argString(0);
            FILE* f = resolveHandle(argString(1));
            if (a == 0)
                ScriptError(3);
            const char* text = cstr(a);
            resultInt(f == nullptr ? 0 : std::fputs(text, f));
            return;
        }
        case 94:
        case 95:
        {
            const uint32_t buffer = argString(0);
            const uint32_t size = argUnsigned(1), count = argUnsigned(2);
            FILE* f = resolveHandle(argString(3));
            // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits and
            // pass the test below.
            const uint64_t total = (uint64_t) size * count;
            if (total > arenaSize)
                ScriptError(3);
            if (f == nullptr || total == 0)
            {
                resultInt(0);
                return;
            }
            // The whole range is asked for before the transfer, as fread and fwrite know nothing
            // of the arena.
            uint8_t* p = at(buffer, (uint32_t) total);
            resultInt((int32_t) (id == 94 ? std::fread(p, size, count, f) : std::fwrite(p, size, count, f)));
            return;
        }
        case 96:
        {
            FILE* f = resolveHandle(argString(0));
            resultLong(f == nullptr ? -1 : (int32_t) std::ftell(f));
            return;
        }
        case 97:
        {
            FILE* f = resolveHandle(argString(0));
            // The conversion to unsigned and back keeps the bits, so a negative offset still moves
            // backwards.
            const int32_t offset = (int32_t) argUnsigned(1);
            const int origin = argInt(2);
            resultInt(f == nullptr || origin < 0 || origin > 2 ? -1 : std::fseek(f, offset, origin));
            return;
        }
        case 99:
        case 102:
        {
            const uint32_t a = argString(0);
            if (a == 0)
                ScriptError(3);
            // The names are read before host access is considered, so a null name is an error in
            // either case.
            const std::string first = cstr(a);
            if (id == 99)
            {
                const uint32_t b = argString(1);
                if (b == 0)
                    ScriptError(3);
                const std::string second = cstr(b);
                resultInt(opts.allowHostAccess ? std::rename(first.c_str(), second.c_str()) : -1);
            }
            else
                resultInt(opts.allowHostAccess ? std::remove(first.c_str()) : -1);
            return;
        }
        case 104:
        {
            const uint32_t buffer = argString(0);
            // Only a name is chosen and no file is made, so another program could still take that
            // name before the script opens it.
            const auto name = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("qnc", "", false)
                                  .getFullPathName()
                                  .toStdString();
            if (buffer == 0)
            {
                // Without a buffer the name goes into this built-in's own text slot, which the
                // next such call may overwrite.
                resultPointer(consoleText(104, name), T_CHAR);
                return;
            }
            std::memcpy(at(buffer, (uint32_t) name.size() + 1), name.c_str(), name.size() + 1);
            resultPointer(buffer, T_CHAR);
            return;
        }
        case 109:
        {
            // The buffer stays the host's own: a stream must never point into script memory.
            const uint32_t h = argString(0);
            if (h <= 2)
            {
                resultInt(-1);
                return;
            }
            FILE* f = resolveHandle(h, false);
            // The script's buffer must be a valid pointer argument, but it is not used otherwise.
            argString(1);
            const int mode = argInt(2);
            const int size = argInt(3);
            if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF)
            {
                resultInt(-1);
                return;
            }
            // A size of 0 or less is replaced by BUFSIZ.
            resultInt(std::setvbuf(f, nullptr, mode, size > 0 ? (size_t) size : BUFSIZ));
            return;
        }
        case 203:
        {
            const uint32_t h = argString(0);
            // Called for its check alone: an unknown handle ends the script with error 8. The
            // handle itself then serves as the file number.
            resolveHandle(h);
            resultInt((int32_t) h);
            return;
        }
        case 110: case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118:
        {
            const int c = argInt(0);
            // The C character functions are defined for EOF and 0 to 255 only. Outside that range
            // a test gives 0 and a case conversion returns the value unchanged.
            if (c < -1 || c > 255)
            {
                resultInt(id >= 117 ? c : 0);
                return;
            }
            int r = 0;
            switch (id)
            {
                case 110: r = std::isdigit(c); break;
                case 111: r = std::isupper(c); break;
                case 112: r = std::islower(c); break;
                case 113: r = std::isalpha(c); break;
                case 114: r = std::isalnum(c); break;
                case 115: r = std::isprint(c); break;
                case 116: r = std::isspace(c); break;
                case 117: r = std::toupper(c); break;
                default: r = std::tolower(c); break;
            }
            resultInt(r);
            return;
        }
        case 119:
        {
            const uint32_t a = argString(0), b = argString(1);
            const uint32_t n = argUnsigned(2);
            // Returns the 0 set at the start without looking at either address, so a comparison of
            // no bytes succeeds with any pointers.
            if (n == 0)
                return;
            const int r = std::memcmp(at(a, n), at(b, n), n);
            // C promises only the sign of the result; reducing it to -1, 0 or 1 gives scripts the
            // same number on every host.
            resultInt(r < 0 ? -1 : r > 0 ? 1 : 0);
            return;
        }
        case 120:
        {
            const uint32_t dst = argString(0), src = argString(1);
            const uint32_t n = argUnsigned(2);
            if (n > 0)
                std::memmove(at(dst, n), at(src, n), n);
            resultPointer(dst, T_CHAR);
            return;
        }
        case 121:
        {
            const uint32_t p = argString(0);
            const int c = argInt(1);
            const uint32_t n = argUnsigned(2);
            if (n > 0)
                std::memset(at(p, n), c, n);
            resultPointer(p, T_CHAR);
            return;
        }
        case 122:
        {
            const uint32_t a = argString(0), b = argString(1);
            const int r = std::strcmp(cstr(a), cstr(b));
            resultInt(r < 0 ? -1 : r > 0 ? 1 : 0);
            return;
        }
        case 123:
        {
            const uint32_t dst = argString(0), src = argString(1);
            const uint32_t n = cstrLen(src);
            // The length was measured first and the copy allows overlap, so source and target may
            // share memory. The extra byte is the terminator.
            std::memmove(at(dst, n + 1), mem + src, n + 1);
            resultPointer(dst, T_CHAR);
            return;
        }
        case 124:
        {
            const uint32_t a = argString(0), b = argString(1);
            const int n = argInt(2);
            resultInt(n <= 0 ? 0 : std::strncmp(cstr(a), cstr(b), (size_t) n));
            return;
        }
        case 125:
        {
            const uint32_t dst = argString(0), src = argString(1);
            const uint32_t n = argUnsigned(2);
            if (n > 0)
            {
                // Copies at most n bytes and fills the rest with zeros: "abc" with n of 8 gives 3
                // letters and 5 zeros. With a source of n bytes or more no terminator is written,
                // as in C.
                const uint32_t len = std::min(cstrLen(src), n);
                uint8_t* d = at(dst, n);
                std::memmove(d, mem + src, len);
                std::memset(d + len, 0, n - len);
            }
            resultPointer(dst, T_CHAR);
            return;
        }
        case 126:
            resultInt((int32_t) cstrLen(argString(0)));
            return;
        case 127:
        case 128:
        {
            const uint32_t dst = argString(0), src = argString(1);
            uint32_t n = cstrLen(src);
            if (id == 128)
                n = std::min(n, argUnsigned(2));
            const uint32_t d = cstrLen(dst);
            // Starts on the target's old terminator and includes room for a new one. Adding at
            // most 3 bytes of "cdef" to "ab" writes 4 bytes from offset 2 and gives "abcde".
            uint8_t* p = at(dst + d, n + 1);
            std::memmove(p, mem + src, n);
            p[n] = 0;
            resultPointer(dst, T_CHAR);
            return;
        }
        case 129:
        {
            const uint32_t p = argString(0);
            const int c = argInt(1);
            const uint32_t n = argUnsigned(2);
            const void* found = n == 0 ? nullptr : std::memchr(at(p, n), c, n);
            // The host pointer is turned back into a script address by taking off the arena's
            // start; not found becomes null.
            resultPointer(found == nullptr ? 0 : (uint32_t) (static_cast<const uint8_t*>(found) - mem), T_VOID);
            return;
        }
        case 130:
        case 131:
        {
            const uint32_t s = argString(0);
            const int c = argInt(1);
            const char* text = cstr(s);
            const char* found = id == 130 ? std::strchr(text, c) : std::strrchr(text, c);
            resultPointer(found == nullptr ? 0 : (uint32_t) (reinterpret_cast<const uint8_t*>(found) - mem), T_CHAR);
            return;
        }
        case 132:
        {
            const char* text = cstr(argString(0));
            const char* found = std::strstr(text, cstr(argString(1)));
            resultPointer(found == nullptr ? 0 : (uint32_t) (reinterpret_cast<const uint8_t*>(found) - mem), T_CHAR);
            return;
        }
        case 133:
        {
            uint32_t s = argString(0);
            const std::string delim = cstr(argString(1));
            // A null first argument goes on with the text of the previous call. The position
            // belongs to this interpreter, so scripts running side by side do not disturb each
            // other.
            if (s == 0)
                s = strtokNext;
            if (s == 0)
            {
                resultPointer(0, T_CHAR);
                return;
            }
            const char* text = cstr(s);
            const size_t start = std::strspn(text, delim.c_str());
            if (text[start] == 0)
            {
                strtokNext = 0;
                resultPointer(0, T_CHAR);
                return;
            }
            // With "a,,b" and "," the first call returns "a", writes a zero at offset 1 and
            // remembers offset 2. The next call skips the second comma, returns "b" and, at the
            // text's end, clears the position so that the call after it gives null.
            const size_t len = std::strcspn(text + start, delim.c_str());
            const uint32_t token = s + (uint32_t) start;
            if (text[start + len] == 0)
                strtokNext = 0;
            else
            {
                *at(token + (uint32_t) len, 1) = 0;
                strtokNext = token + (uint32_t) len + 1;
            }
            resultPointer(token, T_CHAR);
            return;
        }
        case 155:
        {
            const int32_t size = argInt(0);
            // A negative size gives null instead of being taken for a huge unsigned number.
            resultPointer(size < 0 ? 0 : heapAlloc((uint32_t) size), T_VOID);
            return;
        }
        case 156:
        {
            const int32_t count = argInt(0), size = argInt(1);
            // The product is made in 64 bits, so 100000 times 100000 is seen as too large rather
            // than wrapped to a smaller size. heapAlloc supplies the zeroed memory.
            const int64_t total = (int64_t) count * size;
            resultPointer(count < 0 || size < 0 || total > (int64_t) heapSize ? 0 : heapAlloc((uint32_t) total), T_VOID);
            return;
        }
        case 157:
        {
            const uint32_t p = argString(0);
            if (p != 0)
                heapFree(p);
            return;
        }
        case 158: case 159: case 160:
        {
            const uint32_t a = argString(0);
            if (a == 0)
                ScriptError(47);
            const char* text = cstr(a);
            if (id == 158)
                resultDouble(std::strtod(text, nullptr));
            else
            {
                const long long v = std::strtoll(text, nullptr, 10);
                // Keeps the low 32 bits of the number: "4294967295" becomes -1.
                const int32_t x = (int32_t) (uint32_t) (unsigned long long) v;
                if (id == 159)
                    resultInt(x);
                else
                    resultLong(x);
            }
            return;
        }
        case 169:
            // The unsigned arithmetic wraps at 32 bits by design. The lowest bit, the least random
            // one, is dropped, so results lie between 0 and 2147483647. The state is the
            // interpreter's own, and the same seed gives the same sequence.
            rngState = rngState * 1103515245u + 12345u;
            resultInt((int32_t) ((rngState >> 1) & 0x7FFFFFFF));
            return;
        case 170:
            rngState = argUnsigned(0);
            return;
        case 184:
        {
            const int32_t v = argInt(0);
            // Negated as unsigned, because negating the smallest int overflows. That value,
            // -2147483648, comes back unchanged.
            resultInt(v < 0 ? (int32_t) (0u - (uint32_t) v) : v);
            return;
        }
        case 185: case 186: case 187: case 188: case 189: case 190: case 191: case 192:
        case 193: case 194: case 195: case 196: case 197: case 198: case 199: case 200:
        {
            // The order must follow the ids from 185 on, as the id less 185 is the index: 196 is
            // entry 11, sqrt. builtinResult names the same range.
            static double (*const table[16])(double) = { std::acos, std::asin, std::atan, std::ceil, std::cos, std::cosh,
                                                         std::exp,  std::fabs, std::floor, std::sin, std::sinh, std::sqrt,
                                                         std::tan,  std::tanh, std::log,  std::log10 };
            resultDouble(table[id - 185](argDouble(0)));
            return;
        }
        case 201:
            resultDouble(std::pow(argDouble(0), argDouble(1)));
            return;
        case 202:
            resultDouble(std::atan2(argDouble(0), argDouble(1)));
            return;
        case 290:
        {
            const float value = (float) argDouble(0), low = (float) argDouble(1), high = (float) argDouble(2);
            const int qualify = argInt(3);
            if (qualify == 0)
            {
                resultDouble(0.0);
                return;
            }
            // Holds the value between low and high, then gives its place in that range as a
            // percentage: 15 between 10 and 20 gives 50.
            float v = std::min(value, high);
            v = std::max(v, low);
            resultDouble((double) ((v - low) * 100.0f / (high - low)));
            return;
        }
        case 291: case 292: case 293: case 294: case 295: case 296:
        {
            // Ids come in pairs, smallest then largest, for 2, 3 and 4 arguments: 294 is the
            // largest of three. The work is done in float, so the digits beyond float precision
            // are lost.
            const int n = id <= 292 ? 2 : id <= 294 ? 3 : 4;
            const bool wantMin = id == 291 || id == 293 || id == 295;
            float r = (float) argDouble(0);
            for (int k = 1; k < n; ++k)
            {
                const float x = (float) argDouble(k);
                r = wantMin ? std::min(r, x) : std::max(r, x);
            }
            resultDouble((double) r);
            return;
        }
        case 297:
            argInt(0);
            return;
        case 25:
            argInt(0);
            argInt(1);
            return;
        case 301:
            buildBase64();
            return;
        case 299:
        {
            buildBase64();
            const uint32_t in = argString(0), out = argString(1);
            const int limit = argInt(2);
            const char* text = cstr(in);
            uint32_t accumulator = 0;
            int bits = 0, written = 0;
            for (size_t i = 0; text[i] != 0; ++i)
            {
                const unsigned char c = (unsigned char) text[i];
                // An escaped character is skipped with its two digits and not decoded, so padding
                // written as "%3D" does no harm. A text that ends inside the escape ends the
                // decoding.
                if (c == '%')
                {
                    if (text[i + 1] == 0)
                        break;
                    ++i;
                    if (text[i + 1] == 0)
                        break;
                    ++i;
                    continue;
                }
                const int v = base64Table[c];
                // Characters outside the alphabet, such as '=' and line ends, are passed over.
                if (v < 0)
                    continue;
                // Each character adds 6 bits, and a byte is taken from the top once 8 are there.
                // For "TQ" the values 19 and 16 make 1232; with 12 bits held, shifting by 4 gives
                // 77, the letter 'M'. Bits already used stay above and are cut off by the
                // conversion to a byte.
                accumulator = (accumulator << 6) | (uint32_t) v;
                bits += 6;
                if (bits >= 8)
                {
                    bits -= 8;
                    *at(out + (uint32_t) written, 1) = (uint8_t) (accumulator >> bits);
                    ++written;
                    // A limit of 0 means none. No terminator is added, so the script has to go by
                    // the returned count.
                    if (limit != 0 && written >= limit)
                        break;
                }
            }
            resultInt(written);
            return;
        }
        default:
            break;
    }
    if (isConsoleId(id))
    {
        ScriptConsoleHandler handler;
        {
            std::lock_guard<std::mutex> guard(consoleLock);
            // Copied under the lock and called after it is released, so a slow handler does not
            // block other threads and a handler may itself set a new one.
            handler = consoleHandler;
        }
        ConsoleCall call(*this, id);
        // A handler that returns false has not dealt with the call, and a result it may have set
        // is replaced by the 0 below.
        if (handler && handler(id, call))
            return;
    }
    // Names without an action yield the int 0; their arguments are dropped with the call.
    resultInt(0);
}
}
