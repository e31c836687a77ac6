#pragma once
// One observed value readable as a text or as a list of texts from any thread. The video tile
// keeps its overlay texts in them and reads them while painting; the value they follow may be
// set from a script, a device stream or the message thread.
#include <juce_data_structures/juce_data_structures.h>
#include <mutex>

class StringValue : private juce::Value::Listener
{
public:
    StringValue();
    ~StringValue() override;

    // Empties the text and the list, then hands the new value to the value; the text or list
    // follows when the value tells its listeners.
    void set (const juce::var& newValue);
    // Empties the text and the list, then follows the other value (a variable of a store).
    void referTo (const juce::Value& other);

    // Copies taken under the lock.
    juce::String getText() const;
    juce::StringArray getList() const;

    juce::Value& getValue() noexcept { return value; }

private:
    void valueChanged (juce::Value& v) override;
    void follow (const juce::var& content);

    mutable std::mutex lock;
    juce::String text;
    juce::StringArray list;
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringValue)
};
