// A disc export through the real console as an operator makes one: File → Exports → DVD Burner,
// the folder chooser as it opens, the burn dialog's Write Image and its file chooser, and the
// image read back by a reader of its own.
#include "ConsoleProcess.h"
#include "IsoReader.h"
#include "OwnXServer.h"
#include <map>

using namespace consoletest;

namespace
{
struct ConsoleExport : DemoDeviceConsole
{
    ConsoleExport() : DemoDeviceConsole("console-export") {}

    static void gap()
    {
        xinput::sync();
        std::this_thread::sleep_for(50ms);
    }
    // A window's client area on the screen, once a window of that title shows.
    static bool waitForWindow(ConsoleProcess& console, const std::string& title, WindowPlace& place,
                              std::chrono::milliseconds timeout = 20s)
    {
        return testsupport::waitFor([&] {
            console.wake();
            return testsupport::windowBounds(title, place.x, place.y, place.width, place.height) && place.width > 0;
        }, timeout);
    }
    static void click(int x, int y)
    {
        xinput::moveTo(x, y);
        gap();
        xinput::button(1, true);
        gap();
        xinput::button(1, false);
        gap();
    }
};
}

// The folder chooser opens in the console's folder, where every download lands in a folder per
// site, and its Open takes that folder. The image holds the downloads at their real size, the
// replay tool and the autorun file made in the console's folder, and none of the console's own
// files: the site database with the sites' logins, the settings, the layouts.
TEST_F(ConsoleExport, TheOfferedFolderGoesOnTheDiscWithItsDownloadsOnly)
{
    const auto folder = console->folder();
    const std::map<std::string, std::string> downloads { { "DEMO-1/cam1-0800.par", std::string(3000, 'a') },
                                                          { "DEMO-1/cam2-0800.par", std::string(70000, 'b') } };
    for (const auto& [name, bytes] : downloads)
    {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    ASSERT_TRUE(console->start("export"));
    ASSERT_TRUE(waitForWindow(*console, "BrackmooreTarnwell", window)) << console->logTail();

    // "File" is the first name of the menu bar; Exports is its second item, DVD Burner the
    // first of that.
    click(window.x + 20, window.y + 12);
    ASSERT_TRUE(testsupport::waitFor([] { return testsupport::popupWindowsShown() > 0; }, 20s)) << "the File menu did not open";
    xinput::key("Down");
    gap();
    xinput::key("Down");
    gap();
    xinput::key("Right");
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        return testsupport::popupWindowsShown() > 1;
    }, 20s)) << "the Exports menu did not open";
    xinput::key("Return");

    constexpr const char* chooserTitle = "Please Select Directory To Export";
    WindowPlace chooser;
    ASSERT_TRUE(waitForWindow(*console, chooserTitle, chooser)) << "no folder chooser\n" << console->logTail();
    // Its Open button, at the bottom right, takes the folder it shows.
    click(chooser.x + chooser.width - 52, chooser.y + chooser.height - 23);

    constexpr const char* burnTitle = "Burn Downloaded Video";
    WindowPlace burn;
    ASSERT_TRUE(waitForWindow(*console, burnTitle, burn)) << "no burn dialog\n" << console->logTail();
    // Without a recorder the dialog offers Write Image left of Burn, along its bottom, once its
    // look for drives has ended: the click is made again until the image's chooser shows.
    constexpr const char* imageTitle = "Write disc image";
    WindowPlace imageChooser;
    ASSERT_TRUE(testsupport::waitFor([&] {
        click(burn.x + burn.width - 16 - 70 - 100 + 45, burn.y + burn.height - 18);
        return waitForWindow(*console, imageTitle, imageChooser, 2s);
    }, 40s)) << "no image file chooser\n" << console->logTail();
    // The chooser offers an image named after the volume in the documents folder; Return takes it.
    testsupport::focusWindow(imageTitle);
    xinput::key("Return");
    fs::path iso;
    ASSERT_TRUE(testsupport::waitFor([&] {
        console->wake();
        for (const auto& e : fs::directory_iterator(home / "Documents"))
            if (e.path().extension() == ".iso")
                iso = e.path();
        return ! iso.empty();
    }, 60s)) << "no image written\n" << console->logTail();
    const auto image = readIsoImage(iso.string());
    ASSERT_TRUE(image.error.empty()) << image.error;

    std::vector<std::string> files;
    for (const auto& [path, entry] : image.joliet)
        if (! entry.directory)
            files.push_back(path);
    EXPECT_EQ(files, (std::vector<std::string> { "AUTORUN.INF", "dload/cam1-0800.par", "dload/cam2-0800.par", "player/VCR" }))
        << "the downloads, the replay tool and the autorun file, nothing of the console's own";
    for (const auto& [name, bytes] : downloads)
    {
        const auto at = image.joliet.find("dload/" + fs::path(name).filename().string());
        ASSERT_NE(at, image.joliet.end()) << name;
        EXPECT_EQ(at->second.size, bytes.size()) << name << " at its real size";
    }
    EXPECT_TRUE(fs::exists(folder / "AUTORUN.INF")) << "the autorun file is made in the console's folder while the dialog is open";
}
