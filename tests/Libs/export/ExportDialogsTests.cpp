#include "BurnFiles.h"
#include "ExportTestFiles.h"
#include "ExportDownloadComponent.h"
#include "ExportToDriveComponent.h"
#include "WorkerEnd.h"
#include "PlaylistDownloadComponent.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace
{
class ExportDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: the dialogs need an X server (CI runs Xvfb)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

    // Runs the message loop until the condition holds.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        return true;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir dir { "exportgui" };
};

juce::String str(const fs::path& p)
{
    return juce::String(p.string());
}
}

TEST_F(ExportDialogs, CopyDialogShowsTheRunAndEnablesOkAtTheEnd)
{
    writeTestFile(dir / "player/Vcr", "tool");
    writeTestFile(dir / "rec/a.par", std::string(100000, 'a'));
    juce::OwnedArray<FileBaseObject> list;
    list.add(new TreeObject(str(dir / "player")));
    list.add(new FileObject(str(dir / "rec/a.par")));
    fs::create_directories(dir / "usb");

    ExportToDriveComponent dialog("video export", str(dir / "usb"), list);
    EXPECT_EQ(dialog.getWidth(), 320);
    EXPECT_EQ(dialog.getHeight(), 150);
    EXPECT_TRUE(dialog.cancelButton.isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return dialog.okButton.isEnabled(); }));
    EXPECT_EQ(dialog.statusLabel.getText(), "Finished Copying Files.");
    EXPECT_EQ(dialog.spaceLabel.getText(), "");
    EXPECT_EQ(testsupport::readFile(dir / "usb/dload/a.par"), std::string(100000, 'a'));
    EXPECT_EQ(testsupport::readFile(dir / "usb/Vcr"), "tool");
}

// Closing the dialog mid-run returns at once; the file being copied is finished in the
// background (a copy is never cut) and nothing after it is started. The file is held by a lease
// (as a file server holds a file a client has open) that makes the copy's opening of it wait
// until the test lets go, so the close meets a copy in progress however fast the disc is, and a
// close that waited for the copy would sit out the test's whole hold.
TEST_F(ExportDialogs, ClosingTheCopyDialogMidRunFinishesTheFileInProgressInTheBackground)
{
    fs::create_directories(dir / "rec");
    const auto held = dir / "rec/big.par";
    const std::string content(3 << 20, 'b');
    testsupport::LeasedFile lease(held, content);
    ASSERT_TRUE(lease.ok()) << std::strerror(errno);
    writeTestFile(dir / "rec/next.par", "n");
    juce::OwnedArray<FileBaseObject> list;
    list.add(new FileObject(str(held)));
    list.add(new FileObject(str(dir / "rec/next.par")));
    fs::create_directories(dir / "usb");
    std::promise<void> closed;
    // Lets the file go once the dialog has gone, or after a hold far beyond any close that does
    // not wait, so that a close that waits for the copy ends too and is seen to have waited.
    std::thread releaser([&, closedFuture = closed.get_future()]() mutable {
        closedFuture.wait_for(std::chrono::seconds(20));
        lease.release();
    });
    std::chrono::steady_clock::duration closing {};
    {
        auto dialog = std::make_unique<ExportToDriveComponent>("video export", str(dir / "usb"), list);
        EXPECT_TRUE(pumpUntil([&] { return dialog->statusLabel.getText().startsWith("Copying File 'big.par'") && lease.waitedFor(); }));
        const auto before = std::chrono::steady_clock::now();
        dialog = nullptr;
        closing = std::chrono::steady_clock::now() - before;
    }
    closed.set_value();
    releaser.join();
    EXPECT_LT(closing, std::chrono::seconds(10)) << "the close waited for the copy";
    ASSERT_TRUE(workerend::waitUntilAllEnded(30000));
    EXPECT_EQ(testsupport::readFile(dir / "usb/dload/big.par"), content) << "the copy in progress is finished";
    EXPECT_FALSE(fs::exists(dir / "usb/dload/next.par")) << "nothing after it is started";
    for (auto& e : fs::directory_iterator(dir / "usb/dload"))
        EXPECT_EQ(e.path().extension(), ".par") << "no temporary file is left: " << e.path();
}

TEST_F(ExportDialogs, PlaylistDownloadDialogShowsTheSpanTheItemsAndItsButtons)
{
    auto entry = [](int utc, int offset, int duration, const char* site, int alias, const char* title) {
        auto* o = new juce::DynamicObject();
        o->setProperty("utc", utc);
        o->setProperty("offset", offset);
        o->setProperty("duration", duration);
        o->setProperty("site_id", site);
        o->setProperty("alias_camera_num", alias);
        o->setProperty("phys_camera_num", alias);
        o->setProperty("ctitle", title);
        return juce::var(o);
    };
    auto* m = new juce::DynamicObject();
    m->setProperty("list", juce::Array<juce::var> { entry(1000, 0, 10, "", 3, "Gate"), entry(500, 0, 20, "7", 4, "Yard") });
    PlaylistDownloadComponent dialog(juce::var(m), juce::File(str(dir.path())));
    EXPECT_EQ(dialog.getWidth(), 400);
    EXPECT_EQ(dialog.getHeight(), 440);
    EXPECT_EQ(dialog.startLabel.getText(), "Thu, 01 Jan 1970 00:08:20");
    EXPECT_EQ(dialog.endLabel.getText(), "Thu, 01 Jan 1970 00:08:40");
    EXPECT_EQ(dialog.locationField.getText(), str(dir.path()));
    EXPECT_TRUE(dialog.locationField.isReadOnly());
    EXPECT_EQ(dialog.getNumRows(), 2);
    EXPECT_EQ(dialog.getSession().plan.cameraCellText(0), "3:Gate");
    EXPECT_FALSE(dialog.cancelButton.isVisible());
    EXPECT_TRUE(dialog.burnButton.isVisible());
    EXPECT_FALSE(dialog.burnButton.isEnabled());
    EXPECT_TRUE(dialog.downloadButton.isEnabled());
    EXPECT_EQ(dialog.getSession().defaultSaveName(), "7-000820-010170");
}

// The tree to choose recordings from offers folders and regular files only: a named pipe or
// a link to a device in the folder was offered, and taking it held the copy or the burn.
TEST_F(ExportDialogs, TheTreeOffersFoldersAndRegularFilesOnly)
{
    writeTestFile(dir / "user/a.par", "a");
    writeTestFile(dir / "user/cam1/b.par", "b");
    ASSERT_EQ(::mkfifo((dir / "user/pipe.par").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "user/zero.par");
    ExportDownloadComponent dialog(juce::File(str(dir / "user")));
    ASSERT_TRUE(pumpUntil([&] { return ! dialog.folderList.isStillLoading(); }));
    juce::StringArray names;
    for (int i = 0; i < dialog.folderList.getNumFiles(); ++i)
        names.add(dialog.folderList.getFile(i).getFileName());
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), "a.par,cam1");
}

TEST_F(ExportDialogs, ExportListTakesEveryDropAndRemovesTheSelectedRow)
{
    writeTestFile(dir / "user/a.par", "a");
    writeTestFile(dir / "user/cam1/b.par", "b");
    ExportDownloadComponent dialog(juce::File(str(dir / "user")));
    EXPECT_EQ(dialog.getWidth(), 640);
    EXPECT_EQ(dialog.selectedRow, -1);

    auto drop = [&](const fs::path& p) {
        dialog.itemDropped(juce::DragAndDropTarget::SourceDetails(juce::var(str(p)), nullptr, {}));
    };
    drop(dir / "user/a.par");
    drop(dir / "user/a.par");
    drop(dir / "user/cam1");
    ASSERT_EQ(dialog.exportList.size(), 3) << "every drop is taken, twice the same file too";
    EXPECT_EQ(dialog.exportList[2]->path, str(dir / "user/cam1")) << "a folder is one entry";
    EXPECT_EQ(dialog.listModel.getNumRows(), 3);

    dialog.buttonClicked(&dialog.removeButton);
    EXPECT_EQ(dialog.exportList.size(), 3) << "nothing selected, nothing removed";

    dialog.selectedRow = 1;   // as a click on the second row leaves it
    dialog.buttonClicked(&dialog.removeButton);
    ASSERT_EQ(dialog.exportList.size(), 2);
    EXPECT_EQ(dialog.exportList[1]->path, str(dir / "user/cam1")) << "the row now names the next entry";
    dialog.buttonClicked(&dialog.removeButton);
    EXPECT_EQ(dialog.exportList.size(), 1);
    dialog.buttonClicked(&dialog.removeButton);
    EXPECT_EQ(dialog.exportList.size(), 1) << "past the end: no change until another row is clicked";
}
