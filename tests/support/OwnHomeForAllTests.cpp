// Compiled into every test program: the process runs with a home folder of its own, made under
// the build tree's test-tmp before main (so before any thread) and removed at its end. ctest
// runs each case as a process of its own, and cases that ran at once in one home shared its
// settings, user folders and stored keys, each reading or removing what another had just
// written. A test that wants a home of the case's own still sets HOME itself; programs it starts
// without another HOME share this one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
class OwnHome
{
public:
    OwnHome()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const char* tmp = std::getenv("BT_TEST_TMP");
        const fs::path base = tmp != nullptr ? fs::path(tmp) : fs::temp_directory_path(ec);
        fs::create_directories(base, ec);
        std::string name = (base / "home-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
        {
            std::fprintf(stderr, "cannot make a home folder for the test under %s: %s\n", base.c_str(), std::strerror(errno));
            std::exit(1);
        }
        folder = name;
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / ".local" / "share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / ".cache").c_str(), 1);
    }

    ~OwnHome()
    {
        // A forked child that ends through exit() leaves the folder to the process that made it.
        if (::getpid() != owner || std::getenv("BT_KEEP_TMP") != nullptr)
            return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

private:
    std::filesystem::path folder;
    const pid_t owner = ::getpid();
};

const OwnHome ownHome;
} // namespace
