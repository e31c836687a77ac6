/*
 * Checks the step from text to layout record without files or windows. Reading has two outcomes:
 * text that is not a JSON object is replaced as a whole by the default layout and gives one
 * reason, while an object is kept, less the parts that do not fit, with the reasons listed in
 * problems. The tests go from the default layout through unusable text and wrong types to item
 * lists, and end by reading the default back.
 */
#include "LayoutRecord.h"
#include <gtest/gtest.h>

namespace
{
// One-line text makes records comparable by content and key order, which == on object vars does
// not do.
juce::String json(const juce::var& v)
{
    return juce::JSON::toString(v, true);
}
} // namespace

TEST(LayoutRecord, DefaultLayoutHasItsKeysInOrder)
{
    const auto record = layoutrecord::buildDefaultLayout();
    // The key order is part of the expectation. "videoplugins" is null rather than an empty array,
    // and the last test shows that the reader accepts this without a problem.
    EXPECT_EQ(json(record), R"({"LayoutFile": true, "mainview": {"site": {"width": 200}, "centerPanel": {"plugins": {}}, )"
                            R"("tools": {"width": 320, "Display Objects": 300, "Events": 160, "Playlist": 300}}, )"
                            R"("freestyleMode": false, "freestyle": {"videoplugins": null}})");
}

TEST(LayoutRecord, TextThatIsNoLayoutGivesTheDefaultAndSaysWhy)
{
    const struct
    {
        const char* text;
        // A fragment of the expected reason, not its full wording.
        const char* problem;
    } cases[] = {
        { "", "empty" },
        { "   \n", "empty" },
        { "{ \"mainview\": ", "not JSON" },
        { "[1, 2, 3]", "not a JSON object" },
        // The reader takes an object or an array at the top, nothing else.
        { "42", "not JSON" },
        { "\"layout\"", "not JSON" },
        { "null", "not JSON" },
    };
    for (const auto& c : cases)
    {
        const auto read = layoutrecord::readLayoutText(c.text);
        EXPECT_TRUE(read.usedDefault) << c.text;
        EXPECT_EQ(json(read.record), json(layoutrecord::buildDefaultLayout())) << c.text;
        ASSERT_EQ(read.problems.size(), 1) << c.text;
        EXPECT_TRUE(read.problems[0].contains(c.problem)) << c.text << ": " << read.problems[0];
    }
}

TEST(LayoutRecord, KeysOfTheWrongTypeAreDroppedAndNamed)
{
    // One misfit per kind of key, at several depths. Types are taken strictly: 1 is no bool, and
    // an empty array is no object for "plugins". Only the misfit itself goes; its parents and
    // neighbours stay, so "centerPanel" loses "plugins" but keeps "controls".
    const auto read = layoutrecord::readLayoutText(R"({
        "LayoutFile": "yes", "freestyleMode": 1, "dualView": false, "dualViewNum": "two",
        "mainview": {"site": 200, "tools": {"width": "wide"}, "centerPanel": {"plugins": [], "controls": {"height": 40}}},
        "freestyle": "none", "topPanel": {"site": {"width": 220}}, "extra": [1]})");
    ASSERT_FALSE(read.usedDefault);
    const auto& r = read.record;
    EXPECT_FALSE(r.hasProperty("LayoutFile"));
    EXPECT_FALSE(r.hasProperty("freestyleMode"));
    EXPECT_EQ(r["dualView"], juce::var(false));
    EXPECT_FALSE(r.hasProperty("dualViewNum"));
    EXPECT_FALSE(r["mainview"].hasProperty("site"));
    EXPECT_FALSE(r["mainview"]["tools"].hasProperty("width"));
    EXPECT_FALSE(r["mainview"]["centerPanel"].hasProperty("plugins"));
    EXPECT_EQ(r["mainview"]["centerPanel"]["controls"]["height"], juce::var(40));
    EXPECT_FALSE(r.hasProperty("freestyle"));
    EXPECT_EQ(r["topPanel"]["site"]["width"], juce::var(220));
    EXPECT_TRUE(r["extra"].isArray());   // keys the console does not read stay as they are

    // A problem below the top level carries its path from the outside in, such as mainview, then
    // tools, then the key.
    const juce::StringArray expected { "\"LayoutFile\" is not a bool",        "\"freestyleMode\" is not a bool",
                                       "\"dualViewNum\" is not an integer",    "mainview: \"site\" is not an object",
                                       "mainview: tools: \"width\" is not a number",
                                       "mainview: centerPanel: \"plugins\" is not an object", "\"freestyle\" is not an object" };
    for (const auto& p : expected)
        EXPECT_TRUE(read.problems.contains(p)) << p << " in " << read.problems.joinIntoString(" | ");
    // With seven different texts found above, an equal count proves that nothing else was
    // reported.
    EXPECT_EQ(read.problems.size(), expected.size()) << read.problems.joinIntoString(" | ");
}

TEST(LayoutRecord, ItemEntriesAreCheckedAndTheirBoundsClamped)
{
    // The type rule differs by list: a video tile's type is a text, a frame's type a number. Each
    // list holds an entry that breaks its own rule.
    const auto read = layoutrecord::readLayoutText(R"({"freestyle": {
        "videoplugins": [
            {"type": "kavro", "window": "Main", "x": 10, "y": 20, "width": 0, "height": -5, "fullscreen": true},
            {"type": 3, "window": "dropped: type is a number"},
            "not an object",
            {"type": "kavro", "window": 7, "x": "left", "width": 1e300, "displayTimeline": "yes"}],
        "gaugeplugins": {"id": "g"},
        "guiplugins": [
            {"type": 18, "action": "layout", "id": "goto", "x": 5, "y": 6, "width": 0, "height": 0, "settings": 3},
            {"type": "18", "action": "layout"}]}})");
    const auto& view = read.record["freestyle"];
    const auto* tiles = view["videoplugins"].getArray();
    ASSERT_NE(tiles, nullptr);
    // Four entries went in. The second has a number as its type and the third is no object, so
    // index 1 below is the fourth entry.
    ASSERT_EQ(tiles->size(), 2);
    // The width of 0 and the height of -5 are both raised to the minimum, unlike a frame's zero
    // size further down.
    EXPECT_EQ((*tiles)[0]["width"], juce::var(layoutrecord::minimumItemSize));
    EXPECT_EQ((*tiles)[0]["height"], juce::var(layoutrecord::minimumItemSize));
    EXPECT_EQ((*tiles)[0]["x"], juce::var(10));
    EXPECT_EQ((*tiles)[0]["fullscreen"], juce::var(true));
    EXPECT_FALSE((*tiles)[1].hasProperty("window"));
    // A value of the wrong type is removed, not clamped, and its tile stays in the list.
    EXPECT_FALSE((*tiles)[1].hasProperty("x"));
    EXPECT_FALSE((*tiles)[1].hasProperty("displayTimeline"));
    // 1e300 is a number, so it is limited instead of dropped. It is far outside the range of int
    // and could not simply be cast.
    EXPECT_EQ((*tiles)[1]["width"], juce::var(layoutrecord::maximumCoordinate));

    EXPECT_FALSE(view.hasProperty("gaugeplugins"));
    const auto* frames = view["guiplugins"].getArray();
    ASSERT_NE(frames, nullptr);
    // The frame whose type is the text "18" is gone, although the text reads as a number.
    ASSERT_EQ(frames->size(), 1);
    // A frame's zero size means its default size and stays.
    EXPECT_EQ((*frames)[0]["width"], juce::var(0));
    EXPECT_FALSE((*frames)[0].hasProperty("settings"));
    EXPECT_EQ((*frames)[0]["type"], juce::var(18));
    // The input has eight entries or values to drop and three bounds to clamp. The test asks for
    // at least nine messages and leaves the exact number open.
    EXPECT_GE(read.problems.size(), 9) << read.problems.joinIntoString(" | ");
}

TEST(LayoutRecord, AGoodLayoutReadsCleanly)
{
    // Written over several lines here, so the layout of the text must not matter to the reader.
    const auto text = juce::JSON::toString(layoutrecord::buildDefaultLayout(), false);
    const auto read = layoutrecord::readLayoutText(text);
    EXPECT_FALSE(read.usedDefault);
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.joinIntoString(" | ");
    EXPECT_EQ(json(read.record), json(layoutrecord::buildDefaultLayout()));
}
