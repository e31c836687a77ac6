#include "LayoutStandIns.h"
#include "Utilities.h"
#include "FileWrite.h"
#include "Logging.h"
#include "UserFolders.h"

LayoutDocument::LayoutDocument(const juce::File& layoutFile)
    : juce::FileBasedDocument("", "*.*", "Choose a layout file to load", "Save layout")
{
    setFile(layoutFile);
    if (loadDocument(layoutFile).failed())
        value = buildDefaultLayout();
    setChangedFlag(false);
}

LayoutDocument::~LayoutDocument()
{
    if (hasChangedSinceSaved())
        saveDocument(getFile());
    logPrintf("~LayoutDocument");
}

juce::var LayoutDocument::buildDefaultLayout()
{
    auto* o = new juce::DynamicObject();
    o->setProperty("freestyleMode", false);
    return juce::var(o);
}

void LayoutDocument::setLayoutFile(const juce::String& propertyName, const juce::var& newValue)
{
    if (auto* o = value.getDynamicObject())
    {
        o->setProperty("LayoutFile", true);
        o->setProperty(propertyName, newValue);
    }
    setChangedFlag(true);
}

juce::String LayoutDocument::getDocumentTitle()
{
    return getFile().getFileName();
}

juce::Result LayoutDocument::loadDocument(const juce::File& file)
{
    juce::var parsed;
    if (! file.existsAsFile() || parseUntrustedJson(file.loadFileAsString(), parsed).failed() || ! parsed.isObject())
        return juce::Result::fail("Not a layout");
    value = parsed;
    return juce::Result::ok();
}

juce::Result LayoutDocument::saveDocument(const juce::File& file)
{
    const auto result = writeTextFileAtomically(file, juce::JSON::toString(value, false));
    if (result.failed())
        logPrintf("LayoutDocument: %s", result.getErrorMessage().toRawUTF8());
    return result;
}

LayoutTabbedBar::LayoutTabbedBar() : juce::TabbedButtonBar(juce::TabbedButtonBar::TabsAtTop) {}

LayoutTabbedBar::~LayoutTabbedBar()
{
    logPrintf("~LayoutTabbedBar");
}

void LayoutTabbedBar::selectLayout(const juce::String& layoutName)
{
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

ViewportComponent::ViewportComponent(int flag) : inMainWindow(flag) {}

void ViewportComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff202428));
}
