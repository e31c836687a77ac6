#pragma once
// The strip of tabs above the video area: one tab per layout file of the layout folder and a
// last tab "+" that makes a new layout. A click asks for a layout, the tab menu renames, deletes
// or copies one. Loading and deleting are the listener's (the main content's) work; the bar
// itself only copies a layout file and renames one, so that the tab changes only when the file
// did.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class LayoutTabbedBar : public juce::TabbedButtonBar
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // {"type": "LayoutChanged", "origin": "LayoutTabbedBar", "action": "load" | "rename" |
        // "delete", ["old": file name,] "layout": file name}
        virtual void layoutTabMessage(const juce::var& message) = 0;
    };

    static constexpr int tabColourId = 0x1005816;
    static constexpr const char* newTabName = "+";

    LayoutTabbedBar();
    ~LayoutTabbedBar() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // One tab per layout file of the folder (the user's layout folder unless a test names
    // another), then "+". Files that do not read as layouts get no tab.
    void scanLayoutFiles();
    void setLayoutFolder(const juce::File& folder) { layoutFolder = folder; }
    juce::File getLayoutFolder() const;
    // Makes the tab of a layout file current without any message.
    void selectLayout(const juce::String& layoutFileName);

    // The name the rename dialog leaves for renameCurrentLayout.
    void setPendingName(const juce::String& name) { pendingName = name; }
    const juce::String& getPendingName() const { return pendingName; }

    // Framework callbacks; tabBarClicked comes with every left click, before the tab is made
    // current.
    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    void popupMenuClickOnTab(int tabIndex, const juce::String& tabName) override;
    void tabBarClicked(int tabIndex, const juce::String& tabName);

    // The tab menu's actions on the tab it was opened on (menuTabIndex).
    void handleTabMenu(int result);
    void setMenuTabIndex(int index) { menuTabIndex = index; }
    int getMenuTabIndex() const { return menuTabIndex; }
    // The menu's dialogs; their confirmation calls the actions below.
    void showRenameDialog();
    void showDeleteDialog();
    // Each returns false, and changes nothing, when it could not be done (the reason is logged
    // and shown to the user).
    bool renameCurrentLayout();
    bool deleteCurrentLayout();
    bool copyCurrentLayout();

    void sendLayoutLoad(const juce::String& fileName);
    void sendLayoutRenamed(const juce::String& oldFileName, const juce::String& newFileName);
    void sendLayoutDeleted(const juce::String& fileName);

    // Why a typed layout name cannot be used ("" when it can): empty, a path, "." or "..", or the
    // name of a tab or of a file in the layout folder.
    juce::String checkNewLayoutName(const juce::String& name) const;
    // A layout file: "LayoutFile" is a bool, or "controls" and "topPanel" are both objects.
    static bool isLayoutText(const juce::String& text);
    int getLastTabIndex() const { return lastTabIndex; }

    // Where failures are told to the user; a message box unless a test takes them.
    using ProblemReport = std::function<void(const juce::String& title, const juce::String& text)>;
    static void setProblemReport(ProblemReport report);

protected:
    juce::TabBarButton* createTabButton(const juce::String& tabName, int tabIndex) override;

private:
    class TabButton;

    void addLayoutTab(const juce::String& name, int index);
    void reportProblem(const juce::String& title, const juce::String& text);
    void sendToListeners(const juce::var& message);

    ListenerSet<Listener> listeners;
    juce::String pendingName;
    int menuTabIndex = 0;
    int lastTabIndex = 0;
    juce::File layoutFolder;
    // While the bar itself rebuilds or removes tabs, the framework's automatic choice of a
    // current tab is no click: "+" made current that way creates nothing.
    bool rebuilding = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LayoutTabbedBar)
};
