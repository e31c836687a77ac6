// The "Playlist Download" dialog on screen against the device simulator: what its status bar and
// each row say after a Cancel, and after a stall that the download got over.
#include "DownloadTableCells.h"
#include "NetworkTestSupport.h"
#include "PlaylistDownloadComponent.h"
#include "PlaylistTestSupport.h"
#include "SimulatorClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
class PlaylistDownloadDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no DISPLAY: the dialog needs an X server (CI runs Xvfb)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // A stalled stream is noticed within a second, and retried.
        NetworkTimings::setDefaults(shortTimings());
    }
    void TearDown() override
    {
        NetworkTimings::setDefaults(NetworkTimings {});
        gui.reset();
    }

    // Runs the message loop until the condition holds; `each` sees every turn of it.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000, const std::function<void()>& each = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            if (each)
                each();
        }
        return true;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    testsupport::TempDir dir { "plstdialog" };
};

// Replay requests the device had for a camera, with the login (each connection's second
// request, after the challenge).
int replaysOf(const sim::SimulatorProcess& device, int camera)
{
    int n = 0;
    for (const auto& r : device.requestsTo("/replay_pic.cgi?cam=" + std::to_string(camera) + "&"))
        n += r["headers"].hasProperty("Authorization") ? 1 : 0;
    return n;
}

juce::String barText(PlaylistDownloadComponent& dialog, int row)
{
    auto* cell = dynamic_cast<ProgressColumnCustomComponent*>(dialog.table.getCellComponent(2, row));
    return cell != nullptr ? cell->getText() : juce::String("(no cell)");
}
}

// Cancel during the first clip: the dialog says it is stopping and then that it stopped, never
// "Downloading..." again; the first row says Cancelled with its bar where it stopped, and the
// others Not started. Then a download whose first stream stalls once and is asked again: every
// row says Finished, full, with its camera. The dialog went on saying "Downloading...", the
// cancelled row read "Connection Timeout" with a full bar, the rows not reached stayed at 0 %
// without a word, and after the stall "Connection Timeout" stood beside "Download finished".
TEST_F(PlaylistDownloadDialog, TheStatusAndEveryRowSayWhatHappened)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    PlaylistDownloadComponent dialog { playlistMessage({ playlistEntry(device, 1, 1700000000, 4), playlistEntry(device, 2, 1700000010, 2),
                                                         playlistEntry(device, 3, 1700000020, 2) },
                                                       dir.path()),
                                       juce::File() };
    dialog.addToDesktop(0);
    dialog.setVisible(true);
    auto& rows = dialog.getSession().plan.rows;

    // The first camera's stream stops after its first seconds of pictures and stays open.
    device.addRule({ { "path", "/replay_pic.cgi?cam=1&" }, { "stall_after", "200000" } });
    dialog.downloadButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return rows.progressOf(0) > 0.0 && barText(dialog, 1) == "Waiting"; })) << dialog.statusBar.getStatusText();
    // Past the first stall: the stream's reader has timed out and asked again.
    ASSERT_TRUE(pumpUntil([&] { return replaysOf(device, 1) >= 2; })) << dialog.statusBar.getStatusText();
    dialog.cancelButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! dialog.cancelButton.isVisible(); }));
    juce::StringArray afterCancel { dialog.statusBar.getStatusText() };
    ASSERT_TRUE(pumpUntil([&] { return dialog.statusBar.getStatusText() == "Download stopped"; }, 30000,
                          [&] {
                              if (afterCancel[afterCancel.size() - 1] != dialog.statusBar.getStatusText())
                                  afterCancel.add(dialog.statusBar.getStatusText());
                          }))
        << afterCancel.joinIntoString(" | ");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    afterCancel.add(dialog.statusBar.getStatusText());
    afterCancel.removeDuplicates(false);
    afterCancel.removeString("Stopping the download...");
    EXPECT_EQ(afterCancel.joinIntoString(" | "), "Download stopped") << "nothing after Cancel says it is downloading";
    EXPECT_EQ(barText(dialog, 0), "Cancelled");
    EXPECT_LT(rows.progressOf(0), 1.0) << "the bar stays where the clip was stopped";
    EXPECT_EQ(dialog.getSession().plan.cameraCellText(0), "1:Cam");
    for (int row : { 1, 2 })
    {
        EXPECT_EQ(barText(dialog, row), "Not started") << row;
        EXPECT_EQ(rows.progressOf(row), 0.0) << row;
    }
    EXPECT_TRUE(dialog.downloadButton.isEnabled());
    EXPECT_FALSE(dialog.cancelButton.isVisible());

    // Again, with a stream that stalls once: asked again, it comes whole.
    device.reset();
    device.addRule({ { "path", "/replay_pic.cgi?cam=1&" }, { "stall_after", "200000" }, { "count", "1" } });
    dialog.downloadButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return dialog.getSession().isDownloading(); }));
    ASSERT_TRUE(pumpUntil([&] { return ! dialog.getSession().isDownloading(); })) << dialog.statusBar.getStatusText();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_GE(replaysOf(device, 1), 2) << "the stalled stream was asked again";
    EXPECT_EQ(dialog.statusBar.getStatusText(), "Download finished");
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ(barText(dialog, row), "Finished") << row;
        EXPECT_EQ(rows.progressOf(row), 1.0) << row;
        EXPECT_EQ(dialog.getSession().plan.cameraCellText(row), juce::String(row + 1) + ":Cam") << row;
    }
    EXPECT_TRUE(fs::exists(dir / "7" / (dialog.getSession().plan.name.toStdString() + ".par")));
    dialog.removeFromDesktop();
}
