#pragma once
// An X server of a test's own (Xvfb on a display number nothing uses), for tests that read
// window pictures or move the pointer: on the display all tests share, another test's window
// can lie over the one being read. Made before the framework opens its first window; the
// server ends with the object.
#include "TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport
{
class OwnXServer
{
public:
    // Screens as Xvfb takes them ("-screen 0 1920x1080x24" by default); extra arguments such as
    // "+xinerama" go in front of them.
    explicit OwnXServer(const std::vector<std::string>& screens = { "-screen", "0", "1920x1080x24" },
                        const std::vector<std::string>& extra = {});
    ~OwnXServer();

    bool ok() const { return ! name.empty(); }
    // ":N", or empty when no server could be started.
    const std::string& displayName() const { return name; }
    // Points DISPLAY at this server for the rest of the process (and its children) until the
    // object goes, then puts the old value back.
    void makeCurrent();

private:
    TempDir dir { "own-xserver" };
    std::unique_ptr<ChildProcess> server;
    std::string name, previous;
    bool changed = false, hadPrevious = false;
};
} // namespace testsupport
