#include "LayoutDocument.h"
#include "Utilities.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "LayoutRecord.h"
#include "Logging.h"

LayoutDocument::LayoutDocument(const juce::File& layoutFile)
    : juce::FileBasedDocument("", "*.*", "Choose a layout file to load", "Save layout")
{
    setChangedFlag(false);
    setFile(layoutFile);
    if (loadFrom(layoutFile, false, false).failed())
        buildDefaultLayout();
    // Naming the file counts as a change for the base class; nothing has changed yet.
    setChangedFlag(false);
}

namespace
{
LayoutDocument::ProblemReport& problemReport()
{
    static LayoutDocument::ProblemReport report;
    return report;
}
}

void LayoutDocument::setProblemReport(ProblemReport report)
{
    problemReport() = std::move(report);
}

LayoutDocument::~LayoutDocument()
{
    // Written whatever characters the path holds: the user's last change is not dropped.
    if (hasChangedSinceSaved())
        if (const auto saved = saveToFile(); saved.failed())
            reportFailedSave(saved, "its latest changes are lost");
    logPrintf("~LayoutDocument");
}

void LayoutDocument::reportFailedSave(const juce::Result& saved, const juce::String& consequence)
{
    const auto text = "The layout " + getFile().getFileNameWithoutExtension() + " could not be saved (" + saved.getErrorMessage()
                      + "); " + consequence + ".";
    if (problemReport())
        problemReport()("Layout", text);
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Layout", text);
}

juce::Result LayoutDocument::saveNow()
{
    const auto saved = saveToFile();
    if (saved.failed())
        reportFailedSave(saved, "the console saves it again when the layout is stored next and when it quits");
    return saved;
}

void LayoutDocument::buildDefaultLayout()
{
    record = layoutrecord::buildDefaultLayout();
}

void LayoutDocument::setLayoutProperty(const juce::String& key, const juce::var& value)
{
    if (record.getDynamicObject() == nullptr)
        record = juce::var(new juce::DynamicObject());
    auto* root = record.getDynamicObject();
    root->setProperty("LayoutFile", true);
    root->setProperty(key, value);
    setChangedFlag(true);
}

juce::String LayoutDocument::getDocumentTitle()
{
    return getFile().getFileName();
}

namespace
{
// Far above any real layout; a larger file is not read into memory.
constexpr juce::int64 maxLayoutFileBytes = 64 * 1024 * 1024;
} // namespace

juce::Result LayoutDocument::loadDocument(const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail("no layout file");
    // The user's tiles are gone from the screen until the file is mended: the user is told
    // which file it was, and that it is kept.
    auto notRead = [&](const juce::String& why) {
        reportUnreadableFile("The layout " + file.getFullPathName() + " could not be used: " + why
                             + ". The built-in layout is shown instead. The file is kept: it is copied aside before "
                               "the layout is saved again.");
    };
    // The file may hold any bytes: they are read as UTF-8 where they are valid and as Latin-1
    // where not, so the text never holds broken UTF-8.
    juce::String text;
    if (const auto read = readOwnTextFile(file, text, maxLayoutFileBytes); read.failed())
    {
        logPrintf("LayoutDocument: %s: %s", file.getFullPathName().toRawUTF8(), read.getErrorMessage().toRawUTF8());
        unreadFile = file;
        notRead(read.getErrorMessage());
        return juce::Result::fail("unreadable layout file");
    }
    auto read = layoutrecord::readLayoutText(text);
    loadProblems = read.problems;
    if (! loadProblems.isEmpty())
    {
        logPrintf("LayoutDocument: %s: %s", file.getFullPathName().toRawUTF8(), loadProblems.joinIntoString("; ").toRawUTF8());
        if (file.getSize() > 0)
        {
            unreadFile = file;
            if (read.usedDefault)
                notRead(loadProblems.joinIntoString("; "));
        }
    }
    record = read.record;
    return read.usedDefault ? juce::Result::fail("not a layout") : juce::Result::ok();
}

juce::Result LayoutDocument::saveDocument(const juce::File& file)
{
    if (unreadFile != juce::File() && unreadFile == file && file.existsAsFile())
    {
        const auto copy = copyAsideAsBackup(file);
        if (copy == juce::File())
        {
            logPrintf("LayoutDocument: %s could not be copied aside; not overwritten", file.getFullPathName().toRawUTF8());
            return juce::Result::fail("the unread layout file could not be copied aside");
        }
        logPrintf("LayoutDocument: %s copied to %s", file.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8());
        unreadFile = juce::File();
    }
    const auto result = writeTextFileAtomically(file, juce::JSON::toString(record, false), ownerOnlyFileMode);
    if (result.failed())
        logPrintf("LayoutDocument: saving %s failed: %s", file.getFullPathName().toRawUTF8(), result.getErrorMessage().toRawUTF8());
    return result;
}

juce::Result LayoutDocument::saveToFile()
{
    const auto result = saveDocument(getFile());
    if (result.wasOk())
        setChangedFlag(false);
    return result;
}
