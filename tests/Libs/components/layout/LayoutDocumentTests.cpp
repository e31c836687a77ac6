/*
 * Runs LayoutDocument against real files in the fixture's temporary folder and checks four things:
 * the value in memory, the changed flag, the log and what is on disk afterwards. A typical test
 * writes a file, opens a document on it, changes a property and saves. Destroying a changed
 * document writes it too, so the inner blocks are part of the tests: they decide when that write
 * happens. The problem report is a static hook shared by all documents, so the test that sets it
 * also takes it out again.
 */
#include "LayoutDocument.h"
#include "LayoutTestSupport.h"
#include <fstream>

namespace fs = std::filesystem;

namespace
{
struct LayoutDocumentTest : GuiTest
{
    juce::File file(const std::string& name) { return juce::File((dir / name).string()); }
    // Counts the .bak files in the test folder whose name begins with the given one. rfind with
    // position 0 can match only at the start, so it works as a "starts with" test.
    int backups(const std::string& of)
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n += e.path().extension() == ".bak" && e.path().filename().string().rfind(of, 0) == 0 ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(LayoutDocumentTest, MissingFileOrFolderGivesTheDefaultQuietly)
{
    LogLines log;
    // A folder bearing a layout's name: the path exists but cannot be read as a file.
    fs::create_directories(dir / "folder.json");
    for (const auto* name : { "missing.json", "folder.json" })
    {
        LayoutDocument document(file(name));
        EXPECT_TRUE((bool) document.getValue()["LayoutFile"]) << name;
        EXPECT_FALSE((bool) document.getValue()["freestyleMode"]) << name;
        EXPECT_EQ((int) document.getValue()["mainview"]["tools"]["width"], 320) << name;
        EXPECT_FALSE(document.hasChangedSinceSaved()) << name;
        EXPECT_EQ(document.getDocumentTitle(), juce::String(name));
    }
    // Checked when both documents are gone, so a line logged by their destructors would count as
    // well.
    EXPECT_EQ(log.count("LayoutDocument: "), 0) << log.all();
}

TEST_F(LayoutDocumentTest, AnEmptyObjectLoadsWithoutKeysAndTheFirstChangeAddsLayoutFile)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // document opens it.
    std::ofstream(dir / "empty.json") << "{}";
    LayoutDocument document(file("empty.json"));
    // An empty object is a valid layout and is not filled up with defaults, unlike a missing file.
    EXPECT_EQ(document.getValue().getDynamicObject()->getProperties().size(), 0);
    document.setLayoutProperty("freestyleMode", false);
    // LayoutFile comes first, ahead of the key whose change brought it in.
    EXPECT_EQ(juce::JSON::toString(document.getValue(), true), R"({"LayoutFile": true, "freestyleMode": false})");
    EXPECT_TRUE(document.hasChangedSinceSaved());
}

TEST_F(LayoutDocumentTest, EveryKeySurvivesASaveAndALoad)
{
    const auto target = file("round.json");
    auto viewport = parse(R"({"videoplugins": [{"id": "AbC123", "window": "Main", "type": "kavro", "layout": "layout",
        "x": 4, "y": 8, "width": 640, "height": 480, "fullscreen": false, "displayTimeline": true, "mode": 1}],
        "guiplugins": [{"id": "g1", "type": 18, "action": "layout", "x": 1, "y": 2, "width": 0, "height": 0, "settings": {}}]})");
    {
        // The file does not exist yet, so this document starts from the default layout; that is
        // where the site width of 200 at the end comes from. The block ends its life, leaving the
        // second document only the file to read.
        LayoutDocument document(target);
        document.setLayoutProperty("freestyleMode", true);
        document.setLayoutProperty("dualView", true);
        document.setLayoutProperty("dualViewNum", 1);
        document.setLayoutProperty("freestyle", viewport);
        document.setLayoutProperty("freestyle-dualView", parse(R"({"videoplugins": [{"type": "kavro", "window": "Second"}]})"));
        ASSERT_TRUE(document.saveToFile().wasOk());
        EXPECT_FALSE(document.hasChangedSinceSaved());
    }
    LayoutDocument again(target);
    const auto& r = again.getValue();
    EXPECT_TRUE(again.getLoadProblems().isEmpty()) << again.getLoadProblems().joinIntoString("; ");
    EXPECT_EQ(r["freestyleMode"], juce::var(true));
    EXPECT_EQ(r["dualView"], juce::var(true));
    EXPECT_EQ(r["dualViewNum"], juce::var(1));
    // Compared as text because == on two object vars asks whether they are the same object, not
    // whether their contents match. The text also covers the order of the keys.
    EXPECT_EQ(juce::JSON::toString(r["freestyle"], true), juce::JSON::toString(viewport, true));
    EXPECT_EQ(r["freestyle-dualView"]["videoplugins"][0]["window"], juce::var("Second"));
    // The default layout's keys stay as they were built.
    EXPECT_EQ((int) r["mainview"]["site"]["width"], 200);
}

TEST_F(LayoutDocumentTest, ABrokenFileIsLoggedOnceAndCopiedAsideBeforeItIsReplaced)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* logged;
        // True where the text is no JSON object and the whole default layout takes its place.
        // False where only the offending key is dropped: types.json then has neither
        // "freestyleMode" nor a "mainview".
        bool defaults;
    } cases[] = {
        { "notjson.json", "{ \"mainview\": ", "not JSON", true },
        { "array.json", "[1, 2]", "not a JSON object", true },
        { "types.json", R"({"freestyleMode": "yes", "dualViewNum": 2})", "\"freestyleMode\" is not a bool", false },
    };
    for (const auto& c : cases)
    {
        std::ofstream(dir / c.name) << c.text;
        // A new log for each case, so that the count of one belongs to this file alone.
        LogLines log;
        {
            LayoutDocument document(file(c.name));
            EXPECT_EQ(log.count("LayoutDocument: "), 1) << c.name << "\n" << log.all();
            EXPECT_TRUE(log.count(c.logged) == 1) << log.all();
            EXPECT_EQ(document.getValue().hasProperty("mainview"), c.defaults) << c.name;
            // Bites only for types.json; the default layout brings its own "freestyleMode", and
            // there the condition is false from the start.
            EXPECT_FALSE(document.getValue().hasProperty("freestyleMode") && ! c.defaults);
            document.setLayoutProperty("freestyleMode", false);
            EXPECT_EQ(backups(c.name), 0) << "copied only when it is about to be overwritten";
            ASSERT_TRUE(document.saveToFile().wasOk());
            // The second save finds the file already replaced by good content and must not add
            // another copy.
            ASSERT_TRUE(document.saveToFile().wasOk());
        }
        // Counted after the document has gone, so a copy made on its way out would show. The loop
        // also compares the bytes, which backups() does not do.
        int copies = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".bak" && e.path().filename().string().rfind(c.name, 0) == 0)
            {
                ++copies;
                EXPECT_EQ(testsupport::readFile(e.path()), c.text);
            }
        EXPECT_EQ(copies, 1) << c.name;
        EXPECT_EQ(juce::JSON::parse(file(c.name))["freestyleMode"], juce::var(false)) << c.name;
    }
}

TEST_F(LayoutDocumentTest, BytesThatAreNotUtf8AreReadAsLatin1)
{
    // A layout written by another program in a single-byte code page: the name keeps its
    // characters and the layout still opens.
    std::ofstream(dir / "latin.json", std::ios::binary) << "{\"LayoutFile\": true, \"freestyleMode\": true, \"note\": \"Caf\xe9 \xff\"}";
    LayoutDocument document(file("latin.json"));
    EXPECT_TRUE((bool) document.getValue()["freestyleMode"]);
    // In Latin-1 the byte value is the code point: 0xe9 is U+00E9, which UTF-8 writes as c3 a9,
    // and 0xff is U+00FF, written as c3 bf.
    EXPECT_EQ(document.getValue()["note"].toString(), juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9 \xc3\xbf")));
}

TEST_F(LayoutDocumentTest, AFailedWriteIsReportedAndTheDocumentStaysChanged)
{
    // A plain file where the path needs a folder makes the write fail whatever rights the test
    // runs with.
    std::ofstream(dir / "plain-file") << "x";
    LogLines log;
    LayoutDocument document(juce::File((dir / "plain-file" / "layout.json").string()));
    document.setLayoutProperty("freestyleMode", true);
    EXPECT_TRUE(document.saveToFile().failed());
    EXPECT_TRUE(document.hasChangedSinceSaved());
    // Counted while the document still lives, since a changed document tries to write once more
    // when it goes.
    EXPECT_EQ(log.count("LayoutDocument: saving"), 1) << log.all();
}

// A document that goes with changes it cannot write (a full disc, here a file size limit) tells
// the operator that they are lost: the write failed into the log alone, and a layout switch
// went on as if it had been saved.
TEST_F(LayoutDocumentTest, ChangesThatCannotBeWrittenWhenTheDocumentGoesAreReported)
{
    juce::StringArray problems;
    LayoutDocument::setProblemReport([&](const juce::String& title, const juce::String& text) { problems.add(title + ": " + text); });
    const auto target = file("night.json");
    ASSERT_TRUE(target.replaceWithText(R"({"freestyleMode": false})"));
    {
        // Held by pointer so that it can go before the size limit does. Locals are destroyed in
        // reverse order, so a plain document declared here would outlive the limit and write after
        // it was lifted.
        auto document = std::make_unique<LayoutDocument>(target);
        document->setLayoutProperty("freestyleMode", true);
        // 8192 characters in one value push the file past the 4096 bytes allowed below.
        document->setLayoutProperty("notes", juce::String::repeatedString("x", 8192));
        testsupport::FileSizeLimit full(4096);
        document = nullptr;
    }
    ASSERT_EQ(problems.size(), 1);
    // The text before the first colon is the report's title, joined on by the lambda. The layout
    // is named without its extension: night for night.json.
    EXPECT_TRUE(problems[0].startsWith("Layout: The layout night could not be saved (")) << problems[0];
    EXPECT_EQ(target.loadFileAsString(), R"({"freestyleMode": false})") << "the file stays as it was";

    // Written, nothing is said.
    {
        LayoutDocument document(target);
        document.setLayoutProperty("freestyleMode", true);
    }
    // Still the one problem from the first half; the list was not cleared in between.
    EXPECT_EQ(problems.size(), 1);
    // The hook would otherwise outlive the local list it refers to.
    LayoutDocument::setProblemReport(nullptr);
}

TEST_F(LayoutDocumentTest, AChangedDocumentIsWrittenWhenItGoesWhateverItsPath)
{
    fs::create_directories(dir / "Jos\xc3\xa9");
    // The path holds UTF-8 bytes beyond ASCII, so it has to be converted as UTF-8 to name the
    // folder created above.
    const auto target = juce::File(juce::String::fromUTF8((dir.path().string() + "/Jos\xc3\xa9/layout.json").c_str()));
    {
        LayoutDocument document(target);
        document.setLayoutProperty("dualView", true);
    }
    // Nobody called saveToFile: the destructor wrote the file.
    ASSERT_TRUE(target.existsAsFile());
    EXPECT_EQ(juce::JSON::parse(target)["dualView"], juce::var(true));

    // Unchanged: nothing is written.
    const auto untouched = file("untouched.json");
    {
        // Holds the default layout, but loading a default does not count as a change.
        LayoutDocument document(untouched);
    }
    EXPECT_FALSE(untouched.existsAsFile());
}
