/*
 * Fills the tab bar from the layout files in the user folder and selects tabs by file name.
 */
#include "LayoutStandIns.h"
#include "Logging.h"
#include "UserFolders.h"

LayoutTabbedBar::LayoutTabbedBar() : juce::TabbedButtonBar(juce::TabbedButtonBar::TabsAtTop) {}

LayoutTabbedBar::~LayoutTabbedBar()
{
    logPrintf("~LayoutTabbedBar");
}

void LayoutTabbedBar::selectLayout(const juce::String& layoutName)
{
    // Tabs carry bare file names, so "main-layout.json" has to become "main-layout" to match.
    const auto wanted = juce::File::createFileWithoutCheckingPath(layoutName).getFileNameWithoutExtension();
    const auto names = getTabNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
            setCurrentTabIndex(i, false);
}

void LayoutTabbedBar::scanLayoutFiles()
{
    clearTabs();
    for (const auto& f : getUserFolder().findChildFiles(juce::File::findFiles, false, "*layout*.json"))
        addTab(f.getFileNameWithoutExtension(), findColour(0x1005816), -1);
}
