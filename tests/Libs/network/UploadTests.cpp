/*
 * Runs HttpUploadObject against a simulated device process and checks both ends of the transfer:
 * the messages its listener receives and the request the device recorded. A test writes a file
 * into a temporary directory, describes it in a request object, and lets upload() start the object
 * and wait for its thread. Collector stores the messages behind a mutex, and the tests read copies
 * of them afterwards. The cases cover the exact form body, authentication, refusals by the device,
 * a file that changes during sending, unreadable files and cancellation by destruction. Network
 * timings are process-wide defaults, so they must be set before the object is created.
 */
#include "HttpUploadObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;

namespace
{
// Shortened timings are installed before each test and the normal ones restored after it, because
// setDefaults changes state that outlives the fixture. A test may install its own timings in
// between; TearDown still puts the defaults back.
class Uploads : public ::testing::Test
{
protected:
    void SetUp() override { NetworkTimings::setDefaults(shortTimings()); }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    LogCapture log;
    testsupport::TempDir dir { "up" };
};

// Messages are added on whichever thread makes the callback while the test thread may be reading
// them, so access goes through the mutex. A Collector must outlive the upload object that holds
// its address.
struct Collector : HttpUploadObject::Listener
{
    void uploadStatusChanged(const juce::var& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.add(m);
    }
    // Returns a copy taken under the lock, so a caller can loop over it or index it without
    // holding the mutex.
    juce::Array<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return messages;
    }
    // Leaves the locking to all(). Taking the mutex here as well would deadlock, since std::mutex
    // is not recursive.
    juce::StringArray actions()
    {
        juce::StringArray out;
        for (const auto& m : all())
            out.add(m["action"].toString());
        return out;
    }
    std::mutex lock;
    juce::Array<juce::var> messages;
};

// Multiplying by 7 steps through all 256 byte values before the pattern repeats: 0, 7, 14 and so
// on, with byte 37 wrapping to 259 - 256 = 3. Zeros, CR and LF therefore occur in any content of
// 256 bytes or more, and a lost or shifted block shows up in a comparison.
std::string fileOf(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7 % 256);
    return bytes;
}

// The returned var holds a reference to the new DynamicObject and frees it with the last copy, so
// nothing here deletes it. The location is given with backslashes, while the form sent to the
// device carries forward slashes.
juce::var uploadRequest(const sim::SimulatorProcess& device, const std::filesystem::path& file, const char* password = "admin")
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "UploadDetails");
    o->setProperty("origin", "HttpUploadComponent");
    o->setProperty("url", juce::String(device.hostPort()));
    o->setProperty("user", "admin");
    o->setProperty("pass", password);
    o->setProperty("txtlocation", "\\mdd0\\upgrade");
    o->setProperty("file", juce::String(file.string()));
    o->setProperty("filename", "fw.bin");
    return juce::var(o);
}

// Rebuilds the raw body from its hexadecimal record. The size is passed explicitly because the
// body contains zero bytes, at which a plain C string would end.
std::string bytesOf(const juce::var& recorded)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString(recorded["body_hex"].toString());
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

// Makes the upload synchronous: construction starts it, and the wait ends when the thread does or
// after 20 seconds. The object is destroyed before this returns, so the caller reads a finished
// list of messages.
void upload(const juce::var& request, Collector& out)
{
    HttpUploadObject object(request, &out);
    object.waitForThreadToExit(20000);
}
}

TEST_F(Uploads, FileGoesOutAsTheDevicesMultipartFormInBlocks)
{
    sim::SimulatorProcess device({ .auth = "none" });
    ASSERT_TRUE(device.ok());
    const auto content = fileOf(5000);
    std::ofstream(dir / "fw.bin", std::ios::binary) << content;
    Collector out;
    upload(uploadRequest(device, dir / "fw.bin"), out);

    // Blocks hold 1400 bytes, so 5000 bytes go out as 1400, 1400, 1400 and 800. That gives four
    // status messages, then one wait once everything is sent, then the closing message.
    EXPECT_EQ(out.actions(), juce::StringArray({ "status", "status", "status", "status", "wait", "finished" }));
    const auto messages = out.all();
    // Progress is the share of file bytes sent so far, without the form text around them: 1400 /
    // 5000 = 0.28 after the first block.
    EXPECT_DOUBLE_EQ((double) messages[0]["progress"], 1400.0 / 5000.0);
    EXPECT_DOUBLE_EQ((double) messages[2]["progress"], 4200.0 / 5000.0);
    EXPECT_DOUBLE_EQ((double) messages[3]["progress"], 1.0);
    EXPECT_EQ(messages[5]["type"].toString(), juce::String("UploadStatusChange"));
    EXPECT_EQ(messages[5]["origin"].toString(), juce::String("HttpUploadObject"));
    EXPECT_EQ(messages[5]["reply"].toString(), juce::String());

    const auto posts = device.requestsTo("/uploadfile.cgi?");
    ASSERT_EQ(posts.size(), 1);
    const auto& headers = posts[0]["headers"];
    EXPECT_FALSE(headers.hasProperty("Accept"));
    EXPECT_EQ(headers["Host"].toString(), juce::String("127.0.0.1"));
    EXPECT_EQ(headers["User-Agent"].toString(), juce::String("BrackmooreTarnwell"));
    EXPECT_EQ(headers["Connection"].toString(), juce::String("keep-alive"));
    const auto type = headers["Content-Type"].toString();
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=----------------------")) << type;
    const auto boundary = type.fromFirstOccurrenceOf("boundary=", false, false).toStdString();
    // The prefix check above pins only the leading dashes; this pins the whole length, 40
    // characters.
    EXPECT_EQ(boundary.size(), 22u + 18u);

    // In the body each boundary line has two more dashes than the header value, and the last one
    // also ends in two.
    const std::string b = "--" + boundary + "\r\n";
    // The whole body is compared byte for byte, so the order of the parts matters as well as their
    // text. The destination is the request's location with its slashes turned and the file name
    // appended, and size is the file's length in decimal.
    const std::string expected = b + "Content-Disposition: form-data; name=\"func\"\r\n\r\nupload\r\n" + b
                                 + "Content-Disposition: form-data; name=\"name\"\r\n\r\nfw.bin\r\n" + b
                                 + "Content-Disposition: form-data; name=\"destination\"\r\n\r\n/mdd0/upgrade/fw.bin\r\n" + b
                                 + "Content-Disposition: form-data; name=\"size\"\r\n\r\n5000\r\n" + b
                                 + "Content-Disposition: form-data; name=\"upload_file\"; filename=\"fw.bin\"\r\n"
                                   "Content-Type: application/octet-stream\r\n\r\n"
                                 + content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(bytesOf(posts[0]), expected);
    // The announced length covers the complete form, not just the 5000 file bytes.
    EXPECT_EQ(headers["Content-Length"].toString(), juce::String((int) expected.size()));
}

TEST_F(Uploads, DigestRoundSendsTheBodyAgainAndAnEmptyFileOnlyWaits)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Opening the stream creates the file, and nothing is written, so its length is zero.
    std::ofstream(dir / "empty.bin", std::ios::binary).flush();
    Collector out;
    upload(uploadRequest(device, dir / "empty.bin"), out);
    // Status messages report file bytes sent; with none to send, wait is the first message.
    EXPECT_FALSE(out.actions().contains("status"));
    EXPECT_EQ(out.actions().strings.getLast(), juce::String("finished"));
    EXPECT_EQ(out.actions()[0], juce::String("wait"));

    std::ofstream(dir / "fw.bin", std::ios::binary) << fileOf(3000);
    Collector second;
    upload(uploadRequest(device, dir / "fw.bin"), second);
    EXPECT_EQ(second.actions().strings.getLast(), juce::String("finished")) << "the device checked the resent form's size";
}

TEST_F(Uploads, EveryFailureEndsInOneErrorWithItsReason)
{
    // An empty rule leaves the device behaving normally, so that case fails through its password
    // alone.
    struct Case
    {
        std::map<std::string, std::string> rule;
        const char* password;
        const char* reply;
    };
    // 403 and 404 share one reply and 503 has its own, while 302 and 500 get the general text with
    // the status number in it.
    const Case cases[] = {
        { {}, "wrong", "Connect Auth failed" },
        { { { "path", "/uploadfile.cgi" }, { "status", "403" } }, "admin", "Connection refused" },
        { { { "path", "/uploadfile.cgi" }, { "status", "404" } }, "admin", "Connection refused" },
        { { { "path", "/uploadfile.cgi" }, { "status", "503" } }, "admin", "Service unavailable Permission denied" },
        { { { "path", "/uploadfile.cgi" }, { "status", "302" } }, "admin", "Upload failed: the device answered HTTP 302" },
        { { { "path", "/uploadfile.cgi" }, { "status", "500" } }, "admin", "Upload failed: the device answered HTTP 500" },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    std::ofstream(dir / "fw.bin", std::ios::binary) << fileOf(100);
    for (const auto& c : cases)
    {
        device.reset();
        if (! c.rule.empty())
            device.addRule(c.rule);
        Collector out;
        upload(uploadRequest(device, dir / "fw.bin", c.password), out);
        const auto messages = out.all();
        // Both kinds of closing message are counted together. A total of one, with the last
        // message an error, proves that no finished was sent earlier.
        int closing = 0;
        for (const auto& m : messages)
            if (m["action"].toString() == "error" || m["action"].toString() == "finished")
                ++closing;
        ASSERT_EQ(closing, 1) << c.reply;
        EXPECT_EQ(messages.getLast()["action"].toString(), juce::String("error"));
        EXPECT_EQ(messages.getLast()["reply"].toString(), juce::String(c.reply));
    }
}

// A file written to while it is read would reach the device half old, half new: the upload stops
// before the closing boundary, so the device never takes it, and says why.
TEST_F(Uploads, AFileThatChangesWhileItIsSentIsStoppedBeforeTheDeviceTakesIt)
{
    // Alters the file from inside the first status callback, when 1400 of the 5000 bytes have gone
    // out. Appending grows the file to 5004 bytes; overwriting seven bytes at 2000 leaves the size
    // at 5000, so a comparison of sizes alone would miss it. The written flag limits this to one
    // change per upload.
    struct Writer : Collector
    {
        void uploadStatusChanged(const juce::var& m) override
        {
            Collector::uploadStatusChanged(m);
            if (m["action"].toString() == "status" && ! written)
            {
                written = true;
                if (append)
                    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
                else
                {
                    // Opening for both reading and writing keeps the existing content. With out
                    // alone the file would be truncated, and the case would no longer keep its
                    // size.
                    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
                    f.seekp(2000);
                    f << "changed";
                }
            }
        }
        std::filesystem::path path;
        bool append = true;
        bool written = false;
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const bool append : { true, false })
    {
        device.reset();
        // Reopening without append truncates, so the second round starts again from 5000 unchanged
        // bytes.
        std::ofstream(dir / "fw.bin", std::ios::binary) << fileOf(5000);
        Writer out;
        out.path = dir / "fw.bin";
        out.append = append;
        upload(uploadRequest(device, dir / "fw.bin"), out);
        const auto actions = out.actions();
        // A wait message would mean the whole form had been sent, closing boundary included.
        EXPECT_FALSE(actions.contains("wait")) << append;
        EXPECT_FALSE(actions.contains("finished")) << append;
        ASSERT_FALSE(out.all().isEmpty());
        EXPECT_EQ(out.all().getLast()["action"].toString(), juce::String("error"));
        EXPECT_EQ(out.all().getLast()["reply"].toString(), juce::String(HttpUploadObject::fileChangedText)) << append;
        EXPECT_TRUE(log.contains("fw.bin changed while it was sent")) << log.dump();
    }
}

TEST_F(Uploads, MissingFileAndMissingDeviceAndDestruction)
{
    Collector missing;
    auto* o = new juce::DynamicObject();
    // Holds a reference so the object survives every upload below, while the raw pointer is still
    // used to change its properties between them.
    const juce::var held(o);
    o->setProperty("url", "127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
    o->setProperty("file", juce::String((dir / "nothing.bin").string()));
    o->setProperty("filename", "x");
    upload(held, missing);
    // A file that cannot be opened ends the upload with a single message, before any status or
    // wait.
    ASSERT_EQ(missing.all().size(), 1);
    EXPECT_EQ(missing.all()[0]["reply"].toString(), juce::String("Curl Initialization Failed"));

    // A named pipe chosen as the file is refused as at once (it held the upload until another
    // program opened it).
    {
        testsupport::HeldPipes pipes;
        ASSERT_TRUE(pipes.make(dir / "pipe.bin"));
        o->setProperty("file", juce::String((dir / "pipe.bin").string()));
        Collector piped;
        const auto start = std::chrono::steady_clock::now();
        upload(held, piped);
        // Ten seconds lies below the 20 that upload() waits, so an upload stuck on the pipe would
        // exceed the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ASSERT_EQ(piped.all().size(), 1);
        EXPECT_EQ(piped.all()[0]["reply"].toString(), juce::String("Curl Initialization Failed"));
    }

    // The file is readable now, so the attempt gets as far as the port where nothing listens.
    std::ofstream(dir / "fw.bin", std::ios::binary) << fileOf(10);
    o->setProperty("file", juce::String((dir / "fw.bin").string()));
    Collector refused;
    upload(held, refused);
    ASSERT_FALSE(refused.all().isEmpty());
    EXPECT_EQ(refused.all().getLast()["action"].toString(), juce::String("error"));
    EXPECT_TRUE(refused.all().getLast()["reply"].toString().isNotEmpty());

    // A device that never answers: deleting the object cancels the upload.
    NetworkTimings slow = shortTimings();
    // With the short timings a silent device could end the upload by timeout. Waits of 20 seconds
    // leave destruction as the only thing that can end it within the two seconds allowed below.
    slow.requestFirstDataMs = slow.stallMs = 20000;
    NetworkTimings::setDefaults(slow);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/uploadfile.cgi" }, { "silence", "0" } });
    Collector cancelled;
    auto object = std::make_unique<HttpUploadObject>(uploadRequest(device, dir / "fw.bin"), &cancelled);
    // Waits for the request to reach the device, so that destruction meets a transfer already
    // under way.
    ASSERT_TRUE(eventually([&] { return ! device.requestsTo("/uploadfile.cgi").isEmpty(); })) << log.dump();
    const auto start = std::chrono::steady_clock::now();
    object.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Destruction still delivers a closing error, so the listener has to be alive until reset()
    // returns. Declaring it before the object keeps that order when an assertion leaves the test
    // early too.
    ASSERT_FALSE(cancelled.all().isEmpty());
    EXPECT_EQ(cancelled.all().getLast()["action"].toString(), juce::String("error"));
}
