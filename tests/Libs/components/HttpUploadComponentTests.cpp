// The device file upload dialog under the X display, uploading to the simulator's upload path.
#include "HttpUploadComponent.h"
#include "NetworkSupport.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "WorkerEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace
{
// Becomes JUCE's current logger while it lives, so a test can search what was logged. JUCE keeps a
// plain pointer and does not own it, so the destructor has to clear it; otherwise later log calls
// would reach a dead object.
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        // A message is delivered on the thread that logs it, which may be an upload's thread while
        // the test is reading, so both sides take the lock.
        std::lock_guard<std::mutex> held(lock);
        lines.add(m);
    }
    bool contains(const juce::String& text) const
    {
        std::lock_guard<std::mutex> held(lock);
        for (const auto& l : lines)
            if (l.contains(text))
                return true;
        return false;
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

// Builds the site record a dialog is opened with. The two passwords are separate arguments so a
// test can leave either empty. The returned var keeps the new object alive by reference count, and
// copies share it, so a property changed later shows through all of them.
juce::var site(const juce::String& url, const char* menu, const char* video)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("name", "Depot");
    o->setProperty("url", url);
    o->setProperty("user", "admin");
    o->setProperty("pass_menu", menu);
    o->setProperty("pass_video", video);
    o->setProperty("connection_https", 0);
    return juce::var(o);
}

// Runs the message loop in slices of about 10 ms, because a posted click takes effect only once
// messages are dispatched. The condition is tested before the deadline, so one that already holds
// returns true without dispatching anything, and one met in the last slice still counts.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

// Byte i is (i * 131 + 7) mod 256: 7, 138, 13 and so on. As 131 is odd, each full run of 256 bytes
// holds every value once, zero, CR and LF included, so text handling or a shift along the way
// shows up in a comparison.
std::string fileBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char) ((i * 131 + 7) % 256);
    return s;
}

// The recorded body comes as hex text. The string is built with an explicit size because the body
// can hold zero bytes, which would cut it short if it were read as a C string.
std::string bodyOf(const juce::var& recorded)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString(recorded["body_hex"].toString());
    return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

class UploadDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, with framework
        // still null.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        setenv("HOME", home.path().c_str(), 1);
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(device.ok());
        device.control("/sim/user?realm=Menu%20Configuration&user=admin&pass=menupass");
    }
    // JUCE is shut down here, before the members go: the logger, the device and the folder are
    // destroyed after TearDown and so outlast it.
    void TearDown() override { framework.reset(); }

    juce::File writeFile(const char* name, const std::string& content)
    {
        const auto path = home / name;
        // The temporary stream closes at the end of its statement, so the content is written out
        // before the file is handed on. Writing the same name again replaces the content.
        std::ofstream(path, std::ios::binary) << content;
        return juce::File(juce::String(path.string()));
    }

    testsupport::TempDir home { "upload-dialog" };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    sim::SimulatorProcess device;
    LogLines log;
};
}

TEST_F(UploadDialog, OpensWithTheSitesDetailsAndItsControlsInPlace)
{
    HttpUploadComponent dialog(site("10.0.0.7:80", "m", "v"));
    EXPECT_EQ(dialog.getWidth(), 380);
    EXPECT_EQ(dialog.getHeight(), 270);
    EXPECT_EQ(dialog.getStatusText(), juce::String("Browse for file to upload"));
    EXPECT_FALSE(dialog.isUploadEnabled());
    EXPECT_EQ(dialog.getLocationEditor().getText(), juce::String("/mdd0/upgrade/"));
    EXPECT_EQ(dialog.getBrowseButton().getBounds(), juce::Rectangle<int>(294, 153, 70, 22));
    EXPECT_EQ(dialog.getFileNameEditor().getWidth(), 271);
    EXPECT_EQ(dialog.getUploadButton().getBounds(), juce::Rectangle<int>(10, 220, 360, 20));
}

TEST_F(UploadDialog, PickingAFileEnablesUploadAndCancellingKeepsIt)
{
    HttpUploadComponent dialog(site("h", "m", "v"));
    dialog.chooserCancelled();
    EXPECT_FALSE(dialog.isUploadEnabled());
    const auto file = writeFile("firmware.bin", "abc");
    dialog.fileChosen(file);
    EXPECT_EQ(dialog.getFileNameEditor().getText(), juce::String("firmware.bin"));
    EXPECT_TRUE(dialog.isUploadEnabled());
    dialog.chooserCancelled();
    EXPECT_TRUE(dialog.isUploadEnabled());
    EXPECT_EQ(dialog.getFileNameEditor().getText(), juce::String("firmware.bin"));

    // An empty destination: nothing happens.
    dialog.getLocationEditor().setText({}, false);
    // triggerClick only posts the click, so the loop has to run before the checks below mean
    // anything. The void last request shows that no upload was begun.
    dialog.getUploadButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(dialog.isUploadEnabled());
    EXPECT_EQ(dialog.getStatusText(), juce::String("Browse for file to upload"));
    EXPECT_TRUE(dialog.getLastRequest().isVoid());
}

TEST_F(UploadDialog, AnUploadArrivesWholeAndSaysSo)
{
    const auto content = fileBytes(70000);
    const auto file = writeFile("fw.bin", content);
    HttpUploadComponent dialog(site(juce::String(device.hostPort()), "menupass", "video"));
    dialog.fileChosen(file);
    dialog.getUploadButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return dialog.getStatusText() == "Uploaded Ok"; })) << dialog.getStatusText();
    EXPECT_TRUE(dialog.isUploadEnabled());
    EXPECT_DOUBLE_EQ(dialog.getProgress(), 1.0);

    const auto request = dialog.getLastRequest();
    EXPECT_EQ(request["type"].toString(), juce::String("UploadDetails"));
    EXPECT_EQ(request["origin"].toString(), juce::String("HttpUploadComponent"));
    EXPECT_EQ(request["txtlocation"].toString(), juce::String("/mdd0/upgrade/"));
    EXPECT_EQ(request["filename"].toString(), juce::String("fw.bin"));
    EXPECT_EQ(request["pass"].toString(), juce::String("menupass"));

    // The device got the file byte for byte, under the chosen folder.
    std::string body;
    // Requests without an Authorization header are passed over, and the last one that has it wins.
    // An empty body afterwards therefore means that no authorised request with content arrived.
    for (const auto& r : device.requestsTo("/uploadfile.cgi"))
        if (r["headers"].hasProperty("Authorization"))
            body = bodyOf(r);
    ASSERT_FALSE(body.empty());
    EXPECT_NE(body.find("name=\"destination\"\r\n\r\n/mdd0/upgrade/fw.bin\r\n"), std::string::npos);
    const auto start = body.find("Content-Type: application/octet-stream\r\n\r\n");
    ASSERT_NE(start, std::string::npos);
    const auto data = start + std::string("Content-Type: application/octet-stream\r\n\r\n").size();
    ASSERT_GE(body.size(), data + content.size());
    EXPECT_TRUE(body.compare(data, content.size(), content) == 0);
    // The file must be followed directly by the line break and dashes that open the next multipart
    // boundary; a byte too many would move them.
    EXPECT_EQ(body.substr(data + content.size(), 4), std::string("\r\n--"));
}

TEST_F(UploadDialog, ASiteReachedOverHttpsGetsItsUploadOverHttps)
{
    sim::SimulatorProcess tlsDevice({ .https = true, .auth = "basic", .user = "admin", .password = "menupass" });
    ASSERT_TRUE(tlsDevice.ok());
    network::setTrustedCaFile(juce::String(tlsDevice.caFile()));
    const auto file = writeFile("fw.bin", fileBytes(4000));
    auto record = site(juce::String(tlsDevice.tlsHostPort()), "menupass", "");
    record.getDynamicObject()->setProperty("connection_https", 1);
    HttpUploadComponent dialog(record);
    dialog.fileChosen(file);
    dialog.getUploadButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return dialog.getStatusText() == "Uploaded Ok"; })) << dialog.getStatusText();
    network::setTrustedCaFile({});
    const auto posts = tlsDevice.requestsTo("/uploadfile.cgi");
    // Without this check an empty list would let the loop pass with nothing tested.
    ASSERT_FALSE(posts.isEmpty());
    for (const auto& r : posts)
        EXPECT_TRUE((bool) r["tls"]);
}

TEST_F(UploadDialog, FailuresAreShownAndUploadCanBeTriedAgain)
{
    const auto file = writeFile("fw.bin", fileBytes(3000));
    struct Case
    {
        const char* what;
        const char* menu;
        const char* video;
        const char* status;
    } cases[] = {
        // An empty menu password sends the video one, which the device refuses here.
        { "wrong password", "", "video", "Connect Auth failed" },
        { "no password at all", "", "", "Connect Auth failed" },
    };
    for (const auto& c : cases)
    {
        HttpUploadComponent dialog(site(juce::String(device.hostPort()), c.menu, c.video));
        dialog.fileChosen(file);
        dialog.getUploadButton().triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return dialog.getStatusText() == c.status; })) << c.what << ": " << dialog.getStatusText();
        EXPECT_TRUE(dialog.isUploadEnabled()) << c.what;
        // With the menu password empty the request carries the video one, even when that is empty
        // too: "video" in the first case, "" in the second.
        EXPECT_EQ(dialog.getLastRequest()["pass"].toString(), juce::String(c.video)) << c.what;
    }

    // Every answer the device may give ends the wait with its reason, and Upload can be pressed again.
    struct Answer
    {
        const char* status;
        const char* shown;
    } answers[] = {
        { "503", "Service unavailable Permission denied" },
        { "500", "Upload failed: the device answered HTTP 500" },
        { "302", "Upload failed: the device answered HTTP 302" },
    };
    for (const auto& a : answers)
    {
        device.addRule({ { "path", "/uploadfile.cgi" }, { "status", a.status }, { "count", "1" } });
        HttpUploadComponent refused(site(juce::String(device.hostPort()), "menupass", ""));
        refused.fileChosen(file);
        refused.getUploadButton().triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return refused.getStatusText() == a.shown; })) << a.status << ": " << refused.getStatusText();
        EXPECT_TRUE(refused.isUploadEnabled()) << a.status;
    }
    EXPECT_TRUE(log.contains("HttpUploadComponent: upload of fw.bin"));
}

// Once every byte has gone out the device has the file as it was: a change made while the device
// is still answering does not turn its 200 into a refusal.
TEST_F(UploadDialog, AFileChangedAfterItWasSentIsReportedAsTheDeviceAnswered)
{
    const auto content = fileBytes(20000);
    const auto file = writeFile("fw.bin", content);
    device.addRule({ { "path", "/uploadfile.cgi" }, { "delay", "1500" } });
    HttpUploadComponent dialog(site(juce::String(device.hostPort()), "menupass", ""));
    dialog.fileChosen(file);
    dialog.getUploadButton().triggerClick();
    // The device holds the whole authorised body and has not answered yet.
    auto received = [&] {
        for (const auto& r : device.requestsTo("/uploadfile.cgi"))
            if (r["headers"].hasProperty("Authorization"))
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(received)) << dialog.getStatusText();
    // The upload posts its wait before the body's last bytes go out, so the dialog shows it at
    // the next dispatch, well inside the time the device holds its answer.
    EXPECT_TRUE(pumpUntil([&] { return dialog.getStatusText() == "Please Wait..."; }, 1000ms)) << dialog.getStatusText();
    // Appending leaves the sent bytes in place and makes the file longer. The stream closes with
    // the statement, so the change is made before the wait below goes on.
    std::ofstream(home / "fw.bin", std::ios::binary | std::ios::app) << "<appended after the send>";
    // Waits for the button and not for the expected text, so a refusal would end the wait too and
    // the next line would show its wording.
    ASSERT_TRUE(pumpUntil([&] { return dialog.isUploadEnabled(); })) << dialog.getStatusText();
    EXPECT_EQ(dialog.getStatusText(), juce::String("Uploaded Ok"));
    std::string body;
    for (const auto& r : device.requestsTo("/uploadfile.cgi"))
        if (r["headers"].hasProperty("Authorization"))
            body = bodyOf(r);
    EXPECT_NE(body.find(content), std::string::npos) << "the device got the file as it was";
    EXPECT_EQ(body.find("<appended after the send>"), std::string::npos);
}

// The upload's thread is held in its last report until the dialog has gone, so a close that
// waited for the transfer to end would sit out the whole hold, however quickly the transfer
// notices its stop.
TEST_F(UploadDialog, ClosingTheDialogStopsARunningUpload)
{
    // Blocks whichever thread reports a status once it is armed; reports before that pass straight
    // through. reached tells the test that the hold has begun, and the 20 second limit lets the
    // thread go on even if nobody releases it.
    struct HeldEnd : HttpUploadObject::Listener
    {
        void uploadStatusChanged(const juce::var&) override
        {
            if (! armed)
                return;
            reached = true;
            release.wait_for(std::chrono::seconds(20));
        }
        std::atomic<bool> armed { false }, reached { false };
        std::shared_future<void> release;
    };
    // Outlives the upload, which may still report while it ends in the background.
    static HeldEnd held;
    std::promise<void> gone;
    // The shared state lives as long as held refers to it, even after gone has left the stack. If
    // an assertion ends the test early, destroying the promise makes the future ready, which ends
    // the hold too.
    held.release = gone.get_future().share();

    const auto file = writeFile("fw.bin", fileBytes(5000));
    device.addRule({ { "path", "/uploadfile.cgi" }, { "silence", "0" } });
    auto dialog = std::make_unique<HttpUploadComponent>(site(juce::String(device.hostPort()), "menupass", ""));
    dialog->fileChosen(file);
    dialog->getUploadButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! device.requestsTo("/uploadfile.cgi").isEmpty(); }));
    ASSERT_NE(dialog->getUpload(), nullptr);
    dialog->getUpload()->addListener(&held);
    // Armed last: release is already set, and the atomic store makes it visible to the upload's
    // thread before that thread can wait on it.
    held.armed = true;
    // The dialog goes at once; the transfer stops on its own thread.
    const auto before = std::chrono::steady_clock::now();
    dialog.reset();
    const auto closing = std::chrono::steady_clock::now() - before;
    EXPECT_TRUE(testsupport::waitFor([&] { return held.reached.load(); }, std::chrono::seconds(20))) << "the upload ends after the dialog";
    gone.set_value();
    // A close that sat out the hold would take about 20 seconds, twice this limit. The time was
    // taken before gone was set, so the release cannot shorten it.
    EXPECT_LT(closing, std::chrono::seconds(10)) << "the close waited for the upload";
    EXPECT_TRUE(log.contains("HttpUploadComponent: upload of fw.bin to " + juce::String(device.hostPort()) + " cancelled"));
    // The released thread still has to finish, and must do so before TearDown and the fixture's
    // members take JUCE, the device and the log away.
    EXPECT_TRUE(workerend::waitUntilAllEnded(10000));
}
