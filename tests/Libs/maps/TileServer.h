/*
 * Opens a listening socket in the constructor and leaves it to one worker thread, which reads a
 * request, looks up its reply, sends it and closes the connection before accepting the next. The
 * test's thread may change replies and read the log meanwhile, as one mutex guards both. A path is
 * logged before its reply is delayed or sent, so a test can see a request whose client is still
 * waiting. Destruction raises a stop flag, wakes the worker and joins it.
 */
#pragma once
// A small HTTP tile server on loopback for the loader tests: answers each path with the reply
// set for it (404 otherwise), one connection at a time, and records every path asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TileServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        int delayMs = 0;           // wait before sending anything
        // -1 means no stall, and a value at or beyond the body's size has no effect. With a body
        // of 100 bytes and 40 here, 40 bytes go out, then silence, then the other 60.
        int stallAfterBytes = -1;  // send this much of the body, then go silent for stallMs
        int stallMs = 0;
    };

    TileServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one, which getsockname reads back, so several servers
        // can run side by side.
        a.sin_port = 0;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        portNumber = ntohs(a.sin_port);
        ::listen(listener, 16);
        worker = std::thread([this] { serve(); });
    }

    ~TileServer()
    {
        // The flag goes up before the socket is shut down: accept then fails, and the worker finds
        // the flag set and leaves its loop instead of trying again.
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        worker.join();
    }

    int port() const { return portNumber; }
    std::string address() const { return "127.0.0.1:" + std::to_string(portNumber); }

    void set(const std::string& path, Reply reply)
    {
        std::lock_guard<std::mutex> held(lock);
        replies[path] = std::move(reply);
    }

    // The reply for every path that has none of its own (404 until set).
    void setDefault(Reply reply)
    {
        std::lock_guard<std::mutex> held(lock);
        fallback = std::move(reply);
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> held(lock);
        return asked;
    }

private:
    void serve()
    {
        while (! stopping)
        {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0)
                continue;
            handle(c);
            ::close(c);
        }
    }

    void handle(int c)
    {
        std::string head;
        char buf[2048];
        // A request may arrive in several pieces, so reading goes on to the blank line that ends
        // its headers. A client that hangs up earlier is neither logged nor answered.
        while (head.find("\r\n\r\n") == std::string::npos)
        {
            const auto n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            head.append(buf, (size_t) n);
        }
        const auto firstSpace = head.find(' ');
        const auto secondSpace = head.find(' ', firstSpace + 1);
        const std::string path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);

        Reply r;
        {
            // The reply is copied under the lock and sent outside it, so a delayed or stalled
            // reply never blocks set() or requests().
            std::lock_guard<std::mutex> held(lock);
            r = fallback;
            asked.push_back(path);
            if (const auto it = replies.find(path); it != replies.end())
                r = it->second;
        }
        if (r.delayMs > 0)
            sleepUnlessStopping(r.delayMs);

        // The length announced is that of the whole body even when it will stall, so the client
        // knows that more is due.
        const std::string header = "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Not Found")
                                   + "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(r.body.size())
                                   + "\r\nConnection: close\r\n\r\n";
        sendAll(c, header.data(), header.size());
        if (r.stallAfterBytes >= 0 && (size_t) r.stallAfterBytes < r.body.size())
        {
            sendAll(c, r.body.data(), (size_t) r.stallAfterBytes);
            sleepUnlessStopping(r.stallMs);
            sendAll(c, r.body.data() + r.stallAfterBytes, r.body.size() - (size_t) r.stallAfterBytes);
        }
        else
            sendAll(c, r.body.data(), r.body.size());
    }

    void sleepUnlessStopping(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Sleeps in 10 ms steps so that the destructor need not sit out a long delay before its
        // join.
        while (! stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    static void sendAll(int c, const char* p, size_t n)
    {
        while (n > 0)
        {
            // MSG_NOSIGNAL turns a client that has gone away into an error return; otherwise
            // SIGPIPE could end the test process. send may take fewer bytes than offered, hence
            // the loop.
            const auto sent = ::send(c, p, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            p += sent;
            n -= (size_t) sent;
        }
    }

    int listener = -1;
    int portNumber = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::map<std::string, Reply> replies;
    Reply fallback { 404, "<html>not found</html>" };
    std::vector<std::string> asked;
    std::thread worker;
};
