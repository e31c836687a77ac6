/*
 * Keeps a key-driven list of folders and sites for one video view and closes it when no key comes
 * for a while. Showing the box starts the countdown and sends a folder request to the listeners;
 * the reply arrives as JSON text, replaces the rows and asks for a repaint. Keys move a cursor
 * held as a page start plus a row, and a choice either requests another folder or hands the site
 * to the view. The owner has to call tick, since the box runs no timer itself.
 */
#include "SystemSelectComponent.h"
#include "Utilities.h"

SystemSelectComponent::SystemSelectComponent(SoftKeyView* v) : view(v), pid(makeRandomString()) {}

void SystemSelectComponent::sendToListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.systemSelectMessage(message); });
}

void SystemSelectComponent::sendActionMessage(const juce::String& action)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "ActionMessage");
    o->setProperty("origin", "SystemSelectComponent");
    o->setProperty("action", action);
    sendToListeners(juce::var(o));
}

void SystemSelectComponent::sendFolderRequest(const juce::String& folderName)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SiteDatabase");
    o->setProperty("action", "get_database_list");
    o->setProperty("origin", "SystemSelectComponent");
    // The reply must bring this pid back, which is how a box tells its own answers from those
    // meant for another box.
    o->setProperty("pid", pid);
    o->setProperty("folderName", folderName);
    sendToListeners(juce::var(o));
}

int SystemSelectComponent::tick(int n)
{
    if (remaining == 0)
        return 0;
    remaining = juce::jmax(0, remaining - n);
    if (remaining == 0)
    {
        setVisible(false);
        sendActionMessage("repaint");
    }
    return remaining;
}

void SystemSelectComponent::visibilityChanged()
{
    if (isVisible())
    {
        remaining = openTicks;
        requestDatabaseList();
    }
}

void SystemSelectComponent::requestDatabaseList()
{
    remaining = openTicks;
    sendFolderRequest("root");
}

void SystemSelectComponent::actionListenerCallback(const juce::String& text)
{
    const auto m = parseUntrustedJson(text);
    if (m.getDynamicObject() == nullptr || m["origin"].toString() == "SystemSelectComponent" || m["type"].toString() != "SiteDatabase_Response"
        || m["pid"].toString() != pid || m["action"].toString() != "get_database_list")
        return;
    pageStart = 0;
    cursor = 0;
    entries.clear();
    // A matching reply without folders and servers still counts as a listing: the waiting line
    // goes and the list is empty.
    listed = true;
    for (const auto& folder : juce::StringArray::fromTokens(m["folders"].toString(), ",", {}))
        if (folder.isNotEmpty())
            entries.add("<" + folder + ">");
    for (const auto& server : juce::StringArray::fromTokens(m["servers"].toString(), ",", {}))
        if (server.isNotEmpty())
            entries.add(server);
    // Folders and sites are sorted together; the leading '<' puts folders ahead of names that
    // begin with a letter but behind those that begin with a digit.
    entries.sort(true);
    if (currentSite.isNotEmpty())
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i] == currentSite)
            {
                // Integer division finds the page: index 8 gives page start 6 and row 2. Without a
                // match both stay 0.
                pageStart = i / rowsPerPage * rowsPerPage;
                cursor = i % rowsPerPage;
            }
    sendActionMessage("repaint");
}

void SystemSelectComponent::moveDown()
{
    const int n = entries.size();
    // With 8 entries the second page starts at 6 and its last row is 1, so one more step down
    // wraps to the first page. An empty list gives -1 here, and the cursor falls back to 0.
    const int last = juce::jmin(n - pageStart, rowsPerPage) - 1;
    if (++cursor > last)
    {
        cursor = 0;
        pageStart = pageStart + rowsPerPage < n ? pageStart + rowsPerPage : 0;
    }
}

void SystemSelectComponent::moveUp()
{
    const int n = entries.size();
    const int last = juce::jmin(n - pageStart, rowsPerPage) - 1;
    if (--cursor < 0)
    {
        cursor = juce::jmax(0, last);
        if (pageStart > 0)
            pageStart -= rowsPerPage;
        else if (n % rowsPerPage != 0)
        {
            // Going up from the top of the list wraps to a partly filled last page: 8 entries give
            // page start 6 and row 1.
            pageStart = n / rowsPerPage * rowsPerPage;
            cursor = n % rowsPerPage - 1;
        }
    }
}

void SystemSelectComponent::handleKey(int code)
{
    if (! isVisible())
        return;
    // A key restarts the countdown even when the switch below ignores its code.
    remaining = openTicks;
    switch (code)
    {
        case 607:
            setVisible(false);
            remaining = 0;
            sendActionMessage("repaint");
            break;
        case 648:
        case 659:
            moveUp();
            sendActionMessage("repaint");
            break;
        case 649:
            moveDown();
            sendActionMessage("repaint");
            break;
        case 664:
        case 1037:
        {
            if (! listed)
                break;
            // An index out of range yields an empty string, so a choice in an empty list only
            // closes the box.
            const auto entry = entries[pageStart + cursor];
            if (entry.startsWith("<") && entry.endsWith(">") && entry.length() >= 2)
            {
                // The brackets come off before the request. The box stays open and shows the old
                // rows until the reply arrives.
                sendFolderRequest(entry.substring(1, entry.length() - 1));
                break;
            }
            if (view != nullptr && entry.isNotEmpty())
                view->sendCameraSelect(entry, 0, 0, 0, -1);
            setVisible(false);
            remaining = 0;
            sendActionMessage("repaint");
            break;
        }
        default:
            break;
    }
}

void SystemSelectComponent::paint(juce::Graphics& g)
{
    // The position within the tile is needed here because the graphics context is not shifted to
    // this box.
    const auto b = getBounds();
    const juce::Rectangle<int> inner(b.getX() + 5, b.getY() + 5, juce::jmax(b.getWidth() - 10, 0), juce::jmax(b.getHeight() - 10, 0));
    const int headerHeight = juce::jmin(inner.getHeight(), 40);
    auto& lf = getLookAndFeel();
    g.setColour(lf.findColour(juce::ListBox::backgroundColourId));
    g.fillRect(inner);
    g.setColour(lf.findColour(juce::ListBox::outlineColourId));
    g.drawRect(inner, 1);
    g.setColour(lf.findColour(juce::ListBox::textColourId));
    g.setFont(20.0f);
    g.drawText("System Select", inner.withHeight(headerHeight), juce::Justification::centred, true);
    g.setFont(15.0f);
    for (int row = 0; row < rowsPerPage && pageStart + row < entries.size(); ++row)
    {
        const juce::Rectangle<int> r(inner.getX(), inner.getY() + headerHeight + row * 20, inner.getWidth(), 20);
        if (row == cursor)
        {
            g.setColour(lf.findColour(juce::ToggleButton::tickColourId));
            g.fillRect(r);
        }
        g.setColour(lf.findColour(juce::ListBox::textColourId));
        g.drawText(entries[pageStart + row], r.reduced(4, 0), juce::Justification::centredLeft, true);
    }
}
