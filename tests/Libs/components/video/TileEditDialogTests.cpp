// The tiles' "Plugin Edit" dialogs under the X display: the video tile's from its pop-up menu
// with the view's property page, and the decoder dialog's generation choice, over a tile that
// records what the dialogs read and write.
#include "DriveTestSupport.h"
#include <StreamVideoEdit.h>
#include <VideoEditComponent.h>
#include <VideoViewComponent.h>
#include <VideoViewEditBase.h>
#if BT_HAVE_HARDWARE_TILES
 #include <DecoderControlV1.h>
 #include <DecoderViewComponent.h>
 #include <MonitorViewComponent.h>
 #include <TileEditDialogs.h>
#endif

using namespace tiletest;
using juce::var;

namespace
{
// A tile that answers properties from a table and records every write and read.
class RecordingTile : public VideoComponents
{
public:
    // Stands in for the tile's stored settings. Tests fill it directly, which leaves no trace in
    // the logs below, so what a dialog writes stays apart from what the test prepared.
    std::map<juce::String, juce::var> properties;
    // Both logs keep order and duplicates. A write is noted as "name=value", so an int 2 reads
    // "decoder_type=2". A read is noted even when the name has no entry.
    juce::StringArray writes, reads;
    // Not owned. The test keeps the page alive and lends it through getEditor(); null stands for a
    // tile without a property page.
    juce::Component* page = nullptr;

    juce::var getProperty (const juce::String& name) override
    {
        reads.add (name);
        auto it = properties.find (name);
        return it != properties.end() ? it->second : juce::var();
    }
    void setProperty (const juce::String& name, const juce::var& value) override
    {
        writes.add (name + "=" + value.toString());
        // The new value replaces the old one, so a later getProperty() returns what the dialog
        // last wrote.
        properties[name] = value;
    }
    juce::Component* getEditor() override { return page; }

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override {}
    void resized() override {}
    bool isSelected() override { return false; }
    void setSelected (bool) override {}
    void setTimeLock (int) override {}
    void stopAllSources() override {}
    bool updateSources() override { return false; }
    void markRemoved() override {}
    bool isRemoved() override { return false; }
    void setCoversView (bool) override {}
    bool coversView() override { return false; }
    bool isFullscreen() override { return false; }
    void setFullscreenFlag (bool) override {}
    void setLocked (bool) override {}
    void setLayout (const juce::var&) override {}
    void getLayout (juce::var&) override {}
    // Reads the table directly, so asking for the name adds nothing to reads. A missing entry
    // gives an empty name.
    juce::String getWindowName() override { return properties["WindowName"].toString(); }
    juce::String getId() override { return "T"; }
    juce::StringArray getVariableNames() override { return {}; }
    // Both arguments are ignored and every variable shares the one member, which exists because a
    // reference has to be returned.
    juce::Value& getVariable (const juce::String&, const juce::String&) override { return value; }
    // As the tiles do: the view's page writes its fields back.
    void refreshEditor() override
    {
        ++refreshed;
        // The cast gives null for a tile without a page, so such a tile only counts the call.
        if (auto* p = dynamic_cast<VideoViewEditBase*> (page))
            p->getSettings();
    }
    int refreshed = 0;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}
    void actionListenerCallback (const juce::String&) override {}

private:
    juce::Value value;
};

// A property page of a given height that counts how it is filled and saved.
class CountingPage : public VideoViewEditBase
{
public:
    // Only the height matters to the dialogs, which grow by it; they replace the width of 300 with
    // their own 364.
    explicit CountingPage (int height) { setSize (300, height); }
    void setSettings() override { ++filled; }
    void getSettings() override { ++saved; }
    int filled = 0, saved = 0;
};

// Finds an open dialog by its window title and returns the first match. Null means no such window,
// and the tests wait on that both for a dialog to open and for it to close.
juce::DialogWindow* dialogTitled (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->getName() == title)
            return w;
    return nullptr;
}
}

class TileEditDialogTest : public DriveTest
{
protected:
    void TearDown() override
    {
        // The factory is static and its lambda holds the fixture and a local variable of the test.
        // It is cleared here, before the base fixture goes, so that no later tile calls into a
        // finished test; TearDown runs even when an ASSERT leaves the test early.
        VideoViewComponent::setViewFactory ({});
        DriveTest::TearDown();
    }
};

// Takes one tile through three rounds of its dialog: Ok with new values, Ok with an empty name,
// and closing without Ok. Each round starts from what the round before left in the tile.
TEST_F (TileEditDialogTest, VideoTilesPropertiesEditTheNameAndTheViewsPage)
{
    StreamVideo* made = nullptr;
    VideoViewComponent::setViewFactory ([this, &made] (const juce::String& id) -> std::unique_ptr<VideoViewBase> {
        auto v = std::make_unique<StreamVideo> (id, drive);
        // The tile receives ownership of the view. This plain pointer lets the test look at the
        // view and is good only as long as the tile keeps it.
        made = v.get();
        return v;
    });
    VideoViewComponent tile (nullptr);
    tile.setSize (640, 480);
    ASSERT_NE (made, nullptr);
    // Gives the view a value before the dialog opens, so that the text found in the page must have
    // come from the view.
    made->applyEditSettings ("append", "&old=1");

    tile.handleMenu (5);
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") != nullptr; }));
    auto* window = dialogTitled ("Plugin Edit");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    auto* dialog = dynamic_cast<VideoEditComponent*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    auto* page = dynamic_cast<StreamVideoEdit*> (dialog->getEditPage());
    ASSERT_NE (page, nullptr) << "the view's property page";
    // The window may give its content a few pixels more; the layout follows it.
    EXPECT_NEAR (dialog->getWidth(), 380, 4);
    // 100 is the height of a dialog without a page and 380 the room for this page. It is a lower
    // bound because the window may add some pixels.
    EXPECT_GE (dialog->getHeight(), 100 + 380);
    EXPECT_EQ (page->getPosition(), juce::Point<int> (8, 72));
    const auto ok = dialog->getOkButton().getBounds();
    EXPECT_NEAR (ok.getCentreX(), dialog->getWidth() / 2, 2);
    EXPECT_EQ (ok.getBottom(), dialog->getHeight() - 5);
    EXPECT_EQ (dialog->getNameEditor().getText(), "Main");
    EXPECT_EQ (page->getAppendEditor().getText(), "&old=1") << "the page is filled from the view";

    // Ok: the name and the page are written back and the view records its cameras.
    dialog->getNameEditor().setText ("Gate", false);
    // Neither setText sends a change notice, so the new texts can only reach the tile and view
    // through the Ok button.
    page->getAppendEditor().setText ("&res=cif", false);
    const auto before = json (made->getOptions().savedConnectionDetails);
    // triggerClick posts the click instead of running it, so nothing has been written when it
    // returns. The wait for the window to vanish is what lets Ok do its work.
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") == nullptr; }));
    EXPECT_EQ (tile.getWindowName(), "Gate");
    EXPECT_EQ (made->fillEditSettings ("append").toString(), "&res=cif");
    EXPECT_NE (json (made->getOptions().savedConnectionDetails), before) << "confirmed: the camera state is recorded";
    EXPECT_EQ (page->getParentComponent(), nullptr) << "the page goes back to its view, not away with the dialog";

    // An empty name keeps the old one; closing without Ok records nothing.
    tile.handleMenu (5);
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") != nullptr; }));
    // Has to be fetched anew: the first dialog went with its window, and the old pointer must not
    // be used again.
    dialog = dynamic_cast<VideoEditComponent*> (dialogTitled ("Plugin Edit")->getContentComponent());
    dialog->getNameEditor().setText ({}, false);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") == nullptr; }));
    EXPECT_EQ (tile.getWindowName(), "Gate");

    made->applyEditSettings ("preserve", true);
    made->toggleDisplayOption (19);
    const auto stored = json (made->getOptions().savedConnectionDetails);
    // The layout changes after the snapshot was taken. Without this step, a recording made on
    // closing could give the same text as stored and pass unnoticed.
    made->setLayoutMode (1, false);
    tile.handleMenu (5);
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") != nullptr; }));
    dialogTitled ("Plugin Edit")->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") == nullptr; }));
    EXPECT_EQ (json (made->getOptions().savedConnectionDetails), stored);
}

// Pins the layout arithmetic without a window: a plain dialog is 100 high, a decoder dialog 140,
// and a page adds its own height to either.
TEST_F (TileEditDialogTest, DialogSizesWithAndWithoutAPage)
{
    VideoEditComponent none (nullptr);
    EXPECT_EQ (none.getBounds(), juce::Rectangle<int> (0, 0, 380, 100));
    // Centred and 5 above the bottom edge: (380 - 70) / 2 = 155 and 100 - 5 - 20 = 75.
    EXPECT_EQ (none.getOkButton().getBounds(), juce::Rectangle<int> (155, 75, 70, 20));
    none.getOkButton().triggerClick();   // no tile: nothing to write, nothing breaks

    RecordingTile tile;
    CountingPage page (200);
    tile.page = &page;
    tile.properties["WindowName"] = "Yard";
    {
        // The inner block ends the dialog before its page, so that the check after it can see the
        // dialog letting go of a page it does not own.
        MonitorEditComponent monitor (&tile);
        EXPECT_EQ (monitor.getBounds(), juce::Rectangle<int> (0, 0, 380, 300));
        // The page is stretched to the dialog's width less 8 on each side, 380 - 16 = 364, and
        // keeps its height of 200, which makes the dialog 100 + 200 = 300 high.
        EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (8, 72, 364, 200));
        EXPECT_EQ (page.filled, 1);
        EXPECT_EQ (monitor.getNameEditor().getText(), "Yard");
        monitor.getOkButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return page.saved == 1; }));
        // Ok writes the name even though nobody edited it.
        EXPECT_TRUE (tile.writes.contains ("WindowName=Yard"));
    }
    EXPECT_EQ (page.getParentComponent(), nullptr);

    tile.page = nullptr;
    DecoderEditComponent decoder (&tile);
    EXPECT_EQ (decoder.getBounds(), juce::Rectangle<int> (0, 0, 380, 140));
    EXPECT_EQ (decoder.getOkButton().getBounds(), juce::Rectangle<int> (155, 115, 70, 20));
    tile.page = &page;
    DecoderEditComponent withPage (&tile);
    // The generation row pushes the page down by 32, from 72 to 104. The height is 140 + 200 =
    // 340.
    EXPECT_EQ (page.getY(), 104);
    EXPECT_EQ (withPage.getHeight(), 340);
}

// The dialog has to survive its tile and page being destroyed first. Each later step, an edit, an
// Ok, a new layout and its own destruction, would reach freed memory if it still relied on them.
TEST_F (TileEditDialogTest, ATileThatGoesWhileItsDialogIsOpenIsLeftAlone)
{
    auto tile = std::make_unique<RecordingTile>();
    auto page = std::make_unique<CountingPage> (120);
    tile->page = page.get();
    // A known generation makes the dialog's type box post a change notice, which is still waiting
    // when the tile is destroyed.
    tile->properties["decoder_type"] = 1;
    auto dialog = std::make_unique<DecoderEditComponent> (tile.get());
    EXPECT_EQ (dialog->getEditPage(), page.get());
    // The layout replaced from elsewhere: the tile and its view's page go first.
    page.reset();
    tile.reset();
    EXPECT_EQ (dialog->getEditPage(), nullptr);
    dialog->getNameEditor().setText ("Gone", false);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE (flushMessages());   // the Ok click and the stored generation's notice
    ASSERT_TRUE (flushMessages());
    dialog->resized();
    dialog.reset();
}

// Opening the dialog is enough to cause a write: showing a stored 1 or 2 writes it back, and an
// unknown 7 leaves the box empty and is stored as 0. A stored 0 causes no write at all.
TEST_F (TileEditDialogTest, DecoderGenerationIsWrittenAsItChanges)
{
    struct Case
    {
        int stored;
        const char* shown;
        juce::StringArray writes;
    };
    const Case cases[] = {
        { 2, "Gen4 KVHD", { "decoder_type=2" } },
        { 1, "Gen3 Kvx", { "decoder_type=1" } },
        { 0, "", {} },
        { 7, "", { "decoder_type=0" } },
    };
    for (const auto& c : cases)
    {
        RecordingTile tile;
        tile.properties["decoder_type"] = c.stored;
        DecoderEditComponent dialog (&tile);
        // The box reports its first selection through the message queue, so the writes appear only
        // after the messages have been handled.
        ASSERT_TRUE (flushMessages());
        ASSERT_TRUE (flushMessages());
        EXPECT_EQ (dialog.getTypeCombo().getText(), c.shown) << c.stored;
        EXPECT_EQ (tile.writes, c.writes) << c.stored;
        // The decoder list is asked for only when a generation was written, so the case with 0
        // must show no such read.
        EXPECT_EQ (tile.reads.contains ("getDecoderSiteIds"), ! c.writes.isEmpty()) << c.stored;
    }

    // The user's choice is written at once; a typed text that names no generation writes 0.
    RecordingTile tile;
    DecoderEditComponent dialog (&tile);
    // Sent synchronously, so both writes are in the log without handling messages.
    dialog.getTypeCombo().setSelectedId (1, juce::sendNotificationSync);
    dialog.getTypeCombo().setText ("Gen9", juce::sendNotificationSync);
    EXPECT_EQ (tile.writes, (juce::StringArray { "decoder_type=1", "decoder_type=0" }));
    int lists = 0;
    for (const auto& r : tile.reads)
        lists += r == "getDecoderSiteIds" ? 1 : 0;
    EXPECT_EQ (lists, 2) << "the decoder lists are refreshed after each write";
}

#if BT_HAVE_HARDWARE_TILES
// Runs the same steps for both hardware tiles: open from the menu, check the type of the content,
// close without Ok.
TEST_F (TileEditDialogTest, MonitorAndDecoderTilesOpenTheirDialogs)
{
    registerTileEditDialogs();
    struct Case
    {
        std::function<std::unique_ptr<juce::Component>()> make;
        std::function<void (juce::Component&)> openProperties;
        // The three functions of a row belong together: openProperties casts without a check and
        // relies on make from the same row having built that type.
        std::function<bool (juce::Component*)> isItsDialog;
    };
    const Case cases[] = {
        { [] { return std::make_unique<MonitorViewComponent> (nullptr); },
          [] (juce::Component& c) { static_cast<MonitorViewComponent&> (c).handleMenu (5); },
          [] (juce::Component* d) { return dynamic_cast<MonitorEditComponent*> (d) != nullptr; } },
        { [] { return std::make_unique<DecoderViewComponent> (nullptr); },
          [] (juce::Component& c) { static_cast<DecoderViewComponent&> (c).handleMenu (5); },
          [] (juce::Component* d) { return dynamic_cast<DecoderEditComponent*> (d) != nullptr; } },
    };
    for (const auto& c : cases)
    {
        auto tile = c.make();
        c.openProperties (*tile);
        ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") != nullptr; }));
        auto* window = dialogTitled ("Plugin Edit");
        EXPECT_TRUE (c.isItsDialog (window->getContentComponent()));
        window->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") == nullptr; }));
    }
    // The editor factories are static and TearDown resets only the view factory, so they are
    // cleared here to keep them from later tests.
    MonitorViewComponent::setEditorFactory ({});
    DecoderViewComponent::setEditorFactory ({});
}

// Changes a running decoder tile from generation 2 to 1. The tile must swap its view for one of
// another class while the id, decoder and output stay the same.
TEST_F (TileEditDialogTest, ANewDecoderGenerationChosenInTheDialogTakesEffectOnOk)
{
    registerTileEditDialogs();
    DecoderViewComponent tile (nullptr);
    tile.setLayout (object ({ { "id", "DECTIL" }, { "window", "Wall" }, { "type", "decoder" }, { "layout", "layout" }, { "x", 0 }, { "y", 0 },
                              { "width", 400 }, { "height", 300 }, { "decoder_site_id", "DEC1" }, { "decoder_output", 2 }, { "decoder_type", 2 } }));
    // The starting point matters: if the tile did not begin as generation 2, the checks after Ok
    // would not show a change.
    ASSERT_EQ (tile.getDecoderType(), DecoderViewComponent::hdGeneration);

    tile.handleMenu (5);
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") != nullptr; }));
    auto* dialog = dynamic_cast<DecoderEditComponent*> (dialogTitled ("Plugin Edit")->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getEditPage(), dynamic_cast<VideoViewEditBase*> (tile.getEditor())) << "the decoder view's settings page is shown";
    ASSERT_TRUE (flushMessages());   // the stored generation's notice
    // The notice for the stored 2 was handled just before, so it cannot arrive after this choice
    // and write the old generation over it.
    dialog->getTypeCombo().setSelectedId (1, juce::sendNotificationSync);
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Edit") == nullptr; }));

    EXPECT_EQ (tile.getDecoderType(), DecoderViewComponent::firstGeneration);
    EXPECT_NE (dynamic_cast<DecoderControlV1*> (tile.getView()), nullptr) << "the running view is of the new generation";
    EXPECT_EQ (tile.getView()->getPid(), "DECTIL");
    EXPECT_EQ (tile.getView()->getDecoderSiteId(), "DEC1") << "the decoder and its output carry over";
    EXPECT_EQ (tile.getView()->getDecoderOutput(), 2);
    juce::var saved;
    // The layout must carry the new generation too, or the tile would return to the old one when
    // it is next loaded.
    tile.getLayout (saved);
    EXPECT_EQ (saved["decoder_type"], juce::var (1));
    MonitorViewComponent::setEditorFactory ({});
    DecoderViewComponent::setEditorFactory ({});
}
#endif
