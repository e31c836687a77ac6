// The text value the video view keeps its overlay texts in: arrays become lists, other values
// the text, and a value set on another thread reaches readers on this one whole.
#include <StringValue.h>
#include <SysVarStoreVer2.h>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
struct Messages
{
    Messages() { juce::MessageManager::getInstance(); }
    ~Messages() { juce::MessageManager::deleteInstance(); }
    // Runs the message loop until the value has told its listeners.
    static bool pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    }
};
}

TEST (StringValue, ArraysFillTheListAndOtherValuesTheText)
{
    Messages messages;
    StringValue v;
    EXPECT_TRUE (v.getText().isEmpty());
    EXPECT_TRUE (v.getList().isEmpty());

    v.set (juce::Array<juce::var> { 1, 2.5, 3 });
    ASSERT_TRUE (Messages::pumpUntil ([&] { return v.getList().size() == 3; }));
    EXPECT_EQ (v.getList(), juce::StringArray ({ "1", "2.5", "3" }));
    EXPECT_TRUE (v.getText().isEmpty());

    v.set ("zone 1");
    EXPECT_TRUE (v.getList().isEmpty()) << "set empties the list at once";
    ASSERT_TRUE (Messages::pumpUntil ([&] { return v.getText() == "zone 1"; }));
    EXPECT_TRUE (v.getList().isEmpty());

    // A text keeps the list of an array that came before it only when set went round it.
    v.getValue() = juce::Array<juce::var> { "a" };
    ASSERT_TRUE (Messages::pumpUntil ([&] { return v.getList().size() == 1; }));
    v.getValue() = "b";
    ASSERT_TRUE (Messages::pumpUntil ([&] { return v.getText() == "b"; }));
    EXPECT_EQ (v.getList(), juce::StringArray ({ "a" }));
    EXPECT_EQ (v.getText(), juce::String ("b"));
}

TEST (StringValue, SettingTheValueItHoldsKeepsItsTextOrList)
{
    Messages messages;
    struct Case { const char* name; juce::var value; juce::String text; juce::StringArray list; };
    for (const auto& c : { Case { "a text", "zone 1", "zone 1", {} },
                           Case { "a list", juce::Array<juce::var> { juce::var ("a"), juce::var (2) }, {}, { "a", "2" } } })
    {
        StringValue v;
        v.set (c.value);
        ASSERT_TRUE (Messages::pumpUntil ([&] { return v.getText() == c.text && v.getList() == c.list; }))
            << c.name << ": [" << v.getText() << "] [" << v.getList().joinIntoString (",") << "]";
        v.set (c.value);
        EXPECT_EQ (v.getText(), c.text) << c.name;
        EXPECT_EQ (v.getList(), c.list) << c.name;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (v.getText(), c.text) << c.name << ", once the messages are handled";
        EXPECT_EQ (v.getList(), c.list) << c.name << ", once the messages are handled";
    }
}

TEST (StringValue, FollowsAStoreVariableSetFromAnotherThread)
{
    Messages messages;
    SysVarStoreVer2 store;
    store.setVariable ("CamAppend", "before");
    StringValue v;
    v.set ("old text");
    v.referTo (store.getVariable ("CamAppend"));
    EXPECT_EQ (v.getText(), juce::String ("before")) << "referring takes the variable's text";

    // The store tells its listeners on the writing thread; readers here see whole texts only.
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; i < 2000; ++i)
            store.setVariable ("CamAppend", juce::String ("&text=") + juce::String (i) + juce::String::repeatedString ("x", i % 50));
        done = true;
    });
    int reads = 0;
    while (! done.load() || reads == 0)
    {
        const auto t = v.getText();
        EXPECT_TRUE (t == "before" || t.startsWith ("&text=")) << t;
        ++reads;
    }
    writer.join();
    EXPECT_EQ (v.getText(), juce::String ("&text=1999") + juce::String::repeatedString ("x", 1999 % 50));

    v.referTo (juce::Value());
    store.setVariable ("CamAppend", "after");
    EXPECT_NE (v.getText(), juce::String ("after")) << "a value referred away from no longer follows";
}
