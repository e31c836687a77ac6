#include "DesktopDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool programOnPath(const char* name, const char* pathValue)
{
    if (pathValue == nullptr)
        return false;
    const std::string folders(pathValue);
    size_t start = 0;
    while (start <= folders.size())
    {
        const auto end = std::min(folders.find(':', start), folders.size());
        const auto folder = folders.substr(start, end - start);
        const auto candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool desktopFileDialogsAvailable()
{
    static const bool available = programOnPath("zenity", std::getenv("PATH")) || programOnPath("kdialog", std::getenv("PATH"));
    return available;
}
