#include "TestSupport.h"
#include "VcrAppFixtures.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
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

// File → Open in the program's window with the X server's pointer and keys: "File" is the first
// name of the menu bar along the window's top, "Open..." its first item. The dialog's window, 0
// when it did not show.
unsigned long chooseFileOpen(const std::function<std::string()>& log)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (! testsupport::windowBounds("VCR", x, y, w, h))
        return 0;
    const auto window = testsupport::focusWindow("VCR");
    const auto gap = [] {
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    xinput::moveTo(x + 16, y + 10);
    gap();
    xinput::button(1, true);
    gap();
    xinput::button(1, false);
    if (! testsupport::waitFor([&] {
            xinput::wake(window);
            return testsupport::popupWindowsShown() > 0;
        }, std::chrono::seconds(20)))
    {
        ADD_FAILURE() << "the File menu did not open";
        return 0;
    }
    xinput::key("Down");
    gap();
    xinput::key("Return");
    if (! testsupport::waitFor([&] {
            xinput::wake(window);
            return testsupport::windowBounds("Open", x, y, w, h);
        }, std::chrono::seconds(20)))
    {
        ADD_FAILURE() << "no Open dialog\n" << log();
        return 0;
    }
    return testsupport::focusWindow("Open");
}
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
    ASSERT_NE(chooseFileOpen(log), 0ul);
    int x = 0, y = 0, w = 0, h = 0;
    const auto dialog = testsupport::focusWindow("Open");
    const auto gap = [] {
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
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


// File → Open starts where recordings are likely: the folder last used, else the user's
// documents, else the home folder; never the folder of the program, which earlier versions kept
// as if the user had chosen it. A name typed in the dialog is taken in the folder it shows.
TEST(VcrProgram, OpenStartsInTheLastFolderUsedElseTheDocumentsElseHome)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    struct Case
    {
        const char* what;
        const char* recordingFolder;   // below the home folder
        bool documents;                // whether the home has a documents folder
        const char* keptFolder;        // InitialDir kept by an earlier run: empty, "program" or below the home
    };
    const Case cases[] = {
        { "the documents", "Documents", true, "" },
        { "the home without documents", "", false, "" },
        { "the documents, not the program's folder kept before", "Documents", true, "program" },
        { "the folder last used", "day", true, "day" },
    };
    for (const auto& c : cases)
    {
        testsupport::TempDir dir("vcrstart");
        const auto home = dir.path() / "home";
        std::filesystem::create_directories(home);
        if (c.documents)
            std::filesystem::create_directories(home / "Documents");
        vcrappfixtures::writeRecording(home / c.recordingFolder / "cam1", { { 0, replayfixtures::utc(2020, 5, 1, 9, 0, 0), 10, 10 } },
                                       160, 120);
        const std::string kept = c.keptFolder;
        if (! kept.empty())
        {
            const auto settings = home / ".config" / "Software" / "Quillon" / "VCR" / "VcrControl.settings";
            std::filesystem::create_directories(settings.parent_path());
            const auto folder = kept == "program" ? fs::path(VCR_BINARY).parent_path() : home / kept;
            std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"InitialDir\" val=\""
                                    << folder.string() << "\"/>\n</PROPERTIES>\n";
        }
        const auto logFile = dir.path() / "vcr.log";
        const auto log = [&] { return testsupport::readFile(logFile); };
        testsupport::ChildProcess vcr({ VCR_BINARY }, logFile, { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string() });
        ASSERT_TRUE(testsupport::waitFor([&] { return log().find("DX: Update") != std::string::npos; }, std::chrono::seconds(30)))
            << c.what << "\n" << log();
        const auto dialog = chooseFileOpen(log);
        ASSERT_NE(dialog, 0ul) << c.what;
        xinput::type("cam1");
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        xinput::key("Return");
        xinput::sync();
        EXPECT_TRUE(testsupport::waitFor([&] {
            xinput::wake(dialog);
            return log().find("TReplay: Parfile loaded") != std::string::npos || log().find("does not exist") != std::string::npos;
        }, std::chrono::seconds(20))) << c.what << "\n" << log();
        EXPECT_NE(log().find("TReplay: Parfile loaded"), std::string::npos) << c.what << ": the dialog showed another folder\n" << log();
        EXPECT_TRUE(vcr.signal(SIGTERM));
        EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0) << c.what;
    }
    xinput::forget();
}

namespace
{
// The program's top-level windows of this title on the X screen, with their sizes ("686x232").
std::vector<std::string> windowsTitled(const std::string& title)
{
    std::vector<std::string> sizes;
    if (auto* p = ::popen("xwininfo -root -tree 2>/dev/null", "r"))
    {
        char line[1024];
        const auto named = "\"" + title + "\": (";
        while (std::fgets(line, sizeof line, p) != nullptr)
        {
            std::string text(line);
            const auto at = text.find(named);
            if (at == std::string::npos)
                continue;
            const auto close = text.find(')', at);
            std::istringstream rest(text.substr(close + 1));
            std::string size;
            rest >> size;
            sizes.push_back(size.substr(0, size.find('+')));
        }
        ::pclose(p);
    }
    return sizes;
}
}

// Exported media whose recordings folder holds an empty partition and one of two gigabytes of
// zeros beside two good ones: the program plays the good ones at once and says in a box which
// it could not read. The bad ones had the start time 0, sorted first and failed to open, and the
// program played none of the folder ("Paused", an empty timeline).
TEST(VcrProgram, ExportedMediaPlaysTheRecordingsItCanReadAndNamesTheOthers)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    ExportedMedia media;
    vcrappfixtures::writeRecording(media.root / "DLOAD" / "cam1-later", { { 0, replayfixtures::utc(2020, 5, 1, 9, 1, 0), 60, 10 } },
                                   320, 240);
    std::ofstream(media.root / "DLOAD" / "EMPTY.PAR").close();
    const auto zeros = media.root / "DLOAD" / "ZEROS.PAR";
    std::ofstream(zeros).close();
    fs::resize_file(zeros, (uintmax_t) 2 << 30);
    const auto logFile = media.dir.path() / "vcr.log";
    const auto log = [&] { return testsupport::readFile(logFile); };
    testsupport::ChildProcess vcr({ media.program.string() }, logFile, media.env());
    ASSERT_TRUE(testsupport::waitFor([&] { return log().find("TReplay: Play") != std::string::npos; }, std::chrono::seconds(30))) << log();
    EXPECT_NE(log().find("TReplay: Parfiles loaded"), std::string::npos) << log();
    for (const char* bad : { "EMPTY.PAR", "ZEROS.PAR" })
        EXPECT_NE(log().find(bad + std::string(" cannot be read (Invalid Partition Header)")), std::string::npos) << bad << "\n" << log();
    // The box, beside the main window, names them.
    std::vector<std::string> windows;
    EXPECT_TRUE(testsupport::waitFor([&] { return (windows = windowsTitled("VCR")).size() == 2; }, std::chrono::seconds(20)))
        << windows.size() << " windows";
    // The picture plays.
    testsupport::PictureStats stats;
    const auto shot = media.dir.path() / "screen.png";
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::saveScreenshot(shot) && testsupport::pictureStats(shot, stats) && stats.distinctColours > 200; },
        std::chrono::seconds(30)));
    if (const char* tmp = std::getenv("BT_TEST_TMP"); tmp != nullptr && fs::exists(shot))
    {
        std::error_code ec;
        fs::copy_file(shot, fs::path(tmp) / "vcr-unreadable-partitions.png", fs::copy_options::overwrite_existing, ec);
    }
    EXPECT_TRUE(vcr.signal(SIGTERM));
    EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0);
}

// While paused, the frame-step buttons beside the transport buttons step the picture on and
// back at once: they were only there at the form's next state update, up to a second after the
// pause, and a press before it did nothing.
TEST(VcrProgram, TheFrameStepsStepThePictureRightAfterAPause)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    ExportedMedia media;
    const auto logFile = media.dir.path() / "vcr.log";
    const auto log = [&] { return testsupport::readFile(logFile); };
    testsupport::ChildProcess vcr({ media.program.string() }, logFile, media.env());
    ASSERT_TRUE(testsupport::waitFor([&] { return log().find("TReplay: Play") != std::string::npos; }, std::chrono::seconds(30))) << log();
    // The window may not have its size and place yet when the first picture has played: it
    // takes its size, and is then centred on the screen, in steps the X server may apply one at
    // a time. The clicks below are placed by it.
    int x = 0, y = 0, w = 0, h = 0, screenW = 0, screenH = 0;
    ASSERT_TRUE(testsupport::screenSize(screenW, screenH));
    ASSERT_TRUE(testsupport::waitFor([&] {
        return testsupport::windowBounds("VCR", x, y, w, h) && w == 950 && h == 700 && std::abs(x - (screenW - w) / 2) <= 1
               && std::abs(y - (screenH - h) / 2) <= 1;
    }, std::chrono::seconds(20)))
        << w << " x " << h << " at " << x << ", " << y << " on a screen of " << screenW << " x " << screenH;
    const auto window = testsupport::focusWindow("VCR");
    // The docked transport form along the window's foot: play/pause, frame review and frame
    // advance in its playback group.
    const auto click = [&](int cx, int cy) {
        xinput::moveTo(x + cx, y + cy);
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        xinput::button(1, true);
        xinput::sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        xinput::button(1, false);
        xinput::sync();
        xinput::wake(window);
    };
    const auto count = [&](const std::string& line) {
        const auto text = log();
        size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    // The window's picture, taken again until `wanted` says it is the one (for 10 s at the most).
    int shots = 0;
    const auto pictureWhen = [&](const std::function<bool(const testsupport::PictureStats&)>& wanted, testsupport::PictureStats& got) {
        return testsupport::waitFor([&] {
            const auto file = media.dir.path() / ("shot-" + std::to_string(shots++) + ".png");
            return testsupport::saveWindowScreenshot("VCR", file) && testsupport::pictureStats(file, got) && wanted(got);
        }, std::chrono::seconds(10));
    };
    const auto differsFrom = [](const testsupport::PictureStats& before) {
        return [before](const testsupport::PictureStats& now) { return now.meanLuma != before.meanLuma; };
    };
    // A picture that stands: the same twice running, as a paused picture is once it is drawn.
    const auto standing = [] {
        auto previous = std::make_shared<double>(std::nan(""));
        return [previous](const testsupport::PictureStats& now) {
            const bool same = now.meanLuma == *previous;
            *previous = now.meanLuma;
            return same;
        };
    };
    // Playing: the pictures move on the screen.
    testsupport::PictureStats playing, moved;
    ASSERT_TRUE(pictureWhen([](const testsupport::PictureStats&) { return true; }, playing));
    ASSERT_TRUE(pictureWhen(differsFrom(playing), moved)) << "the replay shows no moving picture";
    click(376, 626);   // pause
    click(536, 626);   // frame advance, at once
    ASSERT_TRUE(testsupport::waitFor([&] { return count("TReplay: FrameAdvance") == 1; }, std::chrono::seconds(10)))
        << "the press right after the pause did nothing\n" << log();
    testsupport::PictureStats a, b, c;
    ASSERT_TRUE(pictureWhen(standing(), a)) << "the picture did not stand after the pause and the step";
    click(536, 626);
    ASSERT_TRUE(testsupport::waitFor([&] { return count("TReplay: FrameAdvance") == 2; }, std::chrono::seconds(10))) << log();
    // The stepped picture differs: the pattern moves and the time under it carries milliseconds.
    EXPECT_TRUE(pictureWhen(differsFrom(a), b)) << "the second step did not change the picture";
    ASSERT_TRUE(pictureWhen(standing(), c));
    click(504, 626);   // frame review
    ASSERT_TRUE(testsupport::waitFor([&] { return count("TReplay: FrameReview") == 1; }, std::chrono::seconds(10))) << log();
    EXPECT_EQ(count("TReplay: Play"), 1u) << "the engine stayed paused";
    EXPECT_NE(a.meanLuma, c.meanLuma);
    EXPECT_TRUE(vcr.signal(SIGTERM));
    EXPECT_EQ(vcr.wait(std::chrono::seconds(15)), 0);
    xinput::forget();
}
