#pragma once
// RTP reception for multicast video: start detection, reassembly of MPEG-4 (payload type 96)
// and H.264 (payload type 97) payloads into stream packets, the stream description's
// configuration and the RTCP receiver report. No sockets: the multicast object, fuzzers
// and tests run the same code.
#include "StreamFraming.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

constexpr int rtpHeaderSize = 12;
constexpr int rtpPayloadMpeg4 = 96;
constexpr int rtpPayloadH264 = 97;
constexpr int multicastPacketTypeMpeg4 = 2;
constexpr int multicastPacketTypeH264 = 10;
constexpr size_t multicastReassemblyCapacity = 2 * 1024 * 1024;
constexpr int multicastDatagramLimit = 8192;
constexpr uint32_t multicastReportSsrc = 0xF3DBB06C;

// What a datagram seen while waiting for a start offers to the decoder.
enum class MulticastStart
{
    none,
    mpeg4SequenceHeader,   // 00 00 01 B0 at the payload start
    mpeg4IntraFrame,       // an I-frame: needs the configuration in front
    h264
};

MulticastStart classifyMulticastStart(const uint8_t* data, int length);

class RtpReassembler
{
public:
    // One datagram in; a finished packet (type 2 or 10, multicast stream kind) or null.
    std::unique_ptr<kavro::StreamPacket> reassemble(const uint8_t* data, int length, bool insertConfiguration);

    // On a new join: no sequence number seen, no resync pending, nothing assembled.
    void reset();

    void setConfiguration(std::vector<uint8_t> bytes) { configuration = std::move(bytes); }
    const std::vector<uint8_t>& getConfiguration() const { return configuration; }

    bool isResyncing() const { return resync; }
    size_t assembledLength() const { return assembled; }

private:
    bool append(const uint8_t* bytes, size_t n);
    void restartWithStartCode();

    std::unique_ptr<uint8_t[]> buffer;
    size_t assembled = 0;
    std::vector<uint8_t> configuration;
    bool haveLastSequence = false;
    uint16_t lastSequence = 0;
    bool resync = false;
    uint16_t nextFrameFirstSequence = 0;
};

// The "config" value of the stream description lines as bytes (hexadecimal digit pairs);
// false when no line carries a non-empty value.
bool parseMulticastConfig(const juce::StringArray& lines, std::vector<uint8_t>& bytes);

// Receiver report (no report blocks) followed by a source description with the CNAME.
std::vector<uint8_t> buildReceiverReport(const juce::String& cname);
