/*
 * Runs StoreUser against real files in a temporary directory and compares the document's own
 * store, the global store and the JSON left on disk. Each test installs a global store through
 * GlobalStoreScope before it builds a document, and the document has loaded its file by the time
 * its constructor returns. Where the file is read back, that happens only after the document is
 * destroyed, so the checks see its final content.
 */
#include "StoreUser.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// EXPECT records a parse failure without ending the test, so the caller goes on with whatever
// parsed holds.
juce::var readBack(const juce::File& file)
{
    juce::var parsed;
    EXPECT_TRUE(juce::JSON::parse(file.loadFileAsString(), parsed).wasOk()) << file.loadFileAsString();
    return parsed;
}

// The destructor body clears the global pointer before the store member dies, so the pointer does
// not outlive its target. Declare the scope ahead of any StoreUser: locals die in reverse order,
// so the document still has a global store while it closes.
struct GlobalStoreScope
{
    GlobalStoreScope() { SysVarStoreVer2::setGlobalStore(&store); }
    ~GlobalStoreScope() { SysVarStoreVer2::setGlobalStore(nullptr); }
    SysVarStoreVer2 store;
};
}

TEST(StoreUser, StartUpCopiesTheFileIntoTheGlobalStoreAndWritesItBack)
{
    testsupport::TempDir dir("storeuser");
    const auto file = asFile(dir / "NonVolVar.json");
    // "Limit" appears twice: the later entry wins with "90" and "mph", yet the name keeps its
    // first place, so the written list is Limit, Mode.
    ASSERT_TRUE(file.replaceWithText(R"({"Variables":[
        {"Name":"Limit","Value":80,"Unit":"km/h"},
        {"Name":"Mode","Value":"day","Unit":""},
        {"Name":"Limit","Value":"90","Unit":"mph"},
        {"Value":"nameless"}]})"));
    GlobalStoreScope global;
    global.store.setVariable("Mode", "night");

    std::make_unique<StoreUser>(file).reset();

    EXPECT_EQ(global.store.getVariable("Limit").toString(), "90");
    EXPECT_EQ(global.store.getUnit("Limit"), "mph");
    EXPECT_EQ(global.store.getVariable("Mode").toString(), "day");
    // The nameless element reaches the global store but never the file.
    EXPECT_EQ(global.store.getVariable("").toString(), "nameless");

    const auto written = readBack(file);
    const auto* list = written["Variables"].getArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ((*list)[0]["Name"].toString(), "Limit");
    // toString() would give "90" for a number as well, so the type is checked separately.
    EXPECT_TRUE((*list)[0]["Value"].isString());
    EXPECT_EQ((*list)[0]["Value"].toString(), "90");
    EXPECT_EQ((*list)[0]["Unit"].toString(), "mph");
    EXPECT_EQ((*list)[1]["Name"].toString(), "Mode");
    EXPECT_EQ(juce::File(file).getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bak").size(), 0);
}

TEST(StoreUser, MissingFileIsCreatedWithAnEmptyList)
{
    testsupport::TempDir dir("storeuser");
    const auto file = asFile(dir / "NonVolVar.json");
    GlobalStoreScope global;
    {
        StoreUser doc(file);
        EXPECT_EQ(doc.getStore().getNumVariables(), 0);
        EXPECT_EQ(doc.getFile(), file);
        EXPECT_EQ(doc.getDocumentTitle(), "Empty");
    }
    const auto written = readBack(file);
    ASSERT_TRUE(written["Variables"].isArray());
    EXPECT_EQ(written["Variables"].getArray()->size(), 0);
}

TEST(StoreUser, UnreadableFileIsKeptAsBakBeforeTheDocumentReplacesIt)
{
    testsupport::TempDir dir("storeuser");
    const auto file = asFile(dir / "NonVolVar.json");
    // The text stops before the object, the array and the root are closed, so it cannot parse.
    const juce::String broken = "{\"Variables\": [{\"Name\": \"Precious\", \"Value\": \"42\"";
    ASSERT_TRUE(file.replaceWithText(broken));
    GlobalStoreScope global;
    juce::File kept;
    {
        StoreUser doc(file);
        EXPECT_EQ(doc.getStore().getNumVariables(), 0);
        // The path is copied out because the document is gone when the kept file is compared
        // below.
        kept = doc.getPreservedCopy();
        ASSERT_TRUE(kept.existsAsFile());
        doc.setVariable("New", "1", "");
    }
    EXPECT_EQ(kept.loadFileAsString(), broken);
    EXPECT_EQ(kept.getParentDirectory(), file.getParentDirectory());
    const auto written = readBack(file);
    const auto* list = written["Variables"].getArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ((*list)[0]["Name"].toString(), "New");
}

TEST(StoreUser, OptionsPageEditsReachTheFileAndRemovalsStayInTheGlobalStore)
{
    testsupport::TempDir dir("storeuser");
    const auto file = asFile(dir / "NonVolVar.json");
    GlobalStoreScope global;
    {
        StoreUser doc(file);
        doc.setVariable("Keep", "k", "u1");
        doc.setVariable("Drop", "d", "u2");
    }
    {
        // A second document on the same file shows that both names were saved, in the order they
        // were set.
        StoreUser page(file);
        EXPECT_EQ(page.getStore().getVariableNames(), juce::StringArray({ "Keep", "Drop" }));
        // The removal goes to the document's own store, while setVariable on the document also
        // reaches the global one.
        page.getStore().removeVariable("Drop");
        page.setVariable("Keep", "k2", "u3");
    }
    EXPECT_EQ(global.store.getVariable("Drop").toString(), "d");
    EXPECT_EQ(global.store.getVariable("Keep").toString(), "k2");
    EXPECT_EQ(global.store.getUnit("Keep"), "u3");
    const auto written = readBack(file);
    const auto* list = written["Variables"].getArray();
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ((*list)[0]["Name"].toString(), "Keep");
}

TEST(StoreUser, WriteFailureIsReportedNotTakenAsSuccess)
{
    testsupport::TempDir dir("storeuser");
    const auto file = asFile(dir / "NonVolVar.json");
    ASSERT_TRUE(file.createDirectory());   // something that cannot be replaced by a file
    GlobalStoreScope global;
    StoreUser doc(file);
    doc.setVariable("A", "1", "");
    // The four false arguments turn off the overwrite warning, file chooser, failure message and
    // wait cursor, so no dialog can block the test.
    EXPECT_EQ(doc.saveAs(file, false, false, false, false), juce::FileBasedDocument::failedToWriteToFile);
    EXPECT_TRUE(file.isDirectory());
}
