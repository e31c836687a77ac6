// The plug-in properties dialog over plug-in contents of the test's own, under the X display.
#include "PluginEditComponent.h"
#include "PluginManagerComponent.h"
#include "TestSupport.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>

using juce::var;

namespace
{
// A plug-in's own page: it reads and writes one property of the content.
struct Page : CustomPluginEditComponent
{
    // The height of 70 is what the dialog adds for a page; the width of 300 is replaced by the
    // dialog's own.
    Page() { setSize(300, 70); }
    void loadSettings(PluginEditComponent& d) override { loaded = d.getComponentProperty("rows"); }
    // Writes a value different from the one loaded, so a change from 4 to 9 proves that the page
    // was asked to save.
    void saveSettings(PluginEditComponent& d) override { d.setComponentProperty("rows", 9); }
    var loaded;
};

// A plug-in content reduced to a set of properties. It owns its page and lends it to the dialog,
// so a test declares the content first and lets it outlive the dialog.
struct Content : GuiComponents
{
    Content(bool framed, PluginManagerComponent* m, bool withPage) : frame(framed), manager(m)
    {
        if (withPage)
            page = std::make_unique<Page>();
    }
    void loadSettings(const var&) override {}
    var saveSettings() override { return {}; }
    var getProperty(const juce::String& name) override { return properties.getWithDefault(name, {}); }
    void setProperty(const juce::String& name, const var& value) override
    {
        properties.set(name, value);
        // Only writes through setProperty are logged. A test fills the properties directly, so the
        // log holds just what the dialog did.
        writes.add(name + "=" + value.toString());
    }
    bool hasPluginFrame() override { return frame; }
    PluginManagerComponent* getPluginManager() override { return manager; }
    // Null without a page, which tells the dialog to leave no room for one.
    juce::Component* getEditComponent() override { return page.get(); }
    bool frame;
    PluginManagerComponent* manager;
    std::unique_ptr<Page> page;
    juce::NamedValueSet properties;
    juce::StringArray writes;
};

// A modal parent for a dialog under test, which shows how the Ok button ends the modal state
// without opening a real window.
struct ModalHost : juce::Component
{
    explicit ModalHost(juce::Component& content)
    {
        addAndMakeVisible(content);
        setSize(content.getWidth(), content.getHeight());
        // The callback writes into this host, so a test has to run the message loop before the
        // host goes out of scope. The state is entered without taking the keyboard focus.
        enterModalState(false, juce::ModalCallbackFunction::create([this](int r) { result = r; }));
    }
    // -1 until the modal state has ended; Ok gives 1.
    int result = -1;
};

struct PluginEdit : ::testing::Test
{
    // A skip leaves the framework null, and TearDown, which still runs, only resets it.
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { framework = nullptr; }
    // A fixed 40 ms of messages, enough for the posted clicks and late notices these tests wait
    // for.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(40); }
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};
} // namespace

TEST_F(PluginEdit, TheDialogsShapeFollowsItsContent)
{
    struct Case
    {
        bool content, frame, page;
        int height;
    };
    // A page starts at y = 8, or at 128 below the frame's controls, and 32 pixels follow it: 8 +
    // 70 + 32 = 110 and 128 + 70 + 32 = 230.
    const Case cases[] = { { false, false, false, 50 }, { true, false, true, 40 + 70 }, { true, true, false, 160 }, { true, true, true, 160 + 70 } };
    for (const auto& c : cases)
    {
        Content content(c.frame, nullptr, c.page);
        PluginEditComponent dialog(c.content ? &content : nullptr);
        EXPECT_EQ(dialog.getWidth(), 380);
        EXPECT_EQ(dialog.getHeight(), c.height) << c.content << c.frame << c.page;
        EXPECT_EQ(dialog.windowCombo != nullptr, c.frame);
        EXPECT_EQ(dialog.opaquenessSlider != nullptr, c.frame);
        EXPECT_EQ(dialog.getHeight() - dialog.okButton.getY(), 25) << "Ok sits 25 pixels above the bottom";
        if (! c.content)
        {
            EXPECT_EQ(dialog.windowLabel->getText(), "No Properties");
        }
        if (c.page)
        {
            // The page is stretched to the dialog's 380 less 8 on either side, so 364, and keeps
            // its own height.
            EXPECT_EQ(dialog.editPage->getBounds(), juce::Rectangle<int>(8, c.frame ? 128 : 8, 364, 70));
            EXPECT_TRUE(dialog.editPage->isVisible());
        }
        if (! c.content)
        {
            // Ok has to close the dialog even when there is no content to write to.
            ModalHost host(dialog);
            dialog.okButton.triggerClick();
            pump();
            EXPECT_EQ(host.result, 1);
        }
    }
}

// Compares what takes effect while the dialog is open with what is written on Ok, for a listed
// window, an unlisted one, Global and an empty name.
TEST_F(PluginEdit, OpacityIsLiveAndOkWritesWindowAndTracking)
{
    // No test here needs a picture, so the video tiles get no view at all.
    VideoViewComponent::setViewFactory([](const juce::String&) { return nullptr; });
    PluginManagerComponent manager(nullptr, 0);
    manager.restoreLayout(juce::JSON::parse(R"({"videoplugins": [{"type": "kavro", "window": "North", "id": "n", "layout": "layout"},
                                                                 {"type": "kavro", "window": "South", "id": "s", "layout": "layout"}]})"));
    struct Case
    {
        const char* window;
        bool tracking;
        const char* writtenTracking;
    };
    // Global turns tracking off on Ok although the content had it on, whereas an empty name leaves
    // it on. Elsewhere is not in the list and still has to be kept as the window's name.
    const Case cases[] = { { "South", true, "1" }, { "Global", true, "0" }, { "", true, "1" }, { "Elsewhere", false, "0" } };
    for (const auto& c : cases)
    {
        Content content(true, &manager, true);
        content.properties.set("WindowName", c.window);
        content.properties.set("Tracking", c.tracking);
        content.properties.set("Opaqueness", 0.5);
        content.properties.set("rows", 4);
        PluginEditComponent dialog(&content);
        ASSERT_EQ(dialog.windowCombo->getNumItems(), 2);
        EXPECT_EQ(dialog.windowCombo->getItemText(0), "North");
        // Item ids start at 1, since a combo box uses 0 for no selection, so the second item has
        // id 2.
        EXPECT_EQ(dialog.windowCombo->getItemId(1), 2);
        EXPECT_FALSE(dialog.windowCombo->isEnabled());
        EXPECT_FALSE(dialog.trackingToggle->isEnabled());
        EXPECT_TRUE(dialog.opaquenessSlider->isEnabled());
        EXPECT_EQ(dialog.windowCombo->getText(), juce::String(c.window));
        EXPECT_EQ(dialog.opaquenessSlider->getValue(), 0.5);
        EXPECT_EQ(content.page->loaded, var(4));
        // The combo sends its change notice through the message loop, so the write it causes is
        // not there until messages have run.
        pump();
        if (juce::String(c.window).isNotEmpty())
        {
            EXPECT_EQ(content.writes, juce::StringArray({ "WindowName=" + juce::String(c.window) })) << "the combo's late notice writes the name once";
        }
        else
            EXPECT_TRUE(content.writes.isEmpty()) << "an empty name changes nothing in the combo, so nothing is written back";

        // A synchronous notice makes the slider's listener run inside this call, so the property
        // is checked with no messages in between and before Ok.
        dialog.opaquenessSlider->setValue(0.25, juce::sendNotificationSync);
        EXPECT_EQ((double) content.properties["Opaqueness"], 0.25) << "at once";
        ModalHost host(dialog);
        dialog.okButton.triggerClick();
        pump();
        EXPECT_EQ(host.result, 1);
        // Ok must write back the name it was given, also for names that are not in the list.
        EXPECT_EQ(content.properties["WindowName"].toString(), juce::String(c.window));
        EXPECT_EQ(content.properties["Tracking"].toString(), juce::String(c.writtenTracking == juce::String("1") ? "1" : "0")) << c.window;
        EXPECT_EQ(content.properties["rows"], var(9)) << "the page saved its values";
    }
    VideoViewComponent::setViewFactory(nullptr);
}

// Opens the dialog by its public entry point in a real window and checks that the callback comes
// after Ok.
TEST_F(PluginEdit, ShownAsItsOwnWindowAndAnnouncedOnlyAfterOk)
{
    Content content(false, nullptr, false);
    int confirmed = 0;
    PluginEditComponent::show(&content, [&] { ++confirmed; });
    juce::DialogWindow* window = nullptr;
    // The window is not handed back by show, so it is looked for among the desktop's components
    // while messages run.
    ASSERT_TRUE(testsupport::waitFor([&] {
        pump();
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
                window = w;
        return window != nullptr;
    }, std::chrono::seconds(5)));
    EXPECT_EQ(window->getName(), "Properties");
    // The dialog is the window's content, and its Ok button is pressed there directly.
    auto* dialog = dynamic_cast<PluginEditComponent*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    dialog->okButton.triggerClick();
    // The click and the closing go through the message loop, so the callback has to be waited for.
    ASSERT_TRUE(testsupport::waitFor([&] {
        pump();
        return confirmed == 1;
    }, std::chrono::seconds(5)));
}
