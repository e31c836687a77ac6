#include "MainViewBaseComponent.h"
#include "ListenerSet.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Recorder
{
    std::string name;
    std::vector<std::string>* calls;
    std::function<void()> onCall;
    void hear()
    {
        // The name is noted before the hook runs, so a listener that removes itself still shows up
        // in the record.
        calls->push_back(name);
        if (onCall)
            onCall();
    }
};

struct View : MainViewBaseComponent
{
    void paint(juce::Graphics&) override {}
    void resized() override {}
    void saveState(juce::var&) override {}
    void loadState(const juce::var&) override {}
};

struct TopView : View
{
    // A member, because getScopeVariable returns a reference that has to outlive the call.
    juce::Value answer { juce::var("from the owner") };
    juce::StringArray getScopeVariableList() override { return { "a", "b" }; }
    juce::Value& getScopeVariable(const juce::String&, const juce::String&, const juce::String&) override { return answer; }
};

struct MessageRecorder : MainViewBaseComponent::Listener
{
    juce::StringArray types;
    void processMessage(const juce::var& m) override { types.add(m["type"].toString()); }
    void onAudioStreamUnpack(const void*, const void*, int size, int) override { types.add("audio " + juce::String(size)); }
};
} // namespace

TEST(ListenerSet, CallsTheLastAddedFirstAndNeverTwice)
{
    std::vector<std::string> calls;
    Recorder a { "a", &calls, {} }, b { "b", &calls, {} }, c { "c", &calls, {} };
    ListenerSet<Recorder> set;
    set.add(&a);
    set.add(&b);
    set.add(&b);
    set.add(&c);
    set.add(nullptr);
    set.call([](Recorder& r) { r.hear(); });
    EXPECT_EQ(calls, (std::vector<std::string> { "c", "b", "a" }));
}

TEST(ListenerSet, AListenerRemovedDuringTheWalkIsNotCalled)
{
    std::vector<std::string> calls;
    ListenerSet<Recorder> set;
    Recorder a { "a", &calls, {} }, b { "b", &calls, {} };
    // Added last, so called first: b is gone before its turn comes.
    Recorder c { "c", &calls, [&] { set.remove(&b); } };
    set.add(&a);
    set.add(&b);
    set.add(&c);
    set.call([](Recorder& r) { r.hear(); });
    EXPECT_EQ(calls, (std::vector<std::string> { "c", "a" }));

    // One that removes itself: the walk goes on with the entry before it.
    calls.clear();
    Recorder d { "d", &calls, {} };
    d.onCall = [&] { set.remove(&d); };
    // The set now holds a, c and d. When c's hook removes b a second time, nothing changes.
    set.add(&d);
    set.call([](Recorder& r) { r.hear(); });
    EXPECT_EQ(calls, (std::vector<std::string> { "d", "c", "a" }));
}

TEST(MainViewBase, ScopeQuestionsGoToTheOwnerOrGetThePlaceholder)
{
    // Declared first so that it is destroyed last, after the views that need JUCE running.
    juce::ScopedJuceInitialiser_GUI gui;
    View lone;
    EXPECT_TRUE(lone.getScopeVariableList().isEmpty());
    auto& placeholder = lone.getScopeVariable("Main", "", "x");
    EXPECT_TRUE(placeholder.getValue().isVoid());
    // Comparing addresses shows one shared object, where two separate void values would also look
    // equal.
    EXPECT_EQ(&placeholder, &lone.getQualifiedVariable("Main.x"));

    TopView top;
    View child;
    child.setOwner(&top);
    EXPECT_EQ(child.getScopeVariableList(), (juce::StringArray { "a", "b" }));
    EXPECT_EQ(child.getScopeVariable("Main", "", "x").toString(), "from the owner");
}

TEST(MainViewBase, MessagesAndAudioGoUpToEveryListener)
{
    juce::ScopedJuceInitialiser_GUI gui;
    View view;
    MessageRecorder first, second;
    view.addListener(&first);
    view.addListener(&second);
    juce::var message(new juce::DynamicObject());
    message.getDynamicObject()->setProperty("type", "LayoutChanged");
    view.processMessage(message);
    char data[4] {};
    view.onAudioStreamUnpack(nullptr, data, 4, 1);
    // From here only the second listener hears, so it ends with three entries and the first with
    // two.
    view.removeListener(&first);
    view.processMessage(message);
    EXPECT_EQ(first.types, (juce::StringArray { "LayoutChanged", "audio 4" }));
    EXPECT_EQ(second.types, (juce::StringArray { "LayoutChanged", "audio 4", "LayoutChanged" }));
}
