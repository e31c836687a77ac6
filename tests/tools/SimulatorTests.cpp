// The device simulator as the other tests see it: authentication, TLS, scripted replies,
// request records and picture streams that the stream framing reads.
#include "SimulatorClient.h"
#include "PictureHeader.h"
#include "StreamFraming.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace
{
// Holds the HTTP status and the transfer's own outcome apart, because a stream that is cut off or
// times out can still have begun with a 200. The status stays 0 when no response arrived.
struct Reply
{
    long status = 0;
    CURLcode result = CURLE_OK;
    std::string body, contentType;
};

// Returning fewer bytes than were handed in makes curl abort the transfer with a write error,
// which bounds a stream that would never end. The chunk that crosses the limit is still kept. The
// signature also fits curl's header callback, where one test uses it.
size_t collect(char* data, size_t size, size_t n, void* out)
{
    auto* body = static_cast<std::string*>(out);
    body->append(data, size * n);
    return body->size() > 400000 ? 0 : size * n;   // enough of a stream: stop
}

// With CURLAUTH_ANY curl first asks without credentials, reads the challenge and then asks again
// with the scheme it picked, so one call can leave two requests in the device's records.
Reply get(const std::string& url, long authMethod = CURLAUTH_ANY, const std::string& user = "admin", const std::string& pass = "admin",
          const std::string& caFile = {}, long timeoutS = 10)
{
    Reply r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, authMethod);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutS);
    // Keeps curl from using signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Without a CA file curl checks the certificate against its default authorities.
    if (! caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    r.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    // The string belongs to the curl handle, so it is copied before the cleanup; it is null when
    // the response names no type.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr)
        r.contentType = type;
    curl_easy_cleanup(curl);
    return r;
}

Reply post(const std::string& url, const std::string& body)
{
    Reply r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl keeps only the pointer, so the body must live until the transfer is done. The explicit
    // size spares curl from looking for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long) body.size());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(curl, CURLOPT_USERNAME, "admin");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "admin");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    r.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(curl);
    return r;
}

// A view and not a copy: the string must outlive the span and everything that reads from it.
std::span<const uint8_t> bytesOf(const std::string& s)
{
    return { reinterpret_cast<const uint8_t*>(s.data()), s.size() };
}

// Decodes one picture with FFmpeg; returns the luma plane or nothing.
std::vector<uint8_t> decodeLuma(AVCodecID id, std::span<const uint8_t> data, int& width, int& height)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    // Allocates the padding that FFmpeg's decoders may read past the end of the data, which the
    // caller's span does not promise.
    av_new_packet(pkt, (int) data.size());
    std::memcpy(pkt->data, data.data(), data.size());
    AVFrame* f = av_frame_alloc();
    std::vector<uint8_t> luma;
    if (avcodec_send_packet(c, pkt) == 0)
    {
        // The empty packet tells the decoder that no more follows, so it hands out the one picture
        // instead of holding it back for reordering.
        avcodec_send_packet(c, nullptr);
        if (avcodec_receive_frame(c, f) == 0)
        {
            width = f->width;
            height = f->height;
            // A row in memory can be longer than the picture is wide, so each row is copied alone
            // and the padding at its end left out.
            for (int y = 0; y < f->height; ++y)
                luma.insert(luma.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return luma;
}
}

TEST(Simulator, AuthenticatesEachRealmWithBasicAndDigest)
{
    for (const char* mode : { "basic", "digest" })
    {
        SCOPED_TRACE(mode);
        sim::SimulatorProcess::Options options;
        options.auth = mode;
        options.user = "op";
        options.password = "s3cret";
        sim::SimulatorProcess device(options);
        ASSERT_TRUE(device.ok());
        const std::string base = "http://" + device.hostPort();

        EXPECT_EQ(get(base + "/camlist.cgi", CURLAUTH_ANY, "op", "s3cret").status, 200);
        EXPECT_EQ(get(base + "/camlist.cgi", CURLAUTH_ANY, "op", "wrong").status, 401);
        // Allowing just one scheme shows that the device really offers the configured one; with
        // CURLAUTH_ANY any scheme it offered would do.
        const long only = std::string(mode) == "basic" ? CURLAUTH_BASIC : CURLAUTH_DIGEST;
        EXPECT_EQ(get(base + "/variable.cgi?variable=sw_version", only, "op", "s3cret").body, "4.50(2817)");

        const auto challenges = device.requests();
        bool sawRealm = false;
        // The records include first requests sent without credentials, so it is enough that one of
        // them carries the header.
        for (const auto& r : challenges)
            sawRealm = sawRealm || r["headers"]["Authorization"].toString().isNotEmpty();
        EXPECT_TRUE(sawRealm);
    }
}

TEST(Simulator, ChallengesWithTheRealmOfThePath)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    struct Case
    {
        const char* path;
        const char* realm;
    };
    for (const auto& c : { Case { "/display_pic.cgi?cam=1", "Video HTTP" }, Case { "/camlist.cgi", "Remote Users" },
                           Case { "/uploadfile.cgi", "Menu Configuration" } })
    {
        SCOPED_TRACE(c.path);
        // Collects the header lines. No credentials are set, so the challenge is the final answer
        // and its realm can be searched for here.
        std::string headers;
        CURL* curl = curl_easy_init();
        const std::string url = "http://" + device.hostPort() + c.path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        // The plus turns the lambda into a plain function pointer, which a variadic call like this
        // needs. The body is dropped here; without a callback curl would write it to standard
        // output.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        EXPECT_NE(headers.find(std::string("realm=\"") + c.realm + "\""), std::string::npos) << headers;
    }
}

TEST(Simulator, ServesHttpsWithItsTestCaAndIsRefusedWithoutIt)
{
    sim::SimulatorProcess::Options options;
    options.https = true;
    sim::SimulatorProcess device(options);
    ASSERT_TRUE(device.ok());
    const auto trusted = get("https://" + device.tlsHostPort() + "/camlist.cgi", CURLAUTH_ANY, "admin", "admin", device.caFile());
    EXPECT_EQ(trusted.result, CURLE_OK) << curl_easy_strerror(trusted.result);
    EXPECT_EQ(trusted.status, 200);
    // curl matches the host in the URL against the certificate, so the certificate must cover the
    // address as well as the name.
    const auto byAddress = get("https://127.0.0.1:" + std::to_string(device.tlsPort()) + "/camlist.cgi", CURLAUTH_ANY, "admin", "admin",
                               device.caFile());
    EXPECT_EQ(byAddress.status, 200);

    const auto untrusted = get("https://" + device.tlsHostPort() + "/camlist.cgi");
    EXPECT_EQ(untrusted.result, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.result);

    // A refused handshake ends before any HTTP request is sent, so the last record comes from one
    // of the transfers that were accepted.
    auto records = device.requestsTo("/camlist.cgi");
    ASSERT_FALSE(records.isEmpty());
    EXPECT_TRUE((bool) records.getLast()["tls"]);
}

TEST(Simulator, ScriptedRepliesApplyInOrderAndRunOut)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    // The two rules for this path are used up in the order they were added: the first request gets
    // 503, the second 404 with an empty body, and the third the device's ordinary 200.
    device.addRule({ { "path", "/camlist.cgi" }, { "status", "503" }, { "count", "1" } });
    device.addRule({ { "path", "/camlist.cgi" }, { "status", "404" }, { "count", "1" }, { "empty", "1" } });
    device.addRule({ { "path", "/events.cgi" }, { "body", "1,2,3\r\n" } });
    device.addRule({ { "path", "/variable.cgi" }, { "status", "302" }, { "location", "/camlist.cgi" }, { "count", "1" } });

    EXPECT_EQ(get(base + "/camlist.cgi").status, 503);
    const auto notFound = get(base + "/camlist.cgi");
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, "");
    EXPECT_EQ(get(base + "/camlist.cgi").status, 200);
    // The rule names the path alone and still applies to a request with a query.
    EXPECT_EQ(get(base + "/events.cgi?format=csv").body, "1,2,3\r\n");
    // curl does not follow redirects unless told to, so the 302 itself is seen.
    EXPECT_EQ(get(base + "/variable.cgi?variable=x").status, 302);

    const auto recorded = device.requestsTo("/events.cgi");
    // The scripted body did not answer the request without credentials: that one got the
    // challenge, and the second, at index 1, carried the Digest answer.
    ASSERT_EQ(recorded.size(), 2) << "challenge and authorised request";
    EXPECT_EQ(recorded[1]["target"].toString(), juce::String("/events.cgi?format=csv"));
    EXPECT_TRUE(recorded[1]["headers"]["Authorization"].toString().startsWith("Digest "));
}

// What reaches the simulated decoder's control path is read with a bounded depth: a body of
// arrays nested 400,000 deep is no message, and the device goes on answering.
TEST(Simulator, ADeeplyNestedControlMessageIsIgnored)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    // 800,000 bytes in all, with every bracket closed, so only the depth is unusual and not the
    // syntax. The device answers 200 even though it ignores the message.
    const auto deep = post(base + "/console_control.cgi", std::string(400000, '[') + std::string(400000, ']'));
    EXPECT_EQ(deep.result, CURLE_OK);
    EXPECT_EQ(deep.status, 200);
    EXPECT_TRUE(device.running());
    // A process that runs could still be stuck, so another request shows that it goes on
    // answering.
    EXPECT_EQ(get(base + "/variable.cgi?variable=sw_version").status, 200);
}

TEST(Simulator, SilenceStallAndEarlyClose)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    device.addRule({ { "path", "/camlist.cgi" }, { "silence", "0" }, { "count", "1" } });
    device.addRule({ { "path", "/variable.cgi" }, { "stall_after", "3" }, { "count", "1" } });
    device.addRule({ { "path", "/events.cgi" }, { "close_after", "4" }, { "body", "0123456789" }, { "count", "1" } });

    // The time-out of 1 s is what ends this transfer and the next, as the device keeps both
    // connections open.
    const auto silent = get(base + "/camlist.cgi", CURLAUTH_ANY, "admin", "admin", {}, 1);
    EXPECT_EQ(silent.result, CURLE_OPERATION_TIMEDOUT);
    const auto stalled = get(base + "/variable.cgi?variable=sw_version", CURLAUTH_ANY, "admin", "admin", {}, 1);
    EXPECT_EQ(stalled.result, CURLE_OPERATION_TIMEDOUT);
    // The full value is "4.50(2817)", and the stall after 3 bytes leaves "4.5".
    EXPECT_EQ(stalled.body, "4.5");
    const auto cut = get(base + "/events.cgi");
    // Only 4 of the 10 bytes come before the close, fewer than the response announced, which curl
    // reports as a partial file and not as a time-out.
    EXPECT_EQ(cut.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body, "0123");
}

TEST(Simulator, StreamsRealPicturesWithHeadersAndCommentBlocks)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    struct Case
    {
        const char* query;
        int kind;
        AVCodecID codec;
    };
    for (const auto& c : { Case { "/display_pic.cgi?cam=2&format=default&txmode=binary", kavro::streamKindBinary, AV_CODEC_ID_MJPEG },
                           Case { "/display_pic.cgi?cam=2&format=h264&txmode=binary", kavro::streamKindBinary, AV_CODEC_ID_H264 },
                           Case { "/display_pic.cgi?cam=2&format=default", kavro::streamKindMime, AV_CODEC_ID_MJPEG },
                           Case { "/replay_pic.cgi?cam=2&control=PLAY&time=1700000000&txmode=binary", kavro::streamKindBinary, AV_CODEC_ID_MJPEG } })
    {
        SCOPED_TRACE(c.query);
        // The path "/" lets the same rule serve the live and the replay queries. It is good for
        // one request, so each case adds its own, and it ends the stream after three pictures.
        device.addRule({ { "path", "/" }, { "frames", "3" }, { "count", "1" } });
        const auto reply = get(base + c.query);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.result, CURLE_OK) << "the stream ends after the scripted pictures";
        EXPECT_EQ(kavro::streamKindFromContentType(reply.contentType), c.kind) << reply.contentType;

        // The source reads straight from the reply's body and moves on with each packet, so the
        // three reads below must follow one another.
        kavro::SpanStreamSource source(bytesOf(reply.body));
        std::vector<std::vector<uint8_t>> lumas;
        for (int i = 0; i < 3; ++i)
        {
            auto packet = kavro::readStreamPacket(c.kind, &source);
            ASSERT_NE(packet, nullptr) << "packet " << i;
            kavro::PictureHeader h {};
            std::span<const uint8_t> picture;
            // In a JPEG packet the header's fields stand in a comment inside the image, and the
            // whole payload is the picture. Other packets carry header, text and picture as
            // separate parts. Parsing works on a copy, so the decoder gets the payload as it came.
            if (packet->type == kavro::packetTypeJpeg)
            {
                std::vector<uint8_t> copy(packet->payload().begin(), packet->payload().end());
                ASSERT_GT(kavro::parseImageComment(copy.data(), h, copy.size(), nullptr), 0);
                picture = packet->payload();
            }
            else
            {
                auto frame = kavro::splitPictureFrame(packet->payload());
                ASSERT_TRUE(frame.has_value());
                h = frame->header;
                EXPECT_EQ(h.magic, kavro::pictureHeaderMagic);
                std::string comment(frame->text.begin(), frame->text.end());
                // Searching backwards from position 0 can only match at the very start, so this
                // tests for a prefix.
                EXPECT_EQ(comment.rfind("Version: 00.03\r\n", 0), 0u) << comment;
                picture = frame->picture;
            }
            EXPECT_EQ(h.cameraNumber, 2);
            EXPECT_EQ(kavro::headerText(h.title), "Car Park");
            if (std::string(c.query).find("replay") != std::string::npos)
            {
                EXPECT_NEAR((double) h.time, 1700000000.0, 2.0);
            }
            if (c.codec == AV_CODEC_ID_H264 && i > 0)
                continue;   // later H.264 pictures need their key picture's decoder state
            int w = 0, hgt = 0;
            // Each call makes a fresh decoder, so only pictures that stand alone can be decoded
            // this way.
            lumas.push_back(decodeLuma(c.codec, picture, w, hgt));
            ASSERT_FALSE(lumas.back().empty());
            EXPECT_EQ(w, 320);
            EXPECT_EQ(hgt, 240);
        }
        // The H.264 case decodes just its first picture and has nothing to compare; the JPEG cases
        // have three.
        if (lumas.size() >= 2)
        {
            EXPECT_NE(lumas[0], lumas[1]) << "the test pattern moves";
        }
    }
}

TEST(Simulator, CamerasHaveDistinctTitlesInTheListAndVariables)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const auto list = juce::JSON::parse(juce::String(get("http://" + device.hostPort() + "/camlist.cgi").body));
    // Points into the parsed list, which must stay alive while the cameras are read. It is null
    // when the reply is not the expected JSON.
    auto* cameras = list["cameras"].getArray();
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->size(), 4);
    juce::StringArray titles;
    for (auto& c : *cameras)
        titles.addIfNotAlreadyThere(c["title"].toString());
    // Duplicates were left out when the titles were added, so four titles for four cameras means
    // that all differ. Their order is kept, and the variable must list them in the same order.
    EXPECT_EQ(titles.size(), 4);
    EXPECT_EQ(get("http://" + device.hostPort() + "/variable.cgi?variable=c_title[]").body, titles.joinIntoString(",").toStdString());
}

// A replay starts at the device's local time when asked so, and a pause or a frame step without
// a time goes on from where the camera's replay was.
TEST(Simulator, ReplayPausesAndStepsWhereItPlays)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    // The times of the pictures a request gives; held streams end at the client's time-out.
    const auto pictureTimes = [&](const std::string& query, int frames) {
        // With 0 frames no rule is added, and the held stream runs into the 2 s time-out. The
        // transfer's result is therefore not checked, just the pictures that arrived.
        if (frames > 0)
            device.addRule({ { "path", "/replay_pic.cgi" }, { "frames", std::to_string(frames) }, { "count", "1" } });
        const auto reply = get(base + query + "&txmode=binary", CURLAUTH_ANY, "admin", "admin", {}, 2);
        kavro::SpanStreamSource source(bytesOf(reply.body));
        std::vector<int64_t> times;
        // Ends at the first packet that cannot be read whole; packets that hold no picture frame
        // are passed over.
        while (auto packet = kavro::readStreamPacket(kavro::streamKindBinary, &source))
            if (auto frame = kavro::splitPictureFrame(packet->payload()))
                times.push_back((int64_t) frame->header.time);
        return times;
    };
    struct Case
    {
        const char* query;
        int frames;             // a bound on a stream that would go on; 0 for a held picture
        size_t pictures;
        int64_t firstAt, lastAt;   // seconds after the start time, or after now with fromNow
        bool fromNow = false;
    };
    constexpr int64_t start = 1700000000;
    // The order matters, since the device remembers where each replay stands. Three pictures at 25
    // a second end near 0.08 s, 50 forward lead to about 2.08 s, and 25 back to about 1.08 s. In
    // whole seconds that gives 0 to 2, then 2 to 1, and the pause after it holds 1.
    const Case cases[] = {
        { "/replay_pic.cgi?cam=3&control=PLAY&local=1700000000", 3, 3, 0, 0 },
        { "/replay_pic.cgi?cam=3&control=STOP&fields=1", 0, 1, 0, 0 },
        // 50 pictures forward at 25 a second, then 25 back.
        { "/replay_pic.cgi?cam=3&control=FFWD&fields=50&pframes=on", 0, 50, 0, 2 },
        { "/replay_pic.cgi?cam=3&control=RWND&fields=25", 0, 25, 2, 1 },
        { "/replay_pic.cgi?cam=3&control=STOP&fields=1", 0, 1, 1, 1 },
        // A camera that never played pauses on the picture of now.
        { "/replay_pic.cgi?cam=4&control=STOP&fields=1", 0, 1, 0, 0, true },
        // A replay is known by its request id: camera 3 paused from a live view (a new id) holds
        // the picture of now, not where the replay above stopped; that replay still holds.
        { "/replay_pic.cgi?cam=3&control=STOP&fields=1&id=42", 0, 1, 0, 0, true },
        { "/replay_pic.cgi?cam=3&control=STOP&fields=1", 0, 1, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        const auto now = (int64_t) std::time(nullptr);
        const auto times = pictureTimes(c.query, c.frames);
        // Stops the test here on a wrong count, as front() and back() below need at least one
        // picture.
        ASSERT_EQ(times.size(), c.pictures);
        const int64_t origin = c.fromNow ? now : start;
        // A replay from a given start must match to the second. Where the origin is the clock,
        // read before the request went out, 3 s of difference are allowed.
        EXPECT_NEAR((double) times.front(), (double) (origin + c.firstAt), c.fromNow ? 3.0 : 0.0);
        EXPECT_NEAR((double) times.back(), (double) (origin + c.lastAt), c.fromNow ? 3.0 : 0.0);
    }
}

// A pause holds the picture that was playing, as a recording does, and that picture again each
// time the held stream is asked for.
TEST(Simulator, APauseHoldsThePictureThatWasPlaying)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    // Gives the encoded bytes of each picture, so that pictures can be compared exactly. As above,
    // 0 frames means a held stream that the 2 s time-out ends.
    const auto pictures = [&](const std::string& query, int frames) {
        if (frames > 0)
            device.addRule({ { "path", "/replay_pic.cgi" }, { "frames", std::to_string(frames) }, { "count", "1" } });
        const auto reply = get(base + query + "&txmode=binary", CURLAUTH_ANY, "admin", "admin", {}, 2);
        kavro::SpanStreamSource source(bytesOf(reply.body));
        std::vector<std::vector<uint8_t>> out;
        while (auto packet = kavro::readStreamPacket(kavro::streamKindBinary, &source))
            if (auto frame = kavro::splitPictureFrame(packet->payload()))
                out.emplace_back(frame->picture.begin(), frame->picture.end());
        return out;
    };
    // The id ties the pauses below to this replay; with another id they would hold a different
    // picture.
    const auto played = pictures("/replay_pic.cgi?cam=2&control=PLAY&local=1700000000&id=7", 5);
    ASSERT_EQ(played.size(), 5u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole pictures byte by byte.
    EXPECT_TRUE(played.front() != played.back()) << "the pattern moves while it plays";
    // Asking twice shows that a pause does not itself move the replay on.
    for (int ask = 0; ask < 2; ++ask)
    {
        const auto held = pictures("/replay_pic.cgi?cam=2&control=STOP&fields=1&id=7", 0);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(held.front() == played.back()) << "asked for the " << ask + 1 << ". time";
    }
}

TEST(Simulator, LoopsAClipEncodedAtStartWithFreshHeadersAndTimes)
{
    sim::SimulatorProcess::Options options;
    options.extraArgs = { "--clip-seconds", "1" };   // rounded up to one whole group: 2 s, 50 pictures at 25 fps
    sim::SimulatorProcess device(options);
    ASSERT_TRUE(device.ok());
    const std::string base = "http://" + device.hostPort();
    // Three pictures more than the clip holds, so the stream passes the loop point: pictures 50,
    // 51 and 52 must repeat 0, 1 and 2.
    constexpr int clipLength = 50, pictures = clipLength + 3;

    struct Picture
    {
        kavro::PictureHeader header {};
        int packetType = 0;
        std::vector<uint8_t> bytes;
    };
    // All 53 pictures must fit under the limit in collect(), or the transfer is cut short and the
    // counts checked below fail.
    auto stream = [&](int camera) {
        device.addRule({ { "path", "/display_pic.cgi" }, { "frames", std::to_string(pictures) }, { "count", "1" } });
        const auto reply = get(base + "/display_pic.cgi?cam=" + std::to_string(camera) + "&format=h264&txmode=binary");
        EXPECT_EQ(reply.status, 200);
        kavro::SpanStreamSource source(bytesOf(reply.body));
        std::vector<Picture> out;
        while (auto packet = kavro::readStreamPacket(kavro::streamKindBinary, &source))
        {
            auto frame = kavro::splitPictureFrame(packet->payload());
            if (! frame)
                break;
            // The bytes are copied because the frame only points into the packet, which is gone
            // after this round.
            out.push_back({ frame->header, packet->type, { frame->picture.begin(), frame->picture.end() } });
        }
        return out;
    };
    const auto two = stream(2), three = stream(3);
    ASSERT_EQ((int) two.size(), pictures);
    ASSERT_EQ((int) three.size(), pictures);

    for (int i = 0; i < pictures; ++i)
    {
        SCOPED_TRACE(i);
        // The clip's only key picture is its first, so pictures 0 and 50 are key pictures and the
        // others depend on those before them. Packet type and header format must both tell the two
        // sorts apart.
        const bool key = i % clipLength == 0;
        EXPECT_EQ(two[(size_t) i].packetType, key ? 10 : 11);
        EXPECT_EQ(two[(size_t) i].header.format, key ? 7u : 8u);
        EXPECT_EQ(two[(size_t) i].header.cameraNumber, 2);
        EXPECT_EQ(kavro::headerText(two[(size_t) i].header.title), "Car Park");
        EXPECT_EQ(three[(size_t) i].header.cameraNumber, 3);
        EXPECT_EQ(three[(size_t) i].bytes, two[(size_t) i].bytes) << "every camera loops the same clip";
        if (i > 0)
        {
            // The milliseconds must rise with every picture, also where a new second starts. The
            // time counts whole seconds, which about 25 pictures share, so it may stay equal but
            // never fall.
            EXPECT_GT(two[(size_t) i].header.milliseconds, two[(size_t) i - 1].header.milliseconds) << "times go on past the loop";
            EXPECT_GE(two[(size_t) i].header.time, two[(size_t) i - 1].header.time);
        }
        if (i >= clipLength)
        {
            EXPECT_EQ(two[(size_t) i].bytes, two[(size_t) (i - clipLength)].bytes);
        }
    }

    // One decoder takes the whole stream, across the loop, without an error.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // No empty packet is sent at the end to flush the decoder, so it must give out each picture
    // without delay; held-back pictures would leave the count below 53.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    int decoded = 0, errors = 0;
    std::vector<uint8_t> firstLuma, loopedLuma;
    for (const auto& p : two)
    {
        // The packet only borrows the vector's bytes. It has no buffer of its own, so
        // av_packet_free() does not release them.
        pkt->data = const_cast<uint8_t*>(p.bytes.data());
        pkt->size = (int) p.bytes.size();
        if (avcodec_send_packet(c, pkt) < 0)
            ++errors;
        // Taking every finished picture after each packet keeps the decoder ready to accept the
        // next one.
        while (avcodec_receive_frame(c, f) == 0)
        {
            // Keeps the luma of pictures 0 and 50, the same key picture before and after the loop.
            if (decoded == 0 || decoded == clipLength)
            {
                auto& luma = decoded == 0 ? firstLuma : loopedLuma;
                for (int y = 0; y < f->height; ++y)
                    luma.insert(luma.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
            }
            // FFmpeg can conceal damage and still deliver the picture, so a successful call alone
            // does not prove a clean decode.
            if (f->decode_error_flags != 0)
                ++errors;
            ++decoded;
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(decoded, pictures);
    // Two empty planes would compare equal, so this makes sure the next check compares real
    // pictures.
    EXPECT_FALSE(firstLuma.empty());
    EXPECT_EQ(loopedLuma, firstLuma);
}
