#include "ControlToken.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Logging.h"
#include "UserFolders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace
{
bool isToken(const std::string& text)
{
    return text.size() == 2 * controltoken::tokenBytes
           && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0 && ! std::isupper(c); });
}

// The token of a file that only its owner, this user, can read; empty otherwise.
std::string readOwnToken(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (readRegularFile(file, bytes, 256, { false, true }).failed())
        return {};
    std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    while (! text.empty() && std::isspace((unsigned char) text.back()))
        text.pop_back();
    return isToken(text) ? text : std::string();
}
}

namespace controltoken
{
juce::File defaultFile()
{
    return getInstallationConfigFolder().getChildFile("control-token");
}

std::string loadOrCreate(const juce::File& file, juce::String& problem)
{
    problem.clear();
    // A token in a folder others may change proves nothing, and one written there could be
    // taken away; the key file decides whether such a folder is moved aside or left alone.
    juce::String notice;
    if (const auto folder = prepareOwnPrivateFolder(file.getParentDirectory(), { installationKeyFileName }, notice); folder.failed())
    {
        problem = folder.getErrorMessage();
        return {};
    }
    if (notice.isNotEmpty())
        logPrintf("controltoken: %s", notice.toRawUTF8());
    if (auto existing = readOwnToken(file); ! existing.empty())
        return existing;
    unsigned char random[tokenBytes];
    size_t got = 0;
    while (got < sizeof(random))
    {
        const auto n = ::getrandom(random + got, sizeof(random) - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            problem = "no random bytes for a token";
            return {};
        }
        got += (size_t) n;
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (const auto byte : random)
    {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    // A file that others could read proves nothing any more: it is replaced, not reused.
    if (const auto written = writeFileAtomically(file, token.data(), token.size(), ownerOnlyFileMode); written.failed())
    {
        problem = written.getErrorMessage();
        return {};
    }
    return token;
}

bool matches(const std::string& token, const std::string& given)
{
    if (token.empty() || given.size() != token.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i)
        difference |= (unsigned char) (token[i] ^ given[i]);
    return difference == 0;
}
} // namespace controltoken
