#pragma once
// Shared by the tests that hand an alarm receiver a list as another console does, on the test's
// private network.
#include "AlarmPayload.h"
#include "PrivateTestNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// One framed alarm list from the test network's address to the receiver's port there: the
// header, the receiver's echo of it (awaited up to `echoWaitMs`), then the list.
inline bool sendAlarmList(int port, const std::string& list, int echoWaitMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {}, to {};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, testnetwork::interfaceAddress, &from.sin_addr);
    ::inet_pton(AF_INET, testnetwork::interfaceAddress, &to.sin_addr);
    to.sin_port = htons((uint16_t) port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
              && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    const auto header = makeAlarmPayloadHeader((uint32_t) list.size());
    ok = ok && ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) == (ssize_t) header.size();
    uint8_t echo[alarmPayloadHeaderSize] = {};
    pollfd p { fd, POLLIN, 0 };
    ok = ok && ::poll(&p, 1, echoWaitMs) == 1 && ::recv(fd, echo, sizeof echo, MSG_WAITALL) == (ssize_t) sizeof echo;
    for (size_t sent = 0; ok && sent < list.size();)
    {
        const auto n = ::send(fd, list.data() + sent, list.size() - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? (size_t) n : 0;
    }
    // The receiver ends the conversation once it has the whole list.
    p = { fd, POLLIN, 0 };
    ok = ok && ::poll(&p, 1, 30000) == 1;
    ::close(fd);
    return ok;
}
