/*
 * Hosts one viewport that fills the window and passes layout and tile questions down to it. The
 * constructor links the two both ways: the window listens to the viewport, and the viewport hears
 * the window's action messages. releaseViewport undoes both links before deleting the viewport,
 * and later calls test for null because the window can outlive it.
 */
#include "DesktopWindow.h"
#include "Logging.h"

DesktopWindow::DesktopWindow()
{
    setOpaque(true);
    viewport = std::make_unique<DesktopWindowViewportComponent>();
    addAndMakeVisible(viewport.get());
    viewport->setOwner(this);
    viewport->addListener(this);
    addActionListener(viewport.get());
    // Comes last: setSize calls resized(), which can only place a viewport that already exists.
    setSize(800, 600);
}

DesktopWindow::~DesktopWindow()
{
    releaseViewport();
}

void DesktopWindow::releaseViewport()
{
    // Makes a second call harmless, so an early release can be followed by the destructor's.
    if (viewport == nullptr)
        return;
    removeActionListener(viewport.get());
    viewport->removeListener(this);
    viewport = nullptr;
}

void DesktopWindow::saveState(juce::var& state)
{
    if (viewport != nullptr)
        viewport->saveState(state);
}

void DesktopWindow::loadState(const juce::var& state)
{
    if (viewport != nullptr)
        viewport->loadState(state);
}

juce::StringArray DesktopWindow::getTileList()
{
    return viewport != nullptr ? viewport->getTileList() : juce::StringArray();
}

juce::StringPairArray DesktopWindow::getTileNames()
{
    return viewport != nullptr ? viewport->getTileNames() : juce::StringPairArray();
}

juce::StringArray DesktopWindow::getTileVariableNames(const juce::String& windowName)
{
    return viewport != nullptr ? viewport->getTileVariableNames(windowName) : juce::StringArray();
}

ScopeTile* DesktopWindow::findScope(const juce::String& windowName)
{
    return viewport != nullptr ? viewport->findScope(windowName) : nullptr;
}

void DesktopWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff0000ff));
}

void DesktopWindow::resized()
{
    logPrintf("DesktopWindow: %d %d %d %d", getX(), getY(), getWidth(), getHeight());
    if (viewport != nullptr)
        viewport->setBounds(0, 0, getWidth(), getHeight());
}
