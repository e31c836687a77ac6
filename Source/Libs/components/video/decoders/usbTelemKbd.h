#pragma once
// The USB telemetry keyboard (HID, vendor 0xD0D9, product 0x0002), read on the thread "usb".
// Every key code it reports goes to the listeners on that thread, exactly as the keyboard sent
// it; what a code does is up to the views that receive the console's "usbTelemKbd" message.
// hidapi is opened at run time: without it, or without a keyboard, no thread runs and the
// console says so once in its log. A keyboard that fails a read (unplugged) is closed and opened
// again once a second; meanwhile the product name reads "Telemetry Keyboard Not Found".
#include "JuceIncludes.h"
#include "ListenerSet.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class usbTelemKbd : public juce::Component, public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // On the keyboard's thread.
        virtual void keyReceived(int code) { onTelemetryKey(code); }
        virtual void onTelemetryKey(int code) { juce::ignoreUnused(code); }
        // On the keyboard's thread, when the keyboard was lost or opened again: the product
        // name now (notFoundText while it is lost).
        virtual void keyboardChanged(const juce::String& productName) { juce::ignoreUnused(productName); }
    };

    // What the reader polls: the keyboard through hidapi, or recorded reports.
    class Device
    {
    public:
        virtual ~Device() = default;
        // Up to size bytes of what the device has ready, waiting at most timeoutMs; 0 when
        // nothing is ready, -1 when the device failed.
        virtual int read(uint8_t* buffer, size_t size, int timeoutMs) = 0;
        // Bytes of one input report, report id included.
        virtual int inputReportLength() const = 0;
        virtual juce::String productName() const = 0;
    };

    // Opens the keyboard again after it was lost; null while there is none.
    using Opener = std::function<std::unique_ptr<Device>()>;

    static constexpr const char* notFoundText = "Telemetry Keyboard Not Found";
    static constexpr int idleWaitMs = 50;
    static constexpr int reopenIntervalMs = 1000;
    static constexpr int readBytes = 256;

    // Opens nothing; openDevice and startThread follow.
    usbTelemKbd();
    // Opens the keyboard and starts the thread when one is found.
    explicit usbTelemKbd(const juce::String& threadName);
    // Reads the given device (which counts as found) on a thread of that name, started at once;
    // after a failed read, the opener (when given) is asked for the device again.
    usbTelemKbd(const juce::String& threadName, std::unique_ptr<Device> device, Opener reopen = {});
    ~usbTelemKbd() override;

    // Finds and opens the first keyboard that opens; true when one is open. Before the thread runs.
    bool openDevice();
    bool isFound() const { return found.load(); }
    juce::String getProductName() const;

    // Safe while the thread calls the listeners.
    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // One read step; 0 when nothing was read.
    int decodeReport();

    // The hidapi libraries tried, in order (the console's defaults unless a test changes them).
    static void setHidLibraryNames(const juce::StringArray& names);
    // The first keyboard hidapi finds that opens, or null.
    static std::unique_ptr<Device> openHidKeyboard();

private:
    void run() override;
    bool take(std::unique_ptr<Device> opened);
    void lose();
    void setProductName(const juce::String& name);

    mutable juce::CriticalSection nameLock;
    juce::String productName { notFoundText };   // guarded by nameLock
    std::atomic<bool> found { false };
    Opener opener;
    // The reader's own once its thread runs.
    std::unique_ptr<Device> device;
    int reportLength = 3;
    uint8_t reportBuffer[readBytes] {};
    ListenerSet<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(usbTelemKbd)
};
