#pragma once
// A run of messages handed on as one object and made one at a time as they go out, so that
// thousands of them cross from one thread to another as a single hand-over. Whoever makes it
// fills it and gives it away; from then on it is only read, from any thread. It travels inside
// a message as a var holding the object (never cloned, never written as JSON).
#include <juce_core/juce_core.h>

class OutgoingMessages : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OutgoingMessages>;

    virtual int size() const = 0;
    // The message at the index (0 to size - 1), made anew on each call.
    virtual juce::var message(int index) const = 0;

    static juce::var toVar(const Ptr& messages) { return juce::var(messages.get()); }
    // The run a var holds; null for any other value.
    static Ptr from(const juce::var& value) { return dynamic_cast<OutgoingMessages*>(value.getObject()); }
};
