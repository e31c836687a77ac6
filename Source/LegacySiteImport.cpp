#include "LegacySiteImport.h"
#include "FileRead.h"
#include "FolderWalk.h"
#include "Logging.h"
#include "StoredPassword.h"

namespace legacyimport
{
namespace
{
juce::StringArray splitAtEquals(const juce::String& line)
{
    juce::StringArray pieces;
    pieces.addTokens(line, "=", "");
    return pieces;
}

struct Rule
{
    const char* search;
    const char* key;
    const char* field;
    bool onlyWithValue;
};

const Rule rules[] = {
    { "name=", "name", "name", false },
    { "address=", "address", "url", false },
    { "siteid=", "siteid", "site_id", false },
    { "userid=", "userid", "user", false },
    { "password=", "password", "pass_video", true },
    { "epassword=", "epassword", "pass_video", true },
    { "telemetry=", "telemetry", "telm_mask", false },
    { "dbproxy=", "dbproxy", "db_proxy", false },
};
}

juce::String valueFromLine(const juce::String& line, const juce::String& key)
{
    const auto pieces = splitAtEquals(line);
    if (pieces.isEmpty() || ! pieces[0].equalsIgnoreCase(key))
        return {};
    return pieces.size() > 1 ? pieces[1] : juce::String();
}

void setPropertyFromLine(juce::DynamicObject& site, const juce::String& line, const juce::String& key, const juce::String& field)
{
    const auto pieces = splitAtEquals(line);
    if (! pieces.isEmpty() && pieces[0].equalsIgnoreCase(key))
        site.setProperty(juce::Identifier(field), pieces.size() > 1 ? pieces[1] : juce::String());
}

namespace
{
constexpr juce::int64 maxSiteFileBytes = 1024 * 1024;
}

juce::var readSiteFile(const juce::File& siteFile, const juce::String& folderName, bool* passwordNotRead)
{
    // A site file is a few hundred bytes of lines; what is no regular file, or far larger, is
    // no site file.
    juce::StringArray lines;
    juce::String text;
    if (const auto read = readOwnTextFile(siteFile, text, maxSiteFileBytes); read.failed())
    {
        logPrintf("Importing error: %s: %s", siteFile.getFileName().toRawUTF8(), read.getErrorMessage().toRawUTF8());
        return {};
    }
    lines.addLines(text);
    if (lines.isEmpty())
        return {};
    if (! lines[0].equalsIgnoreCase("[SITEINFO]"))
    {
        logPrintf("Importing error: %s", siteFile.getFileName().toRawUTF8());
        return {};
    }
    auto* site = new juce::DynamicObject();
    juce::var result(site);
    setPropertyFromLine(*site, "folder=" + folderName, "folder", "folder_name");
    setPropertyFromLine(*site, "group=Stored Image Servers", "group", "group");
    for (const auto& line : lines)
    {
        for (const auto& rule : rules)
        {
            if (! line.contains(rule.search))
                continue;
            if (rule.onlyWithValue && valueFromLine(line, rule.key).isEmpty())
                continue;   // an "epassword=" line also holds "password="
            if (juce::String(rule.key) == "epassword")
            {
                const auto& keys = getInstallationKeys();
                // Without the salt and pass phrase the old product was installed with, every
                // value deciphers to meaningless text: the site comes without a password.
                if (! keys.hasLegacySalt || keys.legacyPassPhrase.isEmpty())
                {
                    logPrintf("Importing %s: its enciphered password cannot be read without the legacy salt and pass phrase "
                              "of the key file; the site is imported without a password",
                              siteFile.getFullPathName().toRawUTF8());
                    if (passwordNotRead != nullptr)
                        *passwordNotRead = true;
                    break;
                }
                passwordCipher decoder;   // the installation's legacy salt
                site->setProperty("pass_video", decoder.decrypt(keys.legacyPassPhrase, valueFromLine(line, rule.key)));
                break;
            }
            setPropertyFromLine(*site, line, rule.key, rule.field);
            break;
        }
    }
    return result;
}

void addServer(const juce::var& site, const Broadcast& broadcast)
{
    auto* object = site.getDynamicObject();
    if (object == nullptr)
        return;
    object->setProperty("servtype", 0);
    object->setProperty("type", "SiteDatabase");
    object->setProperty("origin", "MainActions");
    object->setProperty("action", "server_add");
    broadcast(site);
}

namespace
{
void importSite(const juce::File& file, const juce::String& folderName, ImportPlan& plan)
{
    bool notRead = false;
    const auto site = readSiteFile(file, folderName, &notRead);
    if (notRead && site.isObject())
        plan.withoutPassword.add(site["name"].toString().isNotEmpty() ? site["name"].toString() : file.getParentDirectory().getFileName());
    addServer(site, [&plan](const juce::var& m) { plan.messages.add(m); });
}

// The folders below a folder, every depth, links not followed.
FolderWalkResult foldersBelow(const juce::File& folder, bool recursive)
{
    FolderWalkOptions options;
    options.recursive = recursive;
    options.includeFolders = true;
    options.includeFiles = false;
    return walkFolder(folder, options);
}
}

ImportPlan planTarnwellImport(const juce::File& root)
{
    ImportPlan plan;
    if (! root.isDirectory())
        return plan;
    const auto tarnwell = root.getChildFile("TarnWell");
    if (! tarnwell.isDirectory())
    {
        logPrintf("Error .tarnwell directory missing");
        return plan;
    }
    const auto sites = tarnwell.getChildFile("sites");
    if (! sites.isDirectory())
        return plan;
    auto top = foldersBelow(sites, false);
    plan.leftOut.addArray(top.leftOut);
    for (const auto& folder : top.folders)
    {
        auto walk = foldersBelow(folder, true);
        plan.leftOut.addArray(walk.leftOut);
        const auto& below = walk.folders;
        if (below.isEmpty())
        {
            const auto file = folder.getChildFile("siteinfo.ini");
            if (file.existsAsFile())
            {
                importSite(file, {}, plan);
                ++plan.count;
            }
            continue;
        }
        auto* folderAdd = new juce::DynamicObject();
        folderAdd->setProperty("type", "SiteDatabase");
        folderAdd->setProperty("origin", "FolderItem");
        folderAdd->setProperty("action", "folder_add");
        folderAdd->setProperty("folder_name", folder.getFileName());
        plan.messages.add(juce::var(folderAdd));
        for (const auto& sub : below)
        {
            const auto file = sub.getChildFile("siteinfo.ini");
            if (file.existsAsFile())
            {
                importSite(file, folder.getFileName(), plan);
                ++plan.count;
            }
        }
    }
    for (const auto& line : plan.leftOut)
        logPrintf("Importing Tarnwell sites: left out %s", line.toRawUTF8());
    logPrintf("Importing %d Tarnwell sites", plan.count);
    return plan;
}

int importTarnwellFolder(const juce::File& root, const Broadcast& broadcast, juce::StringArray* withoutPassword)
{
    const auto plan = planTarnwellImport(root);
    for (const auto& m : plan.messages)
        broadcast(m);
    if (withoutPassword != nullptr)
        withoutPassword->addArray(plan.withoutPassword);
    return plan.count;
}
}
