#pragma once
// For tests: runs kavro-simulator as a child process on free loopback ports and scripts it
// through its "/sim/" control paths.
#include "TestSupport.h"
#include "JuceIncludes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim
{
class SimulatorProcess
{
public:
    struct Options
    {
        bool https = false;
        std::string auth = "digest";
        std::string user = "admin";
        std::string password = "admin";
        int fps = 25;
        std::vector<std::string> extraArgs;
    };

    SimulatorProcess();
    explicit SimulatorProcess(Options options);
    ~SimulatorProcess();

    bool ok() const { return started; }
    int port() const { return httpPort; }
    int tlsPort() const { return httpsPort; }
    // "127.0.0.1:port" of the plain listener, or of the TLS one.
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(httpPort); }
    std::string tlsHostPort() const { return "localhost:" + std::to_string(httpsPort); }
    std::string caFile() const;
    const std::filesystem::path& folder() const { return dir.path(); }

    // GET of a control path such as "/sim/reset"; returns the body ("" on failure).
    std::string control(const std::string& pathAndQuery) const;
    // Adds a scripted behaviour: keys of the "/sim/rule" path (path, count, status, ...).
    void addRule(const std::map<std::string, std::string>& rule) const;
    void reset() const { control("/sim/reset"); }
    void setAuth(const std::string& mode) const { control("/sim/auth?mode=" + mode); }

    // Every recorded request (objects with seq, method, target, tls, headers, body).
    juce::Array<juce::var> requests() const;
    // The recorded requests whose target starts with the prefix.
    juce::Array<juce::var> requestsTo(const std::string& targetPrefix) const;

    static std::string encode(const std::string& text);

    // Device faults: killed at once (SIGKILL), started again on the same ports, stopped
    // (SIGSTOP: connections stay open and nothing answers) and continued.
    void kill();
    bool restart();
    bool pause();
    bool resume();
    bool running() const { return child != nullptr && child->running(); }

private:
    std::vector<std::string> argv;
    int starts = 0;
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ChildProcess> child;
    int httpPort = 0;
    int httpsPort = 0;
    bool started = false;
};
}
