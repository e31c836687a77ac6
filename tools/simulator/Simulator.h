#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim
{
struct Credentials
{
    std::string user;
    std::string password;
};

struct Config
{
    std::string bindAddress = "127.0.0.1";
    int httpPort = 8090;                // 0: no plain HTTP listener
    int httpsPort = 0;                  // 0: no HTTPS listener
    std::string tlsDir;                 // ca.pem, server.pem, server.key (made when missing)
    std::string subjectAltNames = "DNS:localhost,IP:127.0.0.1";
    std::string authMode = "digest";    // none, basic, digest, both
    std::map<std::string, Credentials> users;   // by realm; a realm without an entry takes "*"
    int cameras = 4;
    int keysPort = 0;                   // TCP key input (devices use 5802); 0: none
    std::vector<std::string> titles;    // camera titles; defaults make each camera distinct
    int width = 320, height = 240, fps = 10;
    // > 0: a clip of that many seconds per codec is encoded at start and every stream loops it
    // with fresh picture headers and times (every camera then shows the same pictures); 0:
    // every stream encodes its own pictures as it sends them.
    int clipSeconds = 0;
    std::string requestLog;             // one JSON line per request, appended
    bool verbose = false;
};

// A device of the family on loopback ports: authenticated HTTP(S), picture streams made of
// real encoded pictures, lists and variables, and behaviour scripted by tests through the
// "/sim/" control paths (see the README in this folder).
class Simulator
{
public:
    explicit Simulator(Config config);
    ~Simulator();

    bool start(std::string& error);
    void stop();
    int httpPort() const;
    int httpsPort() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Realms of the device, chosen by request path.
extern const char* const realmVideo;        // "Video HTTP"
extern const char* const realmRemoteUsers;  // "Remote Users"
extern const char* const realmMenu;         // "Menu Configuration"
std::string realmForPath(const std::string& path);
}
