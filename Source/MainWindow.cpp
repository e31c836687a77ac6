#include "MainWindow.h"
#include "FileWrite.h"
#include "Logging.h"
#include "MainContentComponent.h"
#include "UserFolders.h"

namespace
{
constexpr int firstStartWidth = 1400, firstStartHeight = 800;
}

MainWindow::MainWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour::fromRGB(211, 211, 211), juce::DocumentWindow::allButtons, true)
{
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* c = juce::Desktop::getInstance().getComponent(i))
            c->sendLookAndFeelChange();

    // Everything the console keeps of its user lives here: no one else may read it.
    const auto folder = getUserFolder();
    for (const auto& done : { createOwnerOnlyFolder(folder), restrictFolderToOwner(folder) })
        if (done.failed())
            logPrintf("%s", done.getErrorMessage().toRawUTF8());
    settingsFile = folder.getChildFile("settings.json");

    setUsingNativeTitleBar(true);
    auto* content = new MainContentComponent(settingsFile);
    setContentOwned(content, true);
    setResizable(true, true);

    const auto& s = content->getSettings();
    const auto& normal = s.nonFullScreenBounds;
    const auto& full = s.fullScreenBounds;
    const juce::Rectangle<int> normalBounds(normal.x, normal.y, normal.width, normal.height);
    const juce::Rectangle<int> fullBounds(full.x, full.y, full.width, full.height);
    if (normal.x != -1 && normal.y != -1)
    {
        if (s.kioskMode || s.fullscreen)
        {
            // The bounds alone do not make the window full screen: marked full screen by them,
            // the switch below would not ask a window manager to take the window to full screen.
            if (auto* peer = getPeer())
            {
                peer->setBounds(fullBounds, false);
                peer->setNonFullScreenBounds(normalBounds);
            }
            setFullScreen(true);
            if (s.kioskMode)
            {
                setUsingNativeTitleBar(false);
                setTitleBarHeight(0);
            }
        }
        else
        {
            if (auto* peer = getPeer())
                peer->setNonFullScreenBounds(normalBounds);
            setBounds(normalBounds);
            storedPlace = normalBounds;
        }
    }
    else
    {
        const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds()) != nullptr
                              ? juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds())->userArea
                              : juce::Rectangle<int>(0, 0, getWidth(), getHeight());
        // Without a stored window the console opens large enough for the docked controls to show
        // every group between the side panels, as far as the display allows.
        setSize(juce::jmin(firstStartWidth, area.getWidth()), juce::jmin(firstStartHeight, area.getHeight()));
        setTopLeftPosition(area.getX() + area.getWidth() / 2 - getWidth() / 2,
                           area.getY() + area.getHeight() / 2 - getHeight() / 2);
    }

    setVisible(true);
    toFront(true);
    placedBounds = isFullScreen() ? normalBounds : getBounds();
    placed = true;
}

void MainWindow::leaveFullScreen()
{
    // The framework's own place to go back to is the first 256 by 256 of a window that started
    // in full screen, and the window passes through it on the way back.
    const auto back = placedBounds;
    setFullScreen(false);
    if (! back.isEmpty())
        setBounds(back);
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    placeInsideOnceFramed();
    noteBoundsChange();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    noteBoundsChange();
}

void MainWindow::placeInsideOnceFramed()
{
    // The stored bounds are those of the window's inside, as they are saved. A window manager
    // puts its frame where a window not yet framed asks to be, so the inside landed a frame's
    // border lower and to the right (and was saved there, a little further at every start).
    // Once the frame's size is known the window is asked for the stored place again, which now
    // allows for the frame. Without a window manager there is no frame and nothing moves.
    if (! storedPlace || isFullScreen() || isMinimised())
        return;
    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
    if (! frame || (frame->getTopAndBottom() == 0 && frame->getLeftAndRight() == 0))
        return;
    const auto wanted = *storedPlace;
    storedPlace.reset();
    if (getBounds().getPosition() != wanted.getPosition())
        setTopLeftPosition(wanted.getPosition());
}

void MainWindow::noteBoundsChange()
{
    if (! placed || isFullScreen() || isMinimised() || getBounds() == placedBounds)
        return;
    placedBounds = getBounds();
    if (auto* content = dynamic_cast<MainContentComponent*>(getContentComponent()))
        content->keepSettingsSoon();
}

MainWindow::~MainWindow()
{
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
