#pragma once
#include <cstdint>
#include <vector>

// What a failed connection's notice says happened.
enum class ConnectionNotice
{
    timedOut,
    refused,
    loginFailed,
    failed,
    certificateRefused   // this end refused the device's HTTPS certificate
};
inline constexpr int connectionNoticeCount = 5;

// The picture a channel shows when its connection failed: a progressive 1280×720 JPEG with a
// notice of what happened ("connection timed out" by default). Each is made once, on first use.
const std::vector<uint8_t>& connectionBuiltinPicture (ConnectionNotice notice = ConnectionNotice::timedOut);
// The notice's words, as the picture shows them.
const char* connectionNoticeText (ConnectionNotice notice);
