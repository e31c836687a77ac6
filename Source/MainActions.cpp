#include "MainActions.h"
#include "FileWrite.h"
#include "FileRead.h"
#include "FolderWalk.h"
#include "LegacySiteImport.h"
#include "Logging.h"
#include "MainContentComponent.h"
#include "OpenFilesChooser.h"
#include "DVDBurnComponent.h"
#include "PlaylistDownloadComponent.h"
#include "PlaylistFile.h"
#include "PlaylistModel.h"
#include "SysVarStoreVer2.h"
#include "UserFolders.h"
#include "Utilities.h"
#include "DesktopDialogs.h"

namespace
{
// A file pattern for each extension in every mix of letter case ("*.par;*.paR;...;*.PAR"): the
// file browser compares names by case on this platform, and copied recordings keep their names
// but not always their case.
juce::String caseVariants(std::initializer_list<const char*> extensions)
{
    juce::StringArray patterns;
    for (const juce::String extension : extensions)
        for (int mask = 0; mask < (1 << extension.length()); ++mask)
        {
            juce::String variant;
            for (int i = 0; i < extension.length(); ++i)
                variant += (mask >> i) & 1 ? juce::CharacterFunctions::toUpperCase(extension[i]) : extension[i];
            patterns.add("*." + variant);
        }
    return patterns.joinIntoString(";");
}

juce::String text(const juce::var& message, const char* key)
{
    return message.getProperty(key, juce::var()).toString();
}

juce::var makeMessage(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty(k, v);
    return juce::var(o);
}
}

MainActions::MainActions(MainContentComponent& o) : owner(o) {}

MainActions::~MainActions()
{
    *alive = false;
    fileReader.removeAllJobs(true, 10000);
    parImport.clear();
    logPrintf("~MainActions");
}

bool MainActions::isPlainLayoutName(const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf("/\\") && name != ".." && name != ".";
}

juce::String MainActions::worksheetLayoutName(const juce::String& worksheet, juce::String& reason)
{
    const auto folder = getUserFolder();
    auto name = worksheet.trim();
    if (name.containsAnyOf("/\\"))
    {
        const juce::File file(juce::File::isAbsolutePath(name) ? name : juce::String());
        if (file == juce::File() || file.getParentDirectory() != folder)
        {
            reason = "it is not a file of " + folder.getFullPathName();
            return {};
        }
        name = file.getFileName();
    }
    if (! isPlainLayoutName(name) || ! name.endsWithIgnoreCase(".json"))
    {
        reason = "it is no layout file name";
        return {};
    }
    for (const char* own : { "settings.json", "tarnwell.json", "NonVolVar.json" })
        if (name.equalsIgnoreCase(own))
        {
            reason = "it is the console's " + name;
            return {};
        }
    const auto file = folder.getChildFile(name);
    juce::String text;
    if (file.exists()
        && (! file.existsAsFile() || readOwnTextFile(file, text, 64 * 1024 * 1024).failed() || ! LayoutTabbedBar::isLayoutText(text)))
    {
        reason = "it holds no layout";
        return {};
    }
    return name;
}

juce::File MainActions::layoutFile(const juce::String& name)
{
    auto path = getUserFolder().getFullPathName() + juce::File::getSeparatorString() + name;
    if (path.endsWithChar('"') || path.endsWithChar('\''))
        path = path.dropLastCharacters(1);
    return juce::File(path);
}

void MainActions::broadcastMessage(const juce::var& message)
{
    if (broadcast)
        broadcast(message);
}

void MainActions::processAction(const juce::var& message)
{
    const auto type = text(message, "type");
    const auto action = text(message, "action");
    if (type == "MainAction" || type == "MenuAction")
    {
        if (action == "open_parfile")
        {
            // The framework's chooser takes no typed name when several files may be chosen.
            juce::Component::SafePointer<MainActions> self(this);
            OpenFilesChooser::launch("Choose files to open", getUserFolder(), caseVariants({ "par", "idx" }),
                                     [self](const juce::Array<juce::File>& files) {
                                         if (self != nullptr && ! files.isEmpty())
                                             self->openParFiles(files);
                                     });
        }
        else if (action == "open_playlist")
            chooseFiles("Choose playlist to open", "*.plst",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        [this, message](const juce::Array<juce::File>& files) { openPlaylist(files.getFirst(), message); });
        else if (action == "export_playlist")
            PlaylistDownloadComponent::show(message, getUserFolder());
        else if (action == "import_drive")
            chooseFiles("Choose Video Folder To Import", "*",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        [this](const juce::Array<juce::File>& files) { importVideoFolder(files.getFirst()); });
        else if (action == "import_folder")
            chooseFiles("Choose Folder To Import", "*.*",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        [this](const juce::Array<juce::File>& files) { importFolder(files.getFirst()); });
        else if (action == "update_scheme")
            broadcastMessage(message);
        else if (action == "tarnwell_import")
            importLegacySites(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
        else if (action == "export_dvd")
            chooseFiles("Please Select Directory To Export", "*.*",
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        [this](const juce::Array<juce::File>& files) { exportFolder(files.getFirst()); });
        else if (action == "snapshot")
            screenCapture();
        return;
    }
    if (type == "LayoutChanged")
    {
        if (action == "load")
            processLayoutAction(text(message, "layout"), true);
        else if (action == "rename")
            renameLayout(text(message, "old"), text(message, "layout"));
        else if (action == "delete")
            deleteLayoutFile(text(message, "layout"));
        else
        {
            // Any other change of the views: the settings are marked changed, and the layout is
            // written now, so that a tile moved or a camera chosen survives a crash.
            owner.setChangedFlag(true);
            owner.storeViewLayout();
            if (auto* document = owner.layoutDocument.get())
                document->save(false, false);
        }
        return;
    }
    if (type == "LayoutControl")
    {
        if (action == "change")
            processLayoutAction(text(message, "name"), (bool) message.getProperty("store_previous", false));
        else if (action == "update" || action == "visibility")
            broadcastMessage(message);
        return;
    }
    if (type == "AudioMessage" && action == "play")
        playSound(text(message, "path"));
}

void MainActions::chooseFiles(const juce::String& title, const juce::String& patterns, int flags,
                              std::function<void(const juce::Array<juce::File>&)> then)
{
    // The dialogs start in the console's documents folder, not wherever the program was started.
    auto chooser = std::make_shared<juce::FileChooser>(title, getUserFolder(), patterns, desktopFileDialogsAvailable());
    juce::Component::SafePointer<MainActions> self(this);
    chooser->launchAsync(flags, [self, chooser, then](const juce::FileChooser& fc) {
        if (self == nullptr || fc.getResults().isEmpty())
            return;   // cancelled
        then(fc.getResults());
    });
}

void MainActions::sendSiteEntry(const juce::var& entry)
{
    auto* site = entry.getDynamicObject();
    if (site == nullptr)
        return;
    site->setProperty("servtype", 1);
    site->setProperty("type", "SiteDatabase");
    site->setProperty("origin", "MainActions");
    site->setProperty("action", "server_add");
    broadcastMessage(entry);
}

void MainActions::openParFiles(const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add(f.getFullPathName());
    if (! paths.isEmpty())
        sendSiteEntry(parImport.createSiteEntry(paths));
}

void MainActions::importFolder(const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    logPrintf("ImportFolder %s", folder.getFullPathName().toRawUTF8());
    // The walk and the reading of the partitions run on the reader with an import of its own;
    // the entry is the message thread's once it is handed over.
    fileReader.addJob([this, token = alive, folder] {
        ParImport reader;
        juce::StringArray leftOut;
        const auto files = reader.findFiles(folder, &leftOut);
        auto entry = files.isEmpty() ? juce::var() : reader.createSiteEntry(files);
        juce::MessageManager::callAsync([this, token, folder, entry, leftOut] {
            if (! token->load())
                return;
            if (! leftOut.isEmpty())
                reportUnreadableFile("Import of " + folder.getFullPathName() + ": " + describeLeftOut(leftOut));
            sendSiteEntry(entry);
        });
    });
}

void MainActions::importVideoFolder(const juce::File& folder)
{
    if (! folder.isDirectory() || folder.getFileName().toLowerCase() != "video")
        return;
    logPrintf("Import %s", folder.getFullPathName().toRawUTF8());
    const auto files = parImport.AppendMasterIndex(folder);
    sendSiteEntry(parImport.createSiteEntry(files));
}

void MainActions::importLegacySites(const juce::File& root)
{
    // The site folders are read on the reader; the site database gets the sites on the message
    // thread, in the order of the folders.
    fileReader.addJob([this, token = alive, root] {
        auto plan = std::make_shared<legacyimport::ImportPlan>(legacyimport::planTarnwellImport(root));
        juce::MessageManager::callAsync([this, token, plan, root] {
            if (! token->load())
                return;
            for (const auto& m : plan->messages)
                broadcastMessage(m);
            // A menu entry that finds nothing says so, and where it looked.
            if (plan->count == 0)
                juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, "Import",
                                                       "Nothing to import: no KavroTarnwell site lists were found in "
                                                           + root.getChildFile("TarnWell").getChildFile("sites").getFullPathName());
            if (! plan->leftOut.isEmpty())
                reportUnreadableFile("Imports of legacy sites: " + describeLeftOut(plan->leftOut));
            if (! plan->withoutPassword.isEmpty() && juce::JUCEApplicationBase::getInstance() != nullptr)
                juce::AlertWindow::showMessageBoxAsync(
                    juce::MessageBoxIconType::WarningIcon, "Import",
                    "These sites were imported without their password, which cannot be read without the legacy salt and "
                        "pass phrase of the installation's key file; enter it in the site's properties: "
                        + plan->withoutPassword.joinIntoString(", "));
        });
    });
}

void MainActions::openPlaylist(const juce::File& file, const juce::var& message)
{
    fileReader.addJob([this, token = alive, file, action = text(message, "action")] {
        juce::Result refused = juce::Result::ok();
        auto opened = PlaylistFile::openPlaylistMessage(file, action, &refused);
        int entries = 0;
        if (auto* list = opened["list"].getArray())
        {
            entries = list->size();
            if (entries > PlaylistModel::maximumEntries)
                list->removeRange(PlaylistModel::maximumEntries, entries - PlaylistModel::maximumEntries);
        }
        // The message is the message thread's from here on; the reader keeps nothing of it.
        juce::MessageManager::callAsync([this, token, file, opened = std::move(opened), refused, entries] {
            if (! token->load())
                return;
            if (refused.failed())
            {
                reportUnreadableFile("The playlist " + file.getFullPathName() + " could not be opened: " + refused.getErrorMessage() + ".");
                return;
            }
            if (entries > PlaylistModel::maximumEntries)
            {
                const auto cut = "The playlist " + file.getFullPathName() + " holds " + juce::String(entries) + " entries; only its first "
                                 + juce::String(PlaylistModel::maximumEntries) + " were opened.";
                logPrintf("%s", cut.toRawUTF8());
                reportUnreadableFile(cut);
            }
            broadcastMessage(opened);
        });
    });
}

void MainActions::exportFolder(const juce::File& folder)
{
    // The walk reads the whole tree, perhaps of a slow drive: it runs on the reader, and the
    // message thread gets the collected items back.
    fileReader.addJob([this, token = alive, folder, own = ExportedMedia::PrivateFiles::ofThisConsole()] {
        auto collected = std::make_shared<DvdExport>();
        if (folder.isDirectory())
            collected->addFolderFiles(folder, own);
        // The items are the message thread's from here on.
        juce::MessageManager::callAsync([this, token, collected] {
            if (token->load())
                showDiscExport(*collected);
        });
    });
}

void MainActions::showDiscExport(DvdExport& collected)
{
    dvdExport.items.clear();
    dvdExport.items.swapWith(collected.items);
    dvdExport.leftOut = collected.leftOut;
    // A folder without a single file has nothing to burn: no dialog, but what could not be read
    // is still said.
    if (dvdExport.items.isEmpty())
    {
        if (! dvdExport.leftOut.isEmpty())
            reportUnreadableFile("Nothing to burn: no file could be collected. " + describeLeftOut(dvdExport.leftOut));
        return;
    }
    // The replay tool goes along from the folder "player" beside the console's program; the
    // autorun file is made in the console's own folder once a burn or image starts, and burned
    // from there. A folder of the shared temporary folder would let another user of the machine
    // put a folder of theirs in its place and change the file before it is read.
    const auto player = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(ExportedMedia::playerFolderName);
    DVDBurnComponent::show(dvdExport.prepareBurnMaterial(player, getUserFolder()), "Burn Downloaded Video");
}

void MainActions::screenCapture()
{
    broadcastMessage(makeMessage({ { "type", "ControlModeChange" }, { "origin", "PlaybackComponent" }, { "action", "change" },
                                   { "param", makeMessage({ { "type", 0 }, { "action", "ScreenCaptureSnapshot" } }) } }));
}

void MainActions::processLayoutAction(const juce::String& layoutName, bool storePrevious)
{
    if (owner.centreView == nullptr || ! isPlainLayoutName(layoutName))
        return;
    if (owner.layoutDocument != nullptr)
    {
        owner.storeViewLayout();
        owner.layoutDocument->setChangedFlag(storePrevious);
        owner.layoutDocument = nullptr;   // written to its file only when asked to store
    }
    owner.layoutDocument = std::make_unique<LayoutDocument>(layoutFile(layoutName));
    const auto& value = owner.layoutDocument->getValue();
    if (value.hasProperty("freestyleMode"))
    {
        owner.freestyleMode = (bool) value["freestyleMode"];
        owner.dualView = value.hasProperty("dualView") && (bool) value["dualView"];
        owner.dualViewNum = value.hasProperty("dualView") ? (int) value["dualViewNum"] : -1;
    }
    else
    {
        logPrintf("Import layout error");
        owner.dualView = false;
        owner.dualViewNum = -1;
        owner.freestyleMode = false;
    }
    owner.setFreestyleMode(false);
    if (owner.layoutTabBar != nullptr)
        owner.layoutTabBar->selectLayout(layoutName);
    // A "setValue" is carried out by the global store's own listener, so it goes out there.
    sendGlobalMessage(juce::JSON::toString(makeMessage({ { "type", "ScriptChange" }, { "origin", "MainActions" }, { "action", "setValue" },
                                                         { "name", "selected_tab_layout" }, { "value", layoutName } }),
                                           true));
    // The layout open is the one the next start opens.
    owner.keepSettings();
}

void MainActions::renameLayout(const juce::String& oldName, const juce::String& newName)
{
    if (! isPlainLayoutName(oldName) || ! isPlainLayoutName(newName))
        return;
    if (owner.layoutDocument != nullptr && owner.centreView != nullptr)
    {
        juce::var state;
        owner.centreView->saveState(state);
        owner.layoutDocument->setLayoutProperty(owner.mainViewKey, state);
        owner.layoutDocument->setLayoutProperty("freestyleMode", owner.freestyleMode);
        owner.layoutDocument = nullptr;
        logPrintf("layoutRename");
    }
    const auto from = layoutFile(oldName), to = layoutFile(newName);
    // Renaming a layout to itself keeps its file. The file is moved, not copied: a copy that
    // failed on a full disc had deleted the file of the new name first, and the layout then
    // opened under its new name was an empty one.
    if (from != to && from.existsAsFile() && ! from.moveFileTo(to))
    {
        logPrintf("layoutRename: %s could not be renamed to %s", from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8());
        processLayoutAction(oldName, true);
        return;
    }
    processLayoutAction(newName, true);
}

void MainActions::deleteLayoutFile(const juce::String& name)
{
    if (! isPlainLayoutName(name))
        return;
    const auto file = layoutFile(name);
    if (file.exists() && ! file.deleteFile())
    {
        logPrintf("layoutDelete: %s could not be deleted", file.getFullPathName().toRawUTF8());
        return;
    }
    // The layout on screen may be the one deleted: the only layout, whose place the tab bar gave
    // to the default layout of the same name just before. It goes without being written (the next
    // switch or the end would write it back with the tiles just deleted), and the default layout
    // opens in its place, empty when its file was the one deleted.
    if (auto* open = owner.layoutDocument.get(); open != nullptr && open->getFile() == file)
    {
        open->setChangedFlag(false);
        processLayoutAction("defaultlayout.json", false);
    }
}

void MainActions::playSound(const juce::String& relativePath)
{
    if (relativePath.isEmpty() || juce::File::isAbsolutePath(relativePath) || relativePath.contains(".."))
        return;
    // The reader looks at the file (a missing one plays nothing) off the message thread.
    if (owner.audioObject != nullptr)
        owner.audioObject->playWavFile(getUserFolder().getChildFile(relativePath));
}
