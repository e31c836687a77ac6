/*
 * Launches the simulator program as a child process and talks to it over HTTP with libcurl. The
 * constructor picks the ports and builds the argument list, which stays in argv so that restart()
 * can repeat the same command line after kill(). Scripting and inspection go through control(), a
 * blocking GET to the plain HTTP port: addRule() builds a query for it, and requests() parses the
 * JSON it returns.
 */
#include "SimulatorClient.h"

#include <curl/curl.h>

#include <csignal>

namespace sim
{
namespace
{
// libcurl may deliver one body in several pieces, so each is appended. Returning anything but size
// * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}
}

SimulatorProcess::SimulatorProcess() : SimulatorProcess(Options {}) {}

SimulatorProcess::SimulatorProcess(Options options) : dir("sim")
{
    // A port found free here can be taken by another program before the simulator binds it
    // (tests run in parallel), and then the simulator ends at once: it starts again on other
    // ports. A loaded machine may also take a while to start it, hence the generous wait.
    for (int attempt = 0; attempt < 3 && ! started; ++attempt)
    {
        httpPort = testsupport::freeLoopbackPort();
        httpsPort = 0;
        argv = { BT_SIMULATOR_PATH, "--port", std::to_string(httpPort), "--auth", options.auth,
                 "--user", options.user + ":" + options.password, "--fps", std::to_string(options.fps),
                 "--request-log", (dir / "requests.jsonl").string() };
        if (options.https)
        {
            // Neither port is bound yet, so the second search could find the first number again.
            do
                httpsPort = testsupport::freeLoopbackPort();
            while (httpsPort == httpPort);
            argv.insert(argv.end(), { "--https-port", std::to_string(httpsPort), "--tls-dir", (dir / "tls").string() });
        }
        // These come last because the simulator's parser lets a later option replace an earlier
        // one: "--fps 5" here wins over options.fps. A "--port" here would leave httpPort pointing
        // at the wrong place.
        argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
        child = std::make_unique<testsupport::ChildProcess>(argv, dir / (attempt == 0 ? std::string("simulator.log") : "simulator-start" + std::to_string(attempt + 1) + ".log"));
        const auto listening = [this](int port) { return port == 0 || testsupport::waitForPort(port, std::chrono::milliseconds(100)); };
        // The wait ends when the child exits or when its ports answer. The final running() tells
        // the two apart, also when another program answers on the port.
        started = testsupport::waitFor([&] { return ! child->running() || (listening(httpPort) && listening(httpsPort)); }, std::chrono::seconds(30))
                  && child->running();
        if (! started)
            child.reset();
    }
}

SimulatorProcess::~SimulatorProcess()
{
    resume();   // a stopped process would not see the end signal
}

// SIGKILL also ends a process stopped by pause(). argv and the ports are kept for restart().
void SimulatorProcess::kill()
{
    if (child != nullptr)
    {
        child->signal(SIGKILL);
        child->wait(std::chrono::seconds(10));
        child.reset();
    }
}

// Works on a running simulator too, since it kills first. Unlike the constructor it makes one
// attempt and keeps the ports, so addresses already handed out stay valid.
bool SimulatorProcess::restart()
{
    kill();
    child = std::make_unique<testsupport::ChildProcess>(argv, dir / ("simulator" + std::to_string(++starts) + ".log"));
    started = testsupport::waitForPort(httpPort, std::chrono::seconds(10))
              && (httpsPort == 0 || testsupport::waitForPort(httpsPort, std::chrono::seconds(10)));
    return started;
}

bool SimulatorProcess::pause()
{
    return child != nullptr && child->signal(SIGSTOP);
}

bool SimulatorProcess::resume()
{
    return child != nullptr && child->signal(SIGCONT);
}

std::string SimulatorProcess::caFile() const
{
    return (dir / "tls" / "ca.pem").string();
}

// Percent-encodes byte by byte: "a b&c" becomes "a%20b%26c". The unsigned char keeps bytes above
// 127 at two hex digits, which with '%' and the terminator fill buf exactly.
std::string SimulatorProcess::encode(const std::string& text)
{
    std::string out;
    char buf[4];
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += (char) c;
        else
        {
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string SimulatorProcess::control(const std::string& pathAndQuery) const
{
    std::string body;
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return body;
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort) + pathAndQuery;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Bounds a call made while the simulator is paused, when nothing answers.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

// Only values are encoded, so keys must be plain. { path: /a b, status: 503 } gives
// "/sim/rule?path=/a%20b&status=503".
void SimulatorProcess::addRule(const std::map<std::string, std::string>& rule) const
{
    std::string query;
    for (const auto& [key, value] : rule)
        query += (query.empty() ? "?" : "&") + key + "=" + encode(value);
    control("/sim/rule" + query);
}

// An empty or non-array reply gives an empty list, so a failed call looks the same as no requests.
juce::Array<juce::var> SimulatorProcess::requests() const
{
    const auto parsed = juce::JSON::parse(juce::String(control("/sim/requests")));
    juce::Array<juce::var> out;
    if (auto* list = parsed.getArray())
        out = *list;
    return out;
}

juce::Array<juce::var> SimulatorProcess::requestsTo(const std::string& targetPrefix) const
{
    juce::Array<juce::var> out;
    for (const auto& r : requests())
        if (r["target"].toString().startsWith(juce::String(targetPrefix)))
            out.add(r);
    return out;
}
}
