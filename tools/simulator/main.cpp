// kavro-simulator: a device of the family on loopback, for tests and as the demo device.
#include "SimRelay.h"
#include "Simulator.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
void usage()
{
    std::cout <<
        "usage: kavro-simulator [options]\n"
        "  --port N            plain HTTP port (default 8090, 0: none)\n"
        "  --https-port N      HTTPS port (default none)\n"
        "  --tls-dir DIR       where ca.pem, server.pem and server.key are kept (made when missing)\n"
        "  --tls-names NAMES   subject alternative names of a new server certificate\n"
        "                      (default DNS:localhost,IP:127.0.0.1)\n"
        "  --bind ADDRESS      listen address (default 127.0.0.1)\n"
        "  --auth MODE         none, basic, digest or both (default digest)\n"
        "  --user [REALM=]USER:PASS  credentials for one realm (\"Video HTTP\", \"Remote Users\",\n"
        "                      \"Menu Configuration\") or for all (default admin:admin)\n"
        "  --cameras N         number of cameras (default 4)\n"
        "  --keys-port N       TCP key input port (devices use 5802; default none)\n"
        "  --titles A,B,...    camera titles\n"
        "  --size WxH          picture size (default 320x240)\n"
        "  --fps N             pictures a second (default 10)\n"
        "  --clip-seconds N    encode N seconds of pictures per codec at start and loop them in\n"
        "                      every stream with fresh headers and times (default 0: every stream\n"
        "                      encodes its own pictures)\n"
        "  --request-log FILE  append every request as one JSON line\n"
        "  --verbose           print every request\n"
        "\n"
        "usage: kavro-simulator --relay HOST:PORT [--port N] [--flip-every N] [--insert-every N] [--seed N]\n"
        "  runs only a relay on --port (default 8091) in front of the device at HOST:PORT: it flips\n"
        "  one byte in N of what the device sends (default 2000000) and inserts one after N\n"
        "  (default 4000000; 0: never), and closes connections at once while the device is down\n";
}
}

// Parses the options, then runs either the relay or the simulator until SIGINT or SIGTERM. The
// exit code is 0 after such a signal or --help, 1 when starting fails and 2 for a bad command
// line.
int main(int argc, char** argv)
{
    // Starts with the defaults of Config. Options are applied in order, so a repeated one replaces
    // its earlier value, except that --user adds up over different realms.
    sim::Config config;
    std::string relayTarget;
    sim::CorruptingRelay::Options relay;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read it as an option. Each branch must therefore call this once at most. It takes the
        // next argument even if that starts with "--", and ends the program when there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                std::cerr << "missing value after " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            config.httpPort = std::atoi(value().c_str());
        else if (a == "--https-port")
            config.httpsPort = std::atoi(value().c_str());
        else if (a == "--tls-dir")
            config.tlsDir = value();
        else if (a == "--tls-names")
            config.subjectAltNames = value();
        else if (a == "--bind")
            config.bindAddress = value();
        else if (a == "--auth")
            config.authMode = value();
        else if (a == "--user")
        {
            // "*" is the entry for realms without their own. The first '=' ends the realm and the
            // first ':' after it ends the user: "Video HTTP=joe:a:b" gives realm "Video HTTP",
            // user "joe" and password "a:b". With a realm given, the password may also contain
            // '='.
            std::string v = value(), realm = "*";
            if (const auto eq = v.find('='); eq != std::string::npos)
            {
                realm = v.substr(0, eq);
                v = v.substr(eq + 1);
            }
            const auto colon = v.find(':');
            if (colon == std::string::npos)
            {
                std::cerr << "--user needs USER:PASS\n";
                return 2;
            }
            // A second --user for the same realm replaces the first; other realms keep theirs.
            config.users[realm] = { v.substr(0, colon), v.substr(colon + 1) };
        }
        else if (a == "--keys-port")
            config.keysPort = std::atoi(value().c_str());
        else if (a == "--cameras")
            config.cameras = std::max(1, std::min(64, std::atoi(value().c_str())));
        else if (a == "--titles")
        {
            std::string list = value(), item;
            config.titles.clear();
            // The added comma makes the loop store the last title as well. Empty items are kept so
            // that later titles hold their positions: "A,,C" gives "A", "" and "C".
            for (char c : list + ",")
            {
                if (c == ',')
                {
                    config.titles.push_back(item);
                    item.clear();
                }
                else
                    item += c;
            }
        }
        else if (a == "--size")
        {
            const std::string v = value();
            // The count of 2 is tested first, so the range checks run only on numbers that were
            // both read. "320x240" passes; "321x240" is refused as odd and "320" for its missing
            // height.
            if (std::sscanf(v.c_str(), "%dx%d", &config.width, &config.height) != 2 || config.width < 16 || config.height < 16
                || config.width > 4096 || config.height > 4096 || config.width % 2 != 0 || config.height % 2 != 0)
            {
                std::cerr << "--size needs even WxH between 16 and 4096\n";
                return 2;
            }
        }
        else if (a == "--fps")
            config.fps = std::max(1, std::min(60, std::atoi(value().c_str())));
        else if (a == "--clip-seconds")
            config.clipSeconds = std::max(0, std::min(60, std::atoi(value().c_str())));
        else if (a == "--request-log")
            config.requestLog = value();
        else if (a == "--verbose")
            config.verbose = true;
        else if (a == "--relay")
            relayTarget = value();
        else if (a == "--flip-every")
            relay.flipEvery = std::atoll(value().c_str());
        else if (a == "--insert-every")
            relay.insertEvery = std::atoll(value().c_str());
        else if (a == "--seed")
            relay.seed = (uint32_t) std::strtoul(value().c_str(), nullptr, 10);
        else if (a == "--help" || a == "-h")
        {
            usage();
            return 0;
        }
        else
        {
            std::cerr << "unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    // Checked after the loop, so only the last --auth given counts. The check applies to relay
    // runs as well.
    if (config.authMode != "none" && config.authMode != "basic" && config.authMode != "digest" && config.authMode != "both")
    {
        std::cerr << "--auth must be none, basic, digest or both\n";
        return 2;
    }

    // Both signals are blocked before the relay or simulator is created, because new threads
    // inherit the mask of the thread that creates them. A thread with them unblocked could take
    // the signal and end the process by default action, past the sigwait() and stop() below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (! relayTarget.empty())
    {
        // Splits at the last colon, so a host may contain colons itself: "::1:8090" gives host
        // "::1" and port 8090.
        const auto colon = relayTarget.rfind(':');
        if (colon == std::string::npos)
        {
            std::cerr << "--relay needs HOST:PORT\n";
            return 2;
        }
        relay.targetHost = relayTarget.substr(0, colon);
        relay.targetPort = std::atoi(relayTarget.c_str() + colon + 1);
        relay.listenAddress = config.bindAddress;
        // 8090 is the default of Config and stands here for a port that was not chosen, so the
        // relay moves to 8091 and can run beside a simulator on its default port. "--port 9000" is
        // used as it is.
        relay.listenPort = config.httpPort == 8090 ? 8091 : config.httpPort;
        sim::CorruptingRelay r(relay);
        std::string error;
        if (! r.start(error))
        {
            std::cerr << "kavro-simulator: " << error << std::endl;
            return 1;
        }
        std::cout << "kavro-simulator: relay on " << relay.listenAddress << ":" << r.port() << " to " << relayTarget << std::endl;
        // The main thread sleeps here until a signal comes. One that arrived during start() is
        // still pending and ends the wait at once. stop() then runs as ordinary code, free of the
        // limits of a signal handler.
        int received = 0;
        sigwait(&signals, &received);
        r.stop();
        return 0;
    }

    // The constructor takes its Config by value, so config can still be used for the messages
    // below.
    sim::Simulator simulator(config);
    std::string error;
    if (! simulator.start(error))
    {
        std::cerr << "kavro-simulator: " << error << std::endl;
        return 1;
    }
    // The ports are asked of the simulator after start(), and 0 means there is no such listener.
    // std::endl flushes, so a program reading this output through a pipe gets the address before
    // the wait below.
    if (simulator.httpPort() != 0)
        std::cout << "kavro-simulator: http://" << config.bindAddress << ":" << simulator.httpPort() << "/" << std::endl;
    if (simulator.httpsPort() != 0)
        std::cout << "kavro-simulator: https://" << config.bindAddress << ":" << simulator.httpsPort() << "/ (CA: " << config.tlsDir
                  << "/ca.pem)" << std::endl;

    int received = 0;
    // As in relay mode, returns for SIGINT or SIGTERM, which must still be blocked here, and leads
    // to an orderly stop().
    sigwait(&signals, &received);
    simulator.stop();
    return 0;
}
