#pragma once
// The site tree under a real X display: a window with the site panel, the real site database
// over a file in a temporary home, the active-alarm list, and the message routes the console's
// owners (plug-in manager, main view, main content) give them. Mouse input goes through the
// window's peer as the X event loop hands it on, so the tree view's own click, selection and
// drag handling runs.
#include "ActiveAlarms.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "SitePanelComponent.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <unistd.h>

#include <X11/Xlib.h>
// Xlib names that clash with the framework's.
#undef Bool
#undef Status
#undef None
#undef KeyPress
#undef KeyRelease
#undef Always
#include <functional>

namespace sitetreetest
{
using namespace std::chrono_literals;

inline juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    return juce::var(o);
}

inline juce::var array(std::initializer_list<juce::var> items) { return juce::var(juce::Array<juce::var>(items)); }

inline std::string json(const juce::var& v) { return juce::JSON::toString(v, true).toStdString(); }

inline void pump(int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs the message loop until the predicate holds.
inline bool pumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 5s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (predicate())
            return true;
        pump(10);
    }
    return predicate();
}

// Runs the message loop until the messages posted so far have been dispatched, and those they
// posted in turn (a click, the dialog result it posts, ...), down to the given depth: each round
// posts a message of its own and waits for it.
inline bool dispatchPosted(int depth = 3)
{
    for (int round = 0; round < depth; ++round)
    {
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        if (! pumpUntil([reached] { return *reached; }))
            return false;
    }
    return true;
}

// The rows below an item as "name" lines indented by depth (the tree's own unique names).
inline void describeRows(juce::TreeViewItem& item, int depth, juce::StringArray& out)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* child = item.getSubItem(i);
        out.add(juce::String::repeatedString("  ", depth) + child->getUniqueName());
        describeRows(*child, depth + 1, out);
    }
}

// A menu's entries as "text[flags]" (t ticked, d disabled), "-" for a separator.
inline juce::StringArray describeMenu(const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            out.add("-");
            continue;
        }
        juce::String flags;
        if (item.isTicked)
            flags << "t";
        if (! item.isEnabled)
            flags << "d";
        out.add(item.text + (flags.isEmpty() ? "" : "[" + flags + "]"));
    }
    return out;
}

// The open modal dialog whose content is a T, or null.
template <typename T>
T* findOpenDialog()
{
    std::function<T*(juce::Component&)> search = [&search](juce::Component& c) -> T* {
        if (auto* t = dynamic_cast<T*>(&c))
            return t;
        for (auto* child : c.getChildren())
            if (auto* t = search(*child))
                return t;
        return nullptr;
    };
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* c = modal->getModalComponent(i))
            if (auto* t = search(*c))
                return t;
    return nullptr;
}

template <typename T>
T* waitForDialog()
{
    T* found = nullptr;
    pumpUntil([&found] { return (found = findOpenDialog<T>()) != nullptr; });
    return found;
}

// Collects messages; every listener kind of the tree's owners.
struct MessageLog
{
    juce::Array<juce::var> messages;
    void add(const juce::var& m) { messages.add(m); }
    juce::Array<juce::var> withAction(const juce::String& action) const
    {
        juce::Array<juce::var> found;
        for (const auto& m : messages)
            if (m.getProperty("action", {}).toString() == action)
                found.add(m);
        return found;
    }
    void clear() { messages.clear(); }
};

// The window the panel lives in.
class PanelWindow : public juce::DocumentWindow
{
public:
    PanelWindow(const juce::String& title, juce::Component& content)
        : juce::DocumentWindow(title, juce::Colours::black, 0, false)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setContentNonOwned(&content, true);
        // Away from where other programs' test windows usually open, since a window covered by
        // another one would not show its own pixels in a screenshot.
        const int spread = (int) (::getpid() % 97);
        auto area = juce::Rectangle<int>(0, 0, 1920, 1080);
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            area = display->userArea;
        setTopLeftPosition(juce::jmax(0, juce::jmin(1400 + spread, area.getRight() - getWidth())),
                           juce::jmax(0, juce::jmin(120 + spread, area.getBottom() - getHeight())));
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }
    ~PanelWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

// Mouse input through the window's peer.
class Mouse
{
public:
    void down(juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        buttons = button;
        send(c, local, buttons);
    }
    void move(juce::Component& c, juce::Point<int> local) { send(c, local, buttons); }
    void up(juce::Component& c, juce::Point<int> local)
    {
        buttons = {};
        send(c, local, buttons);
    }
    void click(juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        down(c, local, button);
        pump(5);
        up(c, local);
        pump(5);
    }
    // Press, move in steps (so drag detection and drop targets follow), release. The window the
    // press was in keeps every event of the gesture, also over another window, as X's pointer
    // grab does.
    void drag(juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end, int steps = 12)
    {
        down(from, start);
        auto* peer = from.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto a = from.localPointToGlobal(start).toFloat();
        const auto b = to.localPointToGlobal(end).toFloat();
        for (int i = 1; i <= steps; ++i)
        {
            const auto p = a + (b - a) * ((float) i / (float) steps);
            sendScreen(*peer, p, buttons);
            pump(15);
        }
        buttons = {};
        sendScreen(*peer, b, buttons);
        pump(20);
    }

private:
    void send(juce::Component& c, juce::Point<int> local, juce::ModifierKeys mods)
    {
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr) << "the component is not on screen";
        sendScreen(*peer, c.localPointToGlobal(local).toFloat(), mods);
    }
    void sendScreen(juce::ComponentPeer& peer, juce::Point<float> screen, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        time += 40;
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, peer.globalToLocal(screen), mods,
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ModifierKeys buttons;
    int64_t time = juce::Time::currentTimeMillis();
};

// Puts the window above every other one. Without a window manager the framework's own
// toFront only asks one, so the request goes to the X server itself.
inline void raise(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    if (Display* display = XOpenDisplay(nullptr))
    {
        XRaiseWindow(display, (Window) (uintptr_t) peer->getNativeHandle());
        XSync(display, False);
        XCloseDisplay(display);
    }
}

// HOME, the installation key and the framework for one test.
class Environment
{
public:
    Environment()
    {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        setInstallationKeyFile(juce::File((home / ".config" / "keys.json").string()));
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        getUserFolder().createDirectory();
    }
    ~Environment()
    {
        // A drop fades the drag picture out on its own window: gone before the display is.
        pumpUntil([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3s);
        pump(30);
        framework = nullptr;
    }
    testsupport::TempDir home { "sitetree" };

private:
    testsupport::WindowAtoms atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// The console's part around a panel: the database, the alarm list and the routes between them
// and the panel, as the main view and the main content component give them.
class Console : public SitePanelComponent::Listener, public SiteDatabase::Listener, public ActiveAlarms::Listener
{
public:
    explicit Console(const juce::File& databaseFile, int width = 320, int height = 720)
    {
        registerSiteDatabaseQueries();
        database = std::make_unique<SiteDatabase>(databaseFile);
        database->addListener(this);
        alarms = std::make_unique<ActiveAlarms>();
        alarms->addListener(this);
        panel = std::make_unique<SitePanelComponent>();
        panel->setSize(width, height);
        panel->addListener(this);
        window = std::make_unique<PanelWindow>(windowTitle(), *panel);
        pumpUntil([this] { return panel->isShowing(); });
        waitForRebuild();
    }
    ~Console() override
    {
        window = nullptr;
        panel = nullptr;
        alarms = nullptr;
        database = nullptr;
    }

    // Panel -> database and tiles (what the plug-in frame's owner or the main view does).
    void sitePanelChanged(const juce::var& message) override
    {
        fromPanel.add(message.clone());   // the database completes some requests in place
        if (message.getProperty("type", {}).toString() == "SiteDatabase" && database != nullptr)
            database->handleRequest(message);
    }
    // Database and alarm list -> every panel, as action messages.
    void siteDatabaseMessage(const juce::var& message) override
    {
        fromDatabase.add(message);
        relay(message);
    }
    void activeAlarmsMessage(const juce::var& message) override
    {
        fromAlarms.add(message);
        relay(message);
    }

    // Announces a change as the database does and waits until the deferred rebuild has run.
    void waitForRebuild()
    {
        const int before = root().getRebuildCount();
        SiteDatabase::notifyHierarchyChanged();
        EXPECT_TRUE(pumpUntil([&] { return root().getRebuildCount() > before; }, 10s)) << "the tree did not rebuild";
        pump(20);
    }

    TopLevelItem& root() { return panel->getSiteTree().getRoot(); }
    juce::TreeView& treeView() { return panel->getSiteTree().getTreeView(); }
    juce::StringArray rows()
    {
        juce::StringArray out;
        describeRows(root(), 0, out);
        return out;
    }
    // The row with this unique name along the path ("Stored Image Servers_grp", "Yard_folder", ...).
    juce::TreeViewItem* find(std::initializer_list<const char*> path)
    {
        juce::TreeViewItem* item = &root();
        for (const char* name : path)
        {
            juce::TreeViewItem* next = nullptr;
            for (int i = 0; i < item->getNumSubItems() && next == nullptr; ++i)
                if (item->getSubItem(i)->getUniqueName() == name)
                    next = item->getSubItem(i);
            if (next == nullptr)
                return nullptr;
            item = next;
        }
        return item;
    }
    // The middle of a row's text in the tree view's coordinates (after the view laid it out).
    juce::Point<int> rowPoint(juce::TreeViewItem& item, int xOffset = 30)
    {
        // Relative to the visible area, which fills the tree view; the height is the row's own.
        // The tree view lays its rows out asynchronously: ready once the point hits this row.
        juce::Point<int> point;
        const bool laidOut = pumpUntil([&] {
            const auto area = item.getItemPosition(true);
            point = { area.getX() + xOffset, area.getY() + item.getItemHeight() / 2 };
            return treeView().getItemAt(point.y) == &item;
        });
        EXPECT_TRUE(laidOut) << "row " << item.getUniqueName() << " is not on screen";
        return point;
    }

    // One title per test program, so a screenshot finds this program's window.
    static std::string windowTitle() { return "Site tree test " + std::to_string(::getpid()); }

    MessageLog fromPanel, fromDatabase, fromAlarms;
    testsupport::TempDir pictures { "sitetree-shots" };
    std::unique_ptr<SiteDatabase> database;
    std::unique_ptr<ActiveAlarms> alarms;
    std::unique_ptr<SitePanelComponent> panel;
    std::unique_ptr<PanelWindow> window;

    // The window as the X server shows it, saved in the case's own folder (a name shared with
    // another case running at once would be written over between the capture and its reading).
    // Other test programs open windows too and one may cover this one: the window is raised and
    // captured until the capture agrees with what the window paints of itself.
    juce::Image screenshot(const std::string& fileName)
    {
        const auto file = pictures / fileName;
        juce::Image picture;
        const bool agreed = pumpUntil([&] {
            window->repaint();
            raise(*window);
            pump(100);
            if (! testsupport::saveWindowScreenshot(windowTitle(), file))
                return false;
            picture = juce::ImageFileFormat::loadFrom(juce::File(file.string()));
            const auto painted = window->createComponentSnapshot(window->getLocalBounds());
            if (! picture.isValid() || picture.getWidth() != painted.getWidth() || picture.getHeight() != painted.getHeight())
                return false;
            int differing = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                {
                    const auto a = picture.getPixelAt(x, y), b = painted.getPixelAt(x, y);
                    if (std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue()) > 24)
                        ++differing;
                }
            // The same drawing code made both: any difference is something on top.
            return differing == 0;
        }, 15s);
        EXPECT_TRUE(agreed) << "the window on screen never showed what it paints (covered, or not repainted)";
        return picture;
    }

private:
    void relay(const juce::var& message)
    {
        if (message.getProperty("type", {}).toString() == "SiteDatabaseChanged" && panel != nullptr)
            panel->actionListenerCallback(juce::JSON::toString(message));
    }
};
} // namespace sitetreetest
