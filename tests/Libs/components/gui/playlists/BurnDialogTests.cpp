// The burn dialog under the X display: without a recorder it says so and writes the disc as an
// ISO image whose files read back; with stand-in recorders it offers their media kinds, checks
// the material against the capacity and follows a burn's status, times, buffer and progress.
#include "DVDBurnComponent.h"
#include "EventsTestSupport.h"
#include "IsoReader.h"
#include "JuceTestSupport.h"
#include "WorkerEnd.h"

#include <thread>

using namespace eventstest;

namespace
{
struct StandIn : DiscRecorder
{
    juce::Array<int> types { 2, 3, 6, 7 };
    juce::String product = "DVDRW";
    juce::StringArray paths { "E:\\", "F:\\" };
    std::filesystem::path burned;
    bool initialize (const juce::String& id) override
    {
        uniqueId = id;
        volumePaths = paths;
        return true;
    }
    juce::String getProductId() const override { return product; }
    int getCurrentPhysicalMediaType() override { return 6; }
    juce::Array<int> getSupportedMediaTypes() override { return types; }
    bool isRecorderSupported() override { return true; }
    bool ejectMedia() override { return true; }
    bool releaseExclusiveAccess() override { return true; }
    uint32_t writeImage (DiscImage& image, bool, const std::atomic<bool>&, const std::function<void (const DiscWriteProgress&)>& progress) override
    {
        DiscWriteProgress p;
        p.action = DiscMedia::writingData;
        p.totalSeconds = 75;
        p.remainingSeconds = 3600;
        p.startLba = 10;
        p.lastWrittenLba = 60;
        p.sectorCount = 200;
        p.totalSystemBuffer = 4;
        p.usedSystemBuffer = 9;
        progress (p);
        if (! burned.empty())
        {
            EXPECT_TRUE (image.writeToFile (juce::File (juce::String (burned.string()))).wasOk());
        }
        return 0;
    }

protected:
    bool grabExclusiveAccess (const juce::String&) override { return true; }
};

DVDBurnComponent::Recorders standIns (juce::StringArray ids, std::function<void (StandIn&)> shape = {}, std::filesystem::path burned = {})
{
    DVDBurnComponent::Recorders r;
    r.listIds = [ids] { return ids; };
    r.make = [shape, burned] {
        auto s = std::make_unique<StandIn>();
        if (shape)
            shape (*s);
        s->burned = burned;
        return std::unique_ptr<DiscRecorder> (std::move (s));
    };
    return r;
}

struct Burn : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        root = juce::File (juce::String (dir.path().string()));
        recordings = root.getChildFile ("recordings");
        recordings.getChildFile ("sub").createDirectory();
        recordings.getChildFile ("cam01-Gate.par").replaceWithText (juce::String::repeatedString ("A", 5000));
        recordings.getChildFile ("cam02-Yard.par").replaceWithText ("second recording");
        recordings.getChildFile ("sub").getChildFile ("inner.txt").replaceWithText ("inner");
    }
    void TearDown() override
    {
        closeDialogs();
        env = nullptr;
    }
    std::unique_ptr<Environment> env;
    testsupport::TempDir dir { "burn" };
    juce::File root, recordings;
};
}

TEST_F (Burn, WithoutARecorderTheDialogSaysSoAndWritesTheDiscAsAnImage)
{
    DVDBurnComponent dialog (standIns ({}));
    Shown shown (dialog, "Burn Downloaded Video");
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
    EXPECT_EQ (dialog.getRecorderCount(), 0);
    EXPECT_EQ (dialog.recorderList.getText(), juce::String());
    EXPECT_EQ (dialog.recorderList.getTextWhenNothingSelected(), juce::String ("No Devices Found"));
    EXPECT_TRUE (dialog.getStatusText().contains ("No disc recorder found"));
    EXPECT_TRUE (dialog.imageButton.isShowing());

    dialog.addFolder (recordings.getFullPathName());
    dialog.addFile (recordings.getChildFile ("cam02-Yard.par").getFullPathName());
    dialog.setExportLayout();
    EXPECT_FALSE (dialog.burnButton.isEnabled()) << "no capacity without a medium";
    dialog.volumeField.setText ("EVIDENCE", false);

    const auto iso = root.getChildFile ("disc.iso");
    dialog.writeImage (iso);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isWritingImage() && dialog.getStatusText().startsWith ("Image"); }, 30000)) << dialog.getStatusText();
    EXPECT_EQ (dialog.getStatusText(), "Image written: " + iso.getFullPathName());
    EXPECT_EQ (dialog.getProgress(), 1.0);

    const auto contents = readIsoImage (iso.getFullPathName().toStdString());
    ASSERT_TRUE (contents.error.empty()) << contents.error;
    EXPECT_EQ (contents.primaryVolumeId, "EVIDENCE");
    ASSERT_TRUE (contents.joliet.count ("dload/recordings/cam01-Gate.par")) << "the export layout puts the material under dload";
    EXPECT_EQ (contents.fileText (contents.joliet.at ("dload/recordings/cam01-Gate.par")), std::string (5000, 'A'));
    EXPECT_EQ (contents.fileText (contents.joliet.at ("dload/recordings/sub/inner.txt")), "inner");
    EXPECT_EQ (contents.fileText (contents.joliet.at ("dload/cam02-Yard.par")), "second recording");
    EXPECT_FALSE (root.getChildFile ("disc.iso.tmp").exists());

    // A target that cannot be written is reported and leaves nothing behind.
    const auto blocked = root.getChildFile ("notafolder");
    blocked.replaceWithText ("x");
    dialog.writeImage (blocked.getChildFile ("disc.iso"));
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isWritingImage() && dialog.getStatusText().startsWith ("Image not written"); }, 30000))
        << dialog.getStatusText();
    EXPECT_TRUE (dialog.imageButton.isEnabled());
}

TEST_F (Burn, MediaKindsCapacityAndEntryTexts)
{
    {
        DVDBurnComponent dialog (standIns ({ "dev0" }));
        Shown shown (dialog);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        EXPECT_EQ (dialog.recorderList.getItemText (0), juce::String ("E:\\,F:\\ [DVDRW]"));
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getChosenKind() == MediaKind::dvd; }));
        EXPECT_EQ (dialog.mediaList.getNumItems(), 2);
        EXPECT_EQ (dialog.mediaList.getItemText (0), juce::String ("700MB CD Media"));
        EXPECT_EQ (dialog.mediaList.getText(), juce::String ("4.7GB DVD Media"));
        EXPECT_EQ (dialog.capacityLabel.getText(), juce::String ("4.7GB"));
        EXPECT_FALSE (dialog.imageButton.isVisible());
    }
    {
        DVDBurnComponent dialog (standIns ({ "dev0" }, [] (StandIn& s) { s.types = { 2 }; }));
        Shown shown (dialog);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getChosenKind() == MediaKind::cd; }));
        // 1 GB of material does not fit a CD; the bar shows it full.
        const auto big = root.getChildFile ("big.bin");
        {
            juce::FileOutputStream out (big);
            out.setPosition (1073741824 - 1);
            out.writeByte (1);
        }
        dialog.addFile (big.getFullPathName());
        EXPECT_FALSE (dialog.burnButton.isEnabled());
        EXPECT_EQ (dialog.getMediaFill(), 1.0);
        EXPECT_EQ (dialog.totalLabel.getText(), juce::String ("1024MB"));
    }
    // Exactly the capacity still burns, one sector more does not (sizes as the disc counts them).
    for (const auto& [bytes, fits] : { std::pair<juce::int64, bool> { 700000000 - 2048, true }, { 700000000, false } })
    {
        DVDBurnComponent dialog (standIns ({ "dev0" }, [] (StandIn& s) { s.types = { 2 }; }));
        Shown shown (dialog);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getChosenKind() == MediaKind::cd; }));
        const auto f = root.getChildFile ("edge.bin");
        f.deleteFile();
        {
            juce::FileOutputStream out (f);
            out.setPosition (bytes - 1);
            out.writeByte (1);
        }
        dialog.addFile (f.getFullPathName());
        EXPECT_EQ (dialog.burnButton.isEnabled(), fits) << bytes << " bytes take " << (long long) sizeOnDiscForBytes ((uint64_t) bytes);
    }
    EXPECT_EQ (DVDBurnComponent::timeText ("Estimated Time: ", 0), juce::String ("Estimated Time: 0:00"));
    EXPECT_EQ (DVDBurnComponent::timeText ("Estimated Time: ", 75), juce::String ("Estimated Time: 1:15"));
    EXPECT_EQ (DVDBurnComponent::timeText ("Time Left: ", 3600), juce::String ("Time Left: 60:00"));
    for (const auto& [type, kind] : { std::pair<int, int> { 1, 0 }, { 3, 0 }, { 4, 1 }, { 10, 1 }, { 8, 2 }, { 13, 2 } })
        EXPECT_EQ ((int) *DVDBurnComponent::mediaKindOf (type), kind) << type;
    for (const int none : { 0, 12, 14, 19, 40 })
        EXPECT_FALSE (DVDBurnComponent::mediaKindOf (none).has_value()) << none;

    // The buffer bar: the drive's used share; nothing without both numbers, nearly full when the
    // drive reports more in use than it holds.
    DVDBurnComponent dialog (standIns ({}));
    const struct { int used, total; double fill; } buffers[] = { { 0, 10, 0.0 }, { 5, 0, 0.0 }, { 5, 10, 0.5 }, { 995, 1000, 0.995 },
                                                                 { 10, 10, 1.0 }, { 11, 10, 0.99 } };
    for (const auto& b : buffers)
    {
        dialog.setBufferFill (b.used, b.total);
        EXPECT_DOUBLE_EQ (dialog.getBufferFill(), b.fill) << b.used << " of " << b.total;
    }
}

TEST_F (Burn, ABurnReportsItsProgressAndWritesTheImageToTheRecorder)
{
    const auto burned = dir.path() / "burned.iso";
    DVDBurnComponent dialog (standIns ({ "dev0" }, {}, burned));
    Shown shown (dialog);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getChosenKind() == MediaKind::dvd; }));
    dialog.addFile (recordings.getChildFile ("cam02-Yard.par").getFullPathName());
    dialog.volumeField.setText ("DISC1", false);
    ASSERT_TRUE (dialog.burnButton.isEnabled());
    dialog.burnButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getStatusText() == "Burn Complete..."; }, 30000)) << dialog.getStatusText();
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isBurning(); }));
    EXPECT_EQ (dialog.burnButton.getButtonText(), juce::String ("Burn"));
    EXPECT_EQ (dialog.estimatedLabel.getText(), juce::String ("Estimated Time: 1:15"));
    EXPECT_EQ (dialog.remainingLabel.getText(), juce::String ("Time Left: 60:00"));
    EXPECT_DOUBLE_EQ (dialog.getBufferFill(), 0.99) << "more used than the buffer holds";
    EXPECT_DOUBLE_EQ (dialog.getProgress(), 0.25);
    const auto contents = readIsoImage (burned.string());
    ASSERT_TRUE (contents.error.empty()) << contents.error;
    EXPECT_EQ (contents.primaryVolumeId, "DISC1");
    ASSERT_TRUE (contents.joliet.count ("cam02-Yard.par"));
    EXPECT_EQ (contents.fileText (contents.joliet.at ("cam02-Yard.par")), "second recording");
}

namespace
{
// A drive that writes slowly, block by block, and stops only through the cancel it is given; a
// cancelled write then holds at its last block until the test lets it finish, as a drive that
// is still closing its track does.
struct SlowDrive
{
    std::atomic<int> writes { 0 }, blocksWritten { 0 }, cancelsSeen { 0 };
    std::atomic<bool> release { false };
    int blocks = 400;   // 8 s without a cancel
};

struct SlowStandIn : StandIn
{
    explicit SlowStandIn (SlowDrive& d) : drive (d) {}
    uint32_t writeImage (DiscImage&, bool, const std::atomic<bool>& cancelRequested, const std::function<void (const DiscWriteProgress&)>&) override
    {
        ++drive.writes;
        for (int block = 0; block < drive.blocks; ++block)
        {
            if (cancelRequested.load())
            {
                ++drive.cancelsSeen;
                while (! drive.release.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                return DiscMedia::userCancelled;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            ++drive.blocksWritten;
        }
        return 0;
    }
    SlowDrive& drive;
};

DVDBurnComponent::Recorders slowRecorders (SlowDrive& drive)
{
    DVDBurnComponent::Recorders r;
    r.listIds = [] { return juce::StringArray ("dev0"); };
    r.make = [&drive] { return std::unique_ptr<DiscRecorder> (std::make_unique<SlowStandIn> (drive)); };
    return r;
}
}

// Cancel stays usable for the whole write (a change of the media list does not take it away),
// ends the write between two blocks, and Burn waits, disabled, until the cancelled write has
// ended; the dialog never waits for the drive, and closing it mid-write does not either.
TEST_F (Burn, CancelEndsTheWriteAndBurnWaitsForItWithoutHoldingTheDialog)
{
    SlowDrive drive;
    testsupport::LatenessProbe probe;
    {
        DVDBurnComponent dialog (slowRecorders (drive));
        Shown shown (dialog);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getChosenKind() == MediaKind::dvd; }));
        dialog.addFile (recordings.getChildFile ("cam02-Yard.par").getFullPathName());
        dialog.burnButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return drive.blocksWritten.load() > 2; })) << dialog.getStatusText();
        EXPECT_EQ (dialog.burnButton.getButtonText(), juce::String ("Cancel"));

        // Material that does not fit a CD, and the CD chosen while the burn runs.
        const auto big = root.getChildFile ("big.bin");
        {
            juce::FileOutputStream out (big);
            out.setPosition (1073741824 - 1);
            out.writeByte (1);
        }
        dialog.addFile (big.getFullPathName());
        dialog.mediaList.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_TRUE (dialog.burnButton.isEnabled()) << "the button reading Cancel stays usable";
        dialog.mediaList.setSelectedId (6, juce::sendNotificationSync);
        dialog.files().removeLast();

        dialog.burnButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return drive.cancelsSeen.load() == 1; })) << "the write sees the cancel between blocks";
        EXPECT_EQ (dialog.burnButton.getButtonText(), juce::String ("Burn"));
        EXPECT_FALSE (dialog.burnButton.isEnabled()) << "Burn waits until the cancelled write has ended";
        dialog.burnButton.triggerClick();
        testsupport::pump (200);
        EXPECT_EQ (drive.writes.load(), 1) << "no second burn while the first still writes";
        EXPECT_TRUE (dialog.hasBurnThread());

        drive.release = true;
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.hasBurnThread() && dialog.burnButton.isEnabled(); }));
        EXPECT_EQ (dialog.getStatusText(), "Burn Cancel...");

        // Burn again: a new write starts; closing the dialog in the middle cancels it and returns.
        drive.release = false;
        dialog.burnButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return drive.writes.load() == 2 && drive.blocksWritten.load() > 5; }));
    }
    ASSERT_TRUE (pumpUntil ([&] { return drive.cancelsSeen.load() == 2; })) << "closing the dialog cancels the write";
    EXPECT_TRUE (probe.waits().within (1000.0, testsupport::wallWaitLimitMs)) << "the dialog never waited for the drive: " << probe.waits();
    drive.release = true;
    EXPECT_TRUE (workerend::waitUntilAllEnded (10000)) << "the cancelled write ends in the background";
}

// Opening the dialog on a folder export writes nothing; the autorun file is made in the
// material's own folder when the image starts, goes onto the disc, and goes with the dialog.
TEST_F (Burn, TheAutorunFileIsMadeWhenTheImageStartsAndGoesWithTheDialog)
{
    root.getChildFile ("bin/player").createDirectory();
    root.getChildFile ("bin/player/Vcr").replaceWithText ("tool");
    DvdExport exportEntry;
    exportEntry.addFolderFiles (recordings);
    const auto made = root.getChildFile ("made");
    const auto iso = root.getChildFile ("disc.iso");
    {
        DVDBurnComponent dialog (standIns ({}));
        dialog.takeMaterial (exportEntry.prepareBurnMaterial (root.getChildFile ("bin/player"), made));
        Shown shown (dialog, "Burn Downloaded Video");
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        EXPECT_FALSE (made.exists()) << "opening the dialog writes nothing";

        dialog.writeImage (iso);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isWritingImage() && dialog.getStatusText().startsWith ("Image"); }, 30000)) << dialog.getStatusText();
        EXPECT_EQ (dialog.getStatusText(), "Image written: " + iso.getFullPathName());
        const auto contents = readIsoImage (iso.getFullPathName().toStdString());
        ASSERT_TRUE (contents.error.empty()) << contents.error;
        ASSERT_TRUE (contents.joliet.count ("AUTORUN.INF"));
        EXPECT_EQ (contents.fileText (contents.joliet.at ("AUTORUN.INF")), ExportedMedia::autorunText().toStdString());
    }
    EXPECT_FALSE (made.exists()) << "the dialog's own files go with it";
}

// A folder handed to the dialog whole, with a sub-folder nobody may read: the image library left
// it out without a word. The image is written with the rest, and the dialog names the folder.
// The image is made as an ordinary user, for whom the locked folder really is shut.
TEST_F (Burn, AFolderThatCannotBeReadIsNamedWhenTheImageIsMade)
{
    const auto locked = recordings.getChildFile ("locked");
    testsupport::makeUnreadableFolder (locked.getFullPathName().toStdString());
    const auto out = root.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());
    std::filesystem::permissions (out.getFullPathName().toStdString(), std::filesystem::perms::all);
    const auto iso = out.getChildFile ("disc.iso");
    DVDBurnComponent dialog (standIns ({}));
    dialog.addFolder (recordings.getFullPathName());
    Shown shown (dialog, "Burn Downloaded Video");
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
    EXPECT_FALSE (dialog.leftOutLine.isVisible());
    {
        testsupport::OrdinaryUserForProcess ordinary;
        dialog.writeImage (iso);
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isWritingImage() && dialog.getStatusText().startsWith ("Image"); }, 30000)) << dialog.getStatusText();
    }
    std::filesystem::permissions (locked.getFullPathName().toStdString(), std::filesystem::perms::owner_all);
    EXPECT_EQ (dialog.getStatusText(), "Image written: " + iso.getFullPathName());
    EXPECT_TRUE (dialog.leftOutLine.isVisible());
    EXPECT_TRUE (dialog.leftOutLine.getText().contains (locked.getFullPathName() + ": cannot be read")) << dialog.leftOutLine.getText();
    const auto contents = readIsoImage (iso.getFullPathName().toStdString());
    ASSERT_TRUE (contents.error.empty()) << contents.error;
    EXPECT_EQ (contents.joliet.count ("recordings/cam02-Yard.par"), 1u);
}

// The autorun file is made in the console's own folder, where one may be from before: the
// dialog rewrites it for the disc but leaves it, and the folder, when it goes.
TEST_F (Burn, AnAutorunFileThatWasThereBeforeStaysWhenTheDialogGoes)
{
    root.getChildFile ("bin/player").createDirectory();
    root.getChildFile ("bin/player/Vcr").replaceWithText ("tool");
    const auto console = root.getChildFile ("console");
    ASSERT_TRUE (console.getChildFile ("AUTORUN.INF").create().wasOk());
    DvdExport exportEntry;
    exportEntry.addFolderFiles (recordings);
    {
        DVDBurnComponent dialog (standIns ({}));
        dialog.takeMaterial (exportEntry.prepareBurnMaterial (root.getChildFile ("bin/player"), console));
        Shown shown (dialog, "Burn Downloaded Video");
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning(); }));
        dialog.writeImage (root.getChildFile ("disc.iso"));
        ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isWritingImage() && dialog.getStatusText().startsWith ("Image"); }, 30000)) << dialog.getStatusText();
    }
    EXPECT_EQ (console.getChildFile ("AUTORUN.INF").loadFileAsString(), ExportedMedia::autorunText()) << "rewritten for the disc, and kept";
}

// The drives are looked for and opened on a thread of their own: a slow scan never holds the
// dialog, and its drives show up when it is done.
TEST_F (Burn, ASlowDriveScanDoesNotHoldTheDialog)
{
    std::atomic<bool> release { false };
    auto recorders = standIns ({ "dev0" });
    recorders.listIds = [&release] {
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return juce::StringArray ("dev0");
    };
    testsupport::LatenessProbe probe;
    const auto opened = std::chrono::steady_clock::now();
    DVDBurnComponent dialog (recorders);
    // The scan does not end until it is released below, so a dialog that waited for it would not
    // be made at all; the bound only leaves room for a loaded machine making the dialog.
    EXPECT_LT (std::chrono::steady_clock::now() - opened, std::chrono::seconds (5));
    Shown shown (dialog);
    testsupport::pump (200);
    EXPECT_TRUE (dialog.isScanning());
    EXPECT_EQ (dialog.getRecorderCount(), 0);
    release = true;
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isScanning() && dialog.getChosenKind() == MediaKind::dvd; }));
    EXPECT_EQ (dialog.recorderList.getItemText (0), juce::String ("E:\\,F:\\ [DVDRW]"));
    EXPECT_TRUE (probe.waits().within (1000.0, testsupport::wallWaitLimitMs)) << probe.waits();
}
