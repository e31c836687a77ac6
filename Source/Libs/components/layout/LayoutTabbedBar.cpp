/*
 * Keeps the strip of layout tabs in step with the layout folder and turns clicks and menu choices
 * into "LayoutChanged" messages for the listeners. A left click goes through TabButton to
 * tabBarClicked, which sends the load; the framework then makes the tab current and
 * currentTabChanged notes it, or makes a layout when the tab is "+". The menu stores the clicked
 * index in menuTabIndex, and rename, delete or copy works on that tab later, so each tests the
 * index again. The flag rebuilding mutes currentTabChanged while tabs are cleared or removed.
 */
#include "LayoutTabbedBar.h"
#include <algorithm>
#include "FileRead.h"
#include "FileWrite.h"
#include "LayoutEditComponent.h"
#include "Logging.h"
#include "MessageComponent.h"
#include "UserFolders.h"
#include "Utilities.h"

namespace
{
LayoutTabbedBar::ProblemReport& problemReport()
{
    static LayoutTabbedBar::ProblemReport report;
    return report;
}

// The returned var holds a reference to the new object, so nothing has to delete it; the callers
// add the file names to that same object before sending it.
juce::var layoutMessage(const char* action)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "LayoutChanged");
    o->setProperty("origin", "LayoutTabbedBar");
    o->setProperty("action", action);
    return juce::var(o);
}

// Returns at once; onConfirm runs later, when the dialog ends with result 1. The bar is held as a
// SafePointer because it may be deleted while the dialog is open, and then the confirmation does
// nothing.
void launchDialog(juce::Component* content, const juce::String& title, juce::Component::SafePointer<LayoutTabbedBar> bar,
                  std::function<void(LayoutTabbedBar&)> onConfirm)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    if (auto* window = options.launchAsync())
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([bar, onConfirm](int result) {
                                                                       // Escape and the close button end the dialog with 0,
                                                                       // so closing it counts as a refusal.
                                                                       if (result == 1 && bar != nullptr)
                                                                           onConfirm(*bar);
                                                                   }));
}
} // namespace

// A tab that tells the bar about every left click before the framework makes it current.
class LayoutTabbedBar::TabButton : public juce::TabBarButton
{
public:
    TabButton(const juce::String& name, LayoutTabbedBar& o) : juce::TabBarButton(name, o), bar(o) {}
    void clicked(const juce::ModifierKeys& mods) override
    {
        // A popup click is left to the framework's clicked(), which calls popupMenuClickOnTab. The
        // load is sent from here and not from currentTabChanged because the framework does not
        // call that for the tab already current, so clicking the open layout's tab still asks for
        // it again.
        if (! mods.isPopupMenu())
            bar.tabBarClicked(getIndex(), getButtonText());
        juce::TabBarButton::clicked(mods);
    }

private:
    LayoutTabbedBar& bar;
};

LayoutTabbedBar::LayoutTabbedBar() : juce::TabbedButtonBar(juce::TabbedButtonBar::TabsAtTop) {}

LayoutTabbedBar::~LayoutTabbedBar()
{
    logPrintf("~LayoutTabbedBar");
}

void LayoutTabbedBar::setProblemReport(ProblemReport report)
{
    problemReport() = std::move(report);
}

juce::TabBarButton* LayoutTabbedBar::createTabButton(const juce::String& tabName, int)
{
    return new TabButton(tabName, *this);
}

juce::File LayoutTabbedBar::getLayoutFolder() const
{
    return layoutFolder != juce::File() ? layoutFolder : getUserFolder();
}

bool LayoutTabbedBar::isLayoutText(const juce::String& text)
{
    const auto value = parseUntrustedJson(text);
    if (value.getDynamicObject() == nullptr)
        return false;
    // The type of "LayoutFile" counts, not its value: {"LayoutFile": false} is a layout too.
    return value["LayoutFile"].isBool() || (value["controls"].getDynamicObject() != nullptr && value["topPanel"].getDynamicObject() != nullptr);
}

// An index outside the present tabs, such as -1, appends the tab. When no tab is current, the
// framework makes the first one current, which calls currentTabChanged.
void LayoutTabbedBar::addLayoutTab(const juce::String& name, int index)
{
    addTab(name, findColour(tabColourId), index);
}

void LayoutTabbedBar::scanLayoutFiles()
{
    // With no layout file in the folder, "+" is the first tab added and becomes current by itself;
    // without the flag currentTabChanged would then make a "new" layout and ask for it during a
    // mere scan.
    const juce::ScopedValueSetter<bool> quiet(rebuilding, true);
    clearTabs();
    // The tabs come in the order of the names, letters of either case alike (by their capitals,
    // as the folder listing of the layouts' first home gave them), not in the order the file
    // system happens to list them.
    auto files = getLayoutFolder().findChildFiles(juce::File::findFiles, false, "*.json");
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        // Names are compared as text, so "Cam_10" comes before "Cam_2". Names that differ only in
        // case are equal here and are settled by the second comparison, which keeps the order the
        // same from scan to scan.
        const auto x = a.getFileName().toUpperCase(), y = b.getFileName().toUpperCase();
        return x != y ? x.compare(y) < 0 : a.getFileName().compare(b.getFileName()) < 0;
    });
    for (const auto& file : files)
    {
        // A layout file is small; anything far larger is not one and is not read whole, and
        // what is no regular file (a named pipe, a link to a device) gets no tab.
        juce::String text;
        if (const auto read = readOwnTextFile(file, text, 64 * 1024 * 1024); read.failed())
        {
            logPrintf("LayoutTabbedBar: %s is not read: %s", file.getFullPathName().toRawUTF8(), read.getErrorMessage().toRawUTF8());
            continue;
        }
        if (! isLayoutText(text))
            continue;
        addLayoutTab(file.getFileNameWithoutExtension(), -1);
    }
    addLayoutTab(newTabName, -1);
}

void LayoutTabbedBar::selectLayout(const juce::String& layoutFileName)
{
    // Cut at the last dot: "a.b.json" looks for the tab "a.b". A name without a dot, or ".json"
    // alone, selects nothing, and so does a name that has no tab.
    const int dot = layoutFileName.lastIndexOfChar('.');
    const auto wanted = dot >= 0 ? layoutFileName.substring(0, dot) : juce::String();
    if (wanted.isEmpty())
        return;
    const auto names = getTabNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
        {
            // currentTabChanged still runs, but for a layout's name it just notes the index, so no
            // load is sent.
            setCurrentTabIndex(i, false);
            return;
        }
}

// A click on "+" sends nothing here, as currentTabChanged makes the new layout. An empty name with
// index 0 is how deleteCurrentLayout asks for whatever layout is now first.
void LayoutTabbedBar::tabBarClicked(int tabIndex, const juce::String& tabName)
{
    if (tabName.isNotEmpty() && tabName != newTabName)
    {
        logString("tabBarClicked:%s", tabName.toRawUTF8());
        sendLayoutLoad(tabName + ".json");
    }
    else if (tabIndex == 0)
    {
        const auto first = getTabNames()[0];
        if (first != tabName && first != newTabName)
            sendLayoutLoad(first + ".json");
    }
}

// Runs for every change of the current tab, by click or by code. A layout's tab is merely noted in
// lastTabIndex, while "+" makes a layout named "new" unless a tab of that name exists.
void LayoutTabbedBar::currentTabChanged(int index, const juce::String& name)
{
    logString("currentTabChanged:%s", name.toRawUTF8());
    if (rebuilding)
    {
        if (name != newTabName)
            lastTabIndex = index;
        return;
    }
    if (name != newTabName)
    {
        lastTabIndex = index;
        return;
    }
    if (getTabNames().contains("new"))
    {
        setCurrentTabIndex(lastTabIndex, true);
        return;
    }
    // The new tab takes the place of "+" and pushes it one to the right: A, B, + with index 2
    // becomes A, B, new, +. The calls below then move off "+" and onto index 2, which is now
    // "new".
    addLayoutTab("new", index);
    setCurrentTabIndex(0, false);
    setCurrentTabIndex(index, true);
    lastTabIndex = index;
    sendLayoutLoad("new.json");
}

void LayoutTabbedBar::popupMenuClickOnTab(int tabIndex, const juce::String& tabName)
{
    // Stored before the menu opens, because the choice arrives after this method has returned.
    menuTabIndex = tabIndex;
    if (tabName == newTabName)
        return;
    juce::PopupMenu menu;
    menu.addItem(2, "Rename");
    menu.addItem(1, "Delete");
    menu.addItem(3, "Copy");
    juce::Component::SafePointer<LayoutTabbedBar> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr)
            self->handleTabMenu(result);
    });
}

void LayoutTabbedBar::handleTabMenu(int result)
{
    if (result == 1)
        showDeleteDialog();
    else if (result == 2)
        showRenameDialog();
    else if (result == 3)
        copyCurrentLayout();
}

void LayoutTabbedBar::showRenameDialog()
{
    auto* edit = new LayoutEditComponent(this);
    launchDialog(edit, "Rename Layout", this, [](LayoutTabbedBar& bar) { bar.renameCurrentLayout(); });
    // The operator types the new name at once.
    edit->nameEditor->grabKeyboardFocus();
}

void LayoutTabbedBar::showDeleteDialog()
{
    launchDialog(new MessageComponent("Please confirm layout DELETION!!!!", 1), "Layout Deletion", this,
                 [](LayoutTabbedBar& bar) { bar.deleteCurrentLayout(); });
}

// Open tabs are checked as well as files, since a tab may have no file yet. "+" is itself in the
// tab list, so no layout can take that name. Only the emptiness test trims: " a" is accepted with
// its space.
juce::String LayoutTabbedBar::checkNewLayoutName(const juce::String& name) const
{
    if (name.trim().isEmpty())
        return "A layout needs a name.";
    // A control character makes a file name that a listing shows as another (or as none).
    const bool controlCharacter = [&] {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;
        return false;
    }();
    if (name.containsAnyOf("/\\") || name == "." || name == ".." || controlCharacter)
        return "\"" + name + "\" cannot be a layout name: it names a folder or a path.";
    if (getTabNames().contains(name) || getLayoutFolder().getChildFile(name + ".json").exists())
        return "A layout named \"" + name + "\" exists already.";
    return {};
}

bool LayoutTabbedBar::renameCurrentLayout()
{
    const auto names = getTabNames();
    // Taken and cleared at once, so a refused name is not used again by a later rename.
    const auto newName = pendingName;
    pendingName = {};
    // The tabs may have changed while the dialog was open, so the stored index is tested before
    // use.
    if (! juce::isPositiveAndBelow(menuTabIndex, names.size()) || names[menuTabIndex] == newTabName)
        return false;
    const auto oldName = names[menuTabIndex];
    if (const auto problem = checkNewLayoutName(newName); problem.isNotEmpty())
    {
        logString("Layout rename refused: %s", problem.toRawUTF8());
        reportProblem("Rename Layout", problem);
        return false;
    }
    // The file first: the tab shows the new name only when the file has it too. A tab whose
    // layout was never written has no file to move.
    const auto from = getLayoutFolder().getChildFile(oldName + ".json");
    const auto to = getLayoutFolder().getChildFile(newName + ".json");
    if (from.existsAsFile() && ! from.moveFileTo(to))
    {
        const auto problem = "The layout \"" + oldName + "\" could not be renamed to \"" + newName + "\".";
        logString("Layout rename failed: %s -> %s", from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8());
        reportProblem("Rename Layout", problem);
        return false;
    }
    sendLayoutRenamed(oldName + ".json", newName + ".json");
    setTabName(menuTabIndex, newName);
    return true;
}

bool LayoutTabbedBar::deleteCurrentLayout()
{
    const auto names = getTabNames();
    if (! juce::isPositiveAndBelow(menuTabIndex, names.size()) || names[menuTabIndex] == newTabName)
        return false;
    const auto fileName = names[menuTabIndex] + ".json";
    {
        const juce::ScopedValueSetter<bool> quiet(rebuilding, true);
        setCurrentTabIndex(0, false);
        removeTab(menuTabIndex);
    }
    if (getTabNames().size() <= 1)
    {
        // Without a layout tab nothing would be open: the default layout takes the place (read
        // from its file, or built in when there is none). It is opened before the deleted one
        // goes, so the layout on screen is stored in its own file first, as on every switch.
        addLayoutTab("defaultlayout", 0);
        setCurrentTabIndex(0, false);
        sendLayoutLoad("defaultlayout.json");
    }
    else
    {
        // The load goes out before the delete message on this path too, so the listeners are asked
        // for the next layout before they are told of the deletion.
        tabBarClicked(0, {});
        setCurrentTabIndex(0, true);
    }
    sendLayoutDeleted(fileName);
    return true;
}

bool LayoutTabbedBar::copyCurrentLayout()
{
    const auto names = getTabNames();
    if (! juce::isPositiveAndBelow(menuTabIndex, names.size()) || names[menuTabIndex] == newTabName)
        return false;
    const auto name = names[menuTabIndex];
    const auto folder = getLayoutFolder();
    const auto source = folder.getChildFile(name + ".json");
    juce::File target;
    for (int n = 2; n < 100000; ++n)
    {
        // The first free number from 2 up: "Lobby" gives "Lobby_2", or "Lobby_3" when that exists.
        // If none is free, target still exists after the loop and the test below refuses the copy.
        target = folder.getChildFile(name + "_" + juce::String(n) + ".json");
        if (! target.exists())
            break;
    }
    // A tab whose layout was never written has no source file and is reported as a failure as
    // well.
    if (! source.existsAsFile() || target.exists() || copyRegularFile(source, target, false).failed())
    {
        logString("Layout copy failed: %s -> %s", source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
        reportProblem("Copy Layout", "The layout \"" + name + "\" could not be copied.");
        return false;
    }
    addLayoutTab(target.getFileNameWithoutExtension(), -1);
    setCurrentTabIndex(0, false);
    setCurrentTabIndex(getNumTabs() - 1, true);
    sendLayoutLoad(target.getFileName());
    return true;
}

void LayoutTabbedBar::reportProblem(const juce::String& title, const juce::String& text)
{
    if (problemReport())
        problemReport()(title, text);
    else
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text);
}

void LayoutTabbedBar::sendToListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.layoutTabMessage(message); });
}

void LayoutTabbedBar::sendLayoutLoad(const juce::String& fileName)
{
    auto m = layoutMessage("load");
    m.getDynamicObject()->setProperty("layout", fileName);
    sendToListeners(m);
}

void LayoutTabbedBar::sendLayoutRenamed(const juce::String& oldFileName, const juce::String& newFileName)
{
    auto m = layoutMessage("rename");
    m.getDynamicObject()->setProperty("old", oldFileName);
    m.getDynamicObject()->setProperty("layout", newFileName);
    sendToListeners(m);
}

void LayoutTabbedBar::sendLayoutDeleted(const juce::String& fileName)
{
    auto m = layoutMessage("delete");
    m.getDynamicObject()->setProperty("layout", fileName);
    sendToListeners(m);
}
