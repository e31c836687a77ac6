// Legacy site lists on a real folder tree: what reaches the site database, in which order.
#include "LegacySiteImport.h"
#include "StoredPassword.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
juce::File folder(const testsupport::TempDir& dir)
{
    return juce::File(dir.path().string());
}

void write(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
}

struct Recorder
{
    juce::StringArray messages;
    legacyimport::Broadcast broadcast()
    {
        return [this](const juce::var& m) { messages.add(juce::JSON::toString(m, true)); };
    }
};
}

TEST(LegacySiteImport, LinesSetTheirFieldsOnlyForTheirOwnKey)
{
    struct Case { const char* line; const char* key; const char* value; };
    for (const auto& c : { Case { "name=Depot", "name", "Depot" }, Case { "NAME=Depot", "name", "Depot" },
                           Case { "name =Depot", "name", "" }, Case { "username=bob", "name", "" },
                           Case { "address=http://h/a=b", "address", "http://h/a" }, Case { "name=", "name", "" },
                           Case { "nothing here", "name", "" } })
        EXPECT_EQ(legacyimport::valueFromLine(c.line, c.key), c.value) << c.line;

    testsupport::TempDir dir("legacysite");
    const auto file = folder(dir).getChildFile("siteinfo.ini");
    write(file, "[siteinfo]\nName=Ignored\nname =Ignored too\nusername=bob\nname=Depot\naddress=10.0.0.5=x\n"
                "siteid=S-7\nuserid=admin\npassword=first\ntelemetry=3\ndbproxy=1\nother=1\n");
    const auto site = legacyimport::readSiteFile(file, "North");
    ASSERT_TRUE(site.isObject());
    EXPECT_EQ(site["folder_name"].toString(), "North");
    EXPECT_EQ(site["group"].toString(), "Stored Image Servers");
    EXPECT_EQ(site["name"].toString(), "Depot");
    EXPECT_EQ(site["url"].toString(), "10.0.0.5");
    EXPECT_EQ(site["site_id"].toString(), "S-7");
    EXPECT_EQ(site["user"].toString(), "admin");
    EXPECT_EQ(site["pass_video"].toString(), "first");
    EXPECT_EQ(site["telm_mask"].toString(), "3");
    EXPECT_EQ(site["db_proxy"].toString(), "1");

    write(file, "name=Depot\n");
    EXPECT_TRUE(legacyimport::readSiteFile(file, {}).isVoid()) << "no [SITEINFO] first line";
    write(file, "");
    EXPECT_TRUE(legacyimport::readSiteFile(file, {}).isVoid());
}

TEST(LegacySiteImport, FoldersWithSubFoldersBecomeDatabaseFolders)
{
    testsupport::TempDir dir("legacytree");
    const auto sites = folder(dir).getChildFile("TarnWell/sites");
    write(sites.getChildFile("Alone/siteinfo.ini"), "[SITEINFO]\nname=Alone\n");
    write(sites.getChildFile("North/siteinfo.ini"), "[SITEINFO]\nname=Ignored: lies in the folder itself\n");
    write(sites.getChildFile("North/a/siteinfo.ini"), "[SITEINFO]\nname=A\n");
    write(sites.getChildFile("North/b/deeper/siteinfo.ini"), "[SITEINFO]\nname=Deep\n");
    ASSERT_TRUE(sites.getChildFile("North/empty").createDirectory().wasOk());
    write(sites.getChildFile("Broken/siteinfo.ini"), "not a site file\n");

    Recorder r;
    EXPECT_EQ(legacyimport::importTarnwellFolder(folder(dir), r.broadcast()), 4) << "the broken file counts, then is skipped";
    int folderAdds = 0, northSites = 0;
    bool folderFirst = false;
    for (const auto& text : r.messages)
    {
        const auto m = juce::JSON::parse(text);
        if (m["action"] == juce::var("folder_add"))
        {
            ++folderAdds;
            EXPECT_EQ(m["folder_name"].toString(), "North");
            folderFirst = northSites == 0;
            continue;
        }
        EXPECT_EQ(m["action"].toString(), "server_add");
        EXPECT_EQ(m["origin"].toString(), "MainActions");
        EXPECT_EQ((int) m["servtype"], 0);
        if (m["folder_name"] == juce::var("North"))
            ++northSites;
        else
            EXPECT_EQ(m["name"].toString(), "Alone");
        EXPECT_NE(m["name"].toString(), "Ignored: lies in the folder itself");
    }
    EXPECT_EQ(folderAdds, 1);
    EXPECT_EQ(northSites, 2);
    EXPECT_TRUE(folderFirst) << "the folder is announced before its sites";

    Recorder none;
    EXPECT_EQ(legacyimport::importTarnwellFolder(folder(dir).getChildFile("nowhere"), none.broadcast()), 0);
    EXPECT_TRUE(none.messages.isEmpty());
}

// An "epassword" is enciphered with the legacy salt and pass phrase the old product was
// installed with. Without them in the key file it deciphers to meaningless text: the site comes
// without a password and is named as such; with them the password is read.
TEST(LegacySiteImport, EncipheredPasswordsNeedTheLegacyValuesOfTheKeyFile)
{
    testsupport::TempDir dir("legacypass");
    const auto site = folder(dir).getChildFile("TarnWell/sites/Gate/siteinfo.ini");
    write(site, "[SITEINFO]\nname=Gate\naddress=10.0.0.7\nepassword=9XphDfuf49g+YaPCVES7hA==\n");

    struct Case { const char* keyFile; const char* expected; bool named; };
    const Case cases[] = {
        { "", "", true },   // a key file as a new installation writes it: no legacy values
        { R"({"stored_password_encipher": "10001,ffe000ff", "stored_password_decipher": "57edf941,ffe000ff",
              "legacy_salt": "0123456789abcdef", "legacy_passphrase": ""})", "", true },
        { R"({"stored_password_encipher": "10001,ffe000ff", "stored_password_decipher": "57edf941,ffe000ff",
              "legacy_salt": "0123456789abcdef", "legacy_passphrase": "Xq7Rt2Lm9Pz4Wk8Vb3"})", "video-Pass1", false },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto keys = folder(dir).getChildFile("keys" + juce::String(++n) + ".json");
        if (juce::String(c.keyFile).isNotEmpty())
        {
            write(keys, c.keyFile);
            ::chmod(keys.getFullPathName().toRawUTF8(), 0600);   // a key file is the user's alone
        }
        setInstallationKeyFile(keys);

        Recorder r;
        juce::StringArray withoutPassword;
        EXPECT_EQ(legacyimport::importTarnwellFolder(folder(dir), r.broadcast(), &withoutPassword), 1);
        ASSERT_EQ(r.messages.size(), 1);
        const auto added = juce::JSON::parse(r.messages[0]);
        EXPECT_EQ(added["pass_video"].toString(), c.expected) << n;
        EXPECT_EQ(withoutPassword.contains("Gate"), c.named) << n;
    }
    setInstallationKeyFile(juce::File());
}

// A link under a site folder ("ln -s .. up") made the walk take the site again at every level,
// and a folder that cannot be read was passed over without a word. Links are never followed and
// both are named; the walk runs as an ordinary user, for whom the locked folder really is shut.
TEST(LegacySiteImport, LinksAreNotFollowedAndWhatWasLeftOutIsNamed)
{
    testsupport::TempDir dir("legacylinks");
    const auto sites = folder(dir).getChildFile("TarnWell/sites");
    write(sites.getChildFile("North/a/siteinfo.ini"), "[SITEINFO]\nname=A\n");
    write(sites.getChildFile("North/b/siteinfo.ini"), "[SITEINFO]\nname=B\n");
    write(sites.getChildFile("Alone/siteinfo.ini"), "[SITEINFO]\nname=Alone\n");
    std::filesystem::create_directory_symlink("..", (dir / "TarnWell/sites/North/a/up"));
    std::filesystem::create_directory_symlink(dir / "TarnWell/sites/Alone", dir / "TarnWell/sites/Again");
    const auto locked = dir / "TarnWell/sites/North/locked";
    testsupport::makeUnreadableFolder(locked);

    legacyimport::ImportPlan plan;
    testsupport::runAsOrdinaryUser([&] { plan = legacyimport::planTarnwellImport(folder(dir)); });
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

    juce::StringArray names;
    for (const auto& m : plan.messages)
        names.add(m["action"].toString() + ":" + (m["action"] == juce::var("folder_add") ? m["folder_name"] : m["name"]).toString());
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), "folder_add:North,server_add:A,server_add:Alone,server_add:B") << "each site once";
    EXPECT_EQ(plan.count, 3);
    const auto leftOut = plan.leftOut.joinIntoString("\n");
    EXPECT_EQ(plan.leftOut.size(), 3) << leftOut;
    EXPECT_TRUE(leftOut.contains(juce::String((dir / "TarnWell/sites/North/a/up").string()) + ": symbolic link, not followed")) << leftOut;
    EXPECT_TRUE(leftOut.contains(juce::String((dir / "TarnWell/sites/Again").string()) + ": symbolic link, not followed")) << leftOut;
    EXPECT_TRUE(leftOut.contains(juce::String(locked.string()) + ": cannot be read")) << leftOut;
}
