#include "StringValue.h"

StringValue::StringValue() { value.addListener (this); }

StringValue::~StringValue() { value.removeListener (this); }

void StringValue::set (const juce::var& newValue)
{
    {
        // Readers on other threads copy the text and list under the same lock.
        const std::lock_guard<std::mutex> guard (lock);
        list.clear();
        text = {};
    }
    // The value tells its listeners only of a change: for the value it already holds, the
    // text or list is made from it here, or it would stay empty.
    if (value.getValue().equalsWithSameType (newValue))
        follow (newValue);
    else
        value = newValue;
}

void StringValue::referTo (const juce::Value& other)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        list.clear();
        text = {};
    }
    value.referTo (other);
}

juce::String StringValue::getText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return text;
}

juce::StringArray StringValue::getList() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return list;
}

void StringValue::valueChanged (juce::Value& v)
{
    follow (v.getValue());
}

void StringValue::follow (const juce::var& content)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (const auto* items = content.getArray())
    {
        list.clear();
        for (const auto& item : *items)
            list.add (item.toString());
    }
    else
    {
        text = content.toString();
    }
}
