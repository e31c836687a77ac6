#include "TestSupport.h"
#include "VcrAppFixtures.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Exported media made in the test: the autorun file, the recording in DLOAD and the
// program in Player (a hard link to the built program, so it finds its own medium).
struct ExportedMedia
{
    testsupport::TempDir dir { "vcrprogram" };
    fs::path root = dir.path() / "media";
    fs::path program = root / "Player" / "VCR";

    ExportedMedia()
    {
        fs::create_directories(root / "Player");
        std::ofstream(root / "AUTORUN.INF") << "[autorun]\r\n";
        vcrappfixtures::writeRecording(root / "DLOAD" / "cam1", { { 0, replayfixtures::utc(2020, 5, 1, 9, 0, 0), 60, 10 } },
                                       320, 240);
        std::error_code ec;
        fs::create_hard_link(VCR_BINARY, program, ec);
        if (ec)
            fs::copy_file(VCR_BINARY, program);
    }
    std::vector<std::string> env() const
    {
        const auto home = dir.path() / "home";
        return { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string() };
    }
};
}

TEST(VcrProgram, StartsFromExportedMediaShowsThePictureAndQuitsOnSigterm)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    ExportedMedia media;
    testsupport::ChildProcess vcr({ media.program.string() }, media.dir.path() / "vcr.log", media.env());
    const auto shot = media.dir.path() / "vcr.png";
    testsupport::PictureStats stats;
    // The recording plays at once: the window shows its picture, not only the idle one.
    const bool shown = testsupport::waitFor(
        [&] {
            return testsupport::saveWindowScreenshot("VCR", shot) && testsupport::pictureStats(shot, stats)
                   && stats.distinctColours > 200;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(shown) << "colours " << stats.distinctColours << " luma " << stats.meanLuma << "\n"
                       << testsupport::readFile(media.dir.path() / "vcr.log").substr(0, 4000);
    EXPECT_GE(stats.width, 900);
    // The last screenshot stays in the build's test folder for a look when this fails.
    if (const char* tmp = std::getenv("BT_TEST_TMP"); tmp != nullptr && fs::exists(shot))
    {
        std::error_code ec;
        fs::copy_file(shot, fs::path(tmp) / "vcr-program-window.png", fs::copy_options::overwrite_existing, ec);
    }
    EXPECT_TRUE(vcr.signal(SIGTERM));
    EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0);
    // Exported media leave the settings alone.
    EXPECT_FALSE(fs::exists(media.dir.path() / "home" / ".config" / "Software" / "Quillon" / "VCR" / "VcrControl.settings"));
}

TEST(VcrProgram, ABadArgumentStopsTheStartAndAGoodRunSavesItsSettings)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    testsupport::TempDir dir("vcrargs");
    const std::vector<std::string> env = { "HOME=" + dir.path().string(),
                                           "XDG_CONFIG_HOME=" + (dir.path() / ".config").string() };
    {
        // The reason is told in a box (nobody may read the output of a player started from a
        // medium); the program ends with 1 once the box is closed.
        const auto log = dir.path() / "bad.log";
        testsupport::ChildProcess vcr({ VCR_BINARY, "Aspect=x" }, log, env);
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                return testsupport::readFile(log).find("VCR: ") != std::string::npos
                       && testsupport::windowBounds("VCR", x, y, width, height);
            },
            std::chrono::seconds(20)))
            << testsupport::readFile(log).substr(0, 4000);
        EXPECT_TRUE(vcr.running());
        EXPECT_LT(width, 900) << "the main window is gone, the box is shown";
        const auto shot = dir.path() / "box.png";
        testsupport::PictureStats stats;
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return testsupport::saveWindowScreenshot("VCR", shot) && testsupport::pictureStats(shot, stats) && stats.distinctColours > 2; },
            std::chrono::seconds(20)));
        if (const char* tmp = std::getenv("BT_TEST_TMP"); tmp != nullptr)
        {
            std::error_code ec;
            fs::copy_file(shot, fs::path(tmp) / "vcr-start-error-box.png", fs::copy_options::overwrite_existing, ec);
        }
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                testsupport::pressCloseButton("VCR");
                return !vcr.running();
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(vcr.wait(std::chrono::seconds(5)), 1);
    }
    const auto settings = dir.path() / ".config" / "Software" / "Quillon" / "VCR" / "VcrControl.settings";
    EXPECT_FALSE(fs::exists(settings));
    {
        testsupport::ChildProcess vcr({ VCR_BINARY, "Embedded=1", "DateFormat=1" }, dir.path() / "good.log", env);
        ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(dir.path() / "good.log").find("ParamStr(2)") != std::string::npos; },
                                         std::chrono::seconds(20)));
        EXPECT_TRUE(vcr.signal(SIGINT));
        EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0);
    }
    const auto text = testsupport::readFile(settings);
    EXPECT_NE(text.find("name=\"Embedded\" val=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"DateFormat\" val=\"1\""), std::string::npos) << text;
}

TEST(VcrProgram, HelpIsAnsweredInTheTerminalWithoutStartingThePlayer)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    testsupport::TempDir dir("vcrhelp");
    const std::vector<std::string> env = { "HOME=" + dir.path().string(),
                                           "XDG_CONFIG_HOME=" + (dir.path() / ".config").string() };
    for (const char* asked : { "--help", "-h" })
    {
        const auto log = dir.path() / (std::string(asked) + ".log");
        testsupport::ChildProcess vcr({ VCR_BINARY, asked }, log, env);
        EXPECT_EQ(vcr.wait(std::chrono::seconds(30)), 0) << asked << ": " << testsupport::readFile(log).substr(0, 4000);
        const auto text = testsupport::readFile(log);
        EXPECT_NE(text.find("Usage: VCR"), std::string::npos) << asked << ": " << text.substr(0, 4000);
        EXPECT_NE(text.find("DateFormat"), std::string::npos) << asked;
        EXPECT_EQ(text.find("ParamStr"), std::string::npos) << asked << ": the player did not start";
    }
    EXPECT_FALSE(fs::exists(dir.path() / ".config" / "Software" / "Quillon" / "VCR" / "VcrControl.settings")) << "nothing saved";
}

// File → Open takes a typed path (without its ".par" too), as its several-files list cannot: a
// name that does not exist is refused in words and leaves the dialog open, and the recording
// typed opens and plays. Chosen and typed with the X server's keyboard.
TEST(VcrProgram, OpenTakesATypedPathAndRefusesAMissingName)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    testsupport::TempDir dir("vcropen");
    const auto recording = vcrappfixtures::writeRecording(dir.path() / "recordings" / "cam1",
                                                          { { 0, replayfixtures::utc(2020, 5, 1, 9, 0, 0), 20, 10 } }, 320, 240);
    const auto logFile = dir.path() / "vcr.log";
    const auto log = [&] { return testsupport::readFile(logFile); };
    testsupport::ChildProcess vcr({ VCR_BINARY }, logFile,
                                  { "HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir.path() / ".config").string() });
    // The form places itself once it shows, and then draws its display.
    ASSERT_TRUE(testsupport::waitFor([&] { return log().find("DX: Update") != std::string::npos; }, std::chrono::seconds(30))) << log();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(testsupport::windowBounds("VCR", x, y, w, h));
    const auto window = testsupport::focusWindow("VCR");
    const auto gap = [] {
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    // "File" is the first name of the menu bar along the window's top; "Open..." its first item.
    xinput::moveTo(x + 16, y + 10);
    gap();
    xinput::button(1, true);
    gap();
    xinput::button(1, false);
    ASSERT_TRUE(testsupport::waitFor([&] {
        xinput::wake(window);
        return testsupport::popupWindowsShown() > 0;
    }, std::chrono::seconds(20))) << "the File menu did not open";
    xinput::key("Down");
    gap();
    xinput::key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] {
        xinput::wake(window);
        return testsupport::windowBounds("Open", x, y, w, h);
    }, std::chrono::seconds(20))) << "no Open dialog\n" << log();
    const auto dialog = testsupport::focusWindow("Open");
    const auto typed = [&](const std::string& text) {
        xinput::type(text);
        gap();
        xinput::key("Return");
        xinput::sync();
    };

    typed("missing");
    EXPECT_TRUE(testsupport::waitFor([&] {
        xinput::wake(dialog);
        return log().find("Open: \"missing\" does not exist.") != std::string::npos;
    }, std::chrono::seconds(20))) << "no refusal in the log\n" << log();
    EXPECT_TRUE(testsupport::windowBounds("Open", x, y, w, h)) << "the dialog closed on a name that does not exist";
    EXPECT_EQ(log().find("TReplay: Parfile loaded"), std::string::npos);

    // The refused name is still selected: the path replaces it.
    typed((recording.parent_path() / recording.stem()).string());
    EXPECT_TRUE(testsupport::waitFor([&] { return log().find("TReplay: Play") != std::string::npos; }, std::chrono::seconds(20)))
        << "the recording typed did not play\n" << log();
    EXPECT_NE(log().find("TReplay: Parfile loaded"), std::string::npos);
    EXPECT_TRUE(testsupport::waitFor([&] { return ! testsupport::windowBounds("Open", x, y, w, h); }, std::chrono::seconds(20)));
    EXPECT_TRUE(vcr.signal(SIGTERM));
    EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0);
    xinput::forget();
}
