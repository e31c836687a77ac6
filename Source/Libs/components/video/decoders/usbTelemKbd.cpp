#include "usbTelemKbd.h"
#include "KeyboardReport.h"
#include "Logging.h"

#include <hidapi/hidapi.h>

#include <dlfcn.h>
#include <mutex>

namespace
{
std::mutex libraryNamesLock;
juce::StringArray& libraryNames()
{
    static juce::StringArray names { "libhidapi-hidraw.so.0", "libhidapi-libusb.so.0" };
    return names;
}

// hidapi, looked up by name after loading; no pointer outlives the library it points into.
struct HidApi
{
    void* library = nullptr;
    decltype(&hid_init) init = nullptr;
    decltype(&hid_exit) exit = nullptr;
    decltype(&hid_enumerate) enumerate = nullptr;
    decltype(&hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&hid_open_path) openPath = nullptr;
    decltype(&hid_read_timeout) readTimeout = nullptr;
    decltype(&hid_close) close = nullptr;

    ~HidApi()
    {
        if (library != nullptr)
            dlclose(library);
    }

    // The name of the library that loaded, or empty.
    juce::String load()
    {
        juce::StringArray names;
        {
            std::lock_guard<std::mutex> held(libraryNamesLock);
            names = libraryNames();
        }
        for (const auto& name : names)
        {
            library = dlopen(name.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                continue;
            auto find = [&](auto& fn, const char* symbol) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, symbol)); };
            find(init, "hid_init");
            find(exit, "hid_exit");
            find(enumerate, "hid_enumerate");
            find(freeEnumeration, "hid_free_enumeration");
            find(openPath, "hid_open_path");
            find(readTimeout, "hid_read_timeout");
            find(close, "hid_close");
            if (init && exit && enumerate && freeEnumeration && openPath && readTimeout && close)
                return name;
            dlclose(library);
            library = nullptr;
        }
        return {};
    }
};

class HidKeyboard : public usbTelemKbd::Device
{
public:
    HidKeyboard(std::unique_ptr<HidApi> api, hid_device* handle, const juce::String& product)
        : hid(std::move(api)), device(handle), name(product)
    {
    }
    ~HidKeyboard() override
    {
        hid->close(device);
        hid->exit();
    }
    int read(uint8_t* buffer, size_t size, int timeoutMs) override { return hid->readTimeout(device, buffer, size, timeoutMs); }
    int inputReportLength() const override { return telemkbd::recordBytes; }
    juce::String productName() const override { return name; }

private:
    std::unique_ptr<HidApi> hid;
    hid_device* device;
    juce::String name;
};

std::once_flag missingReported;

void reportMissing(const juce::String& why)
{
    std::call_once(missingReported, [&] { logPrintf("usbTelemKbd: %s; the console runs without it", why.toRawUTF8()); });
}
}

void usbTelemKbd::setHidLibraryNames(const juce::StringArray& names)
{
    std::lock_guard<std::mutex> held(libraryNamesLock);
    libraryNames() = names;
}

std::unique_ptr<usbTelemKbd::Device> usbTelemKbd::openHidKeyboard()
{
    auto api = std::make_unique<HidApi>();
    const auto loaded = api->load();
    if (loaded.isEmpty())
    {
        reportMissing("no hidapi library could be loaded");
        return nullptr;
    }
    if (api->init() != 0)
    {
        reportMissing("hidapi did not start");
        return nullptr;
    }
    hid_device* handle = nullptr;
    juce::String product;
    auto* list = api->enumerate(telemkbd::vendorId, telemkbd::productId);
    for (auto* info = list; info != nullptr && handle == nullptr; info = info->next)
    {
        // The first keyboard that opens wins.
        if (info->vendor_id != telemkbd::vendorId || info->product_id != telemkbd::productId || info->path == nullptr)
            continue;
        handle = api->openPath(info->path);
        if (handle != nullptr)
            product = info->product_string != nullptr ? juce::String(info->product_string) : juce::String("Telemetry Keyboard");
    }
    api->freeEnumeration(list);
    if (handle == nullptr)
    {
        api->exit();
        reportMissing("no telemetry keyboard found");
        return nullptr;
    }
    logPrintf("usbTelemKbd: %s opened through %s", product.toRawUTF8(), loaded.toRawUTF8());
    return std::make_unique<HidKeyboard>(std::move(api), handle, product);
}

usbTelemKbd::usbTelemKbd() : juce::Thread("usb"), opener(&usbTelemKbd::openHidKeyboard)
{
    setInterceptsMouseClicks(false, false);
}

usbTelemKbd::usbTelemKbd(const juce::String& threadName) : juce::Thread(threadName), opener(&usbTelemKbd::openHidKeyboard)
{
    setInterceptsMouseClicks(false, false);
    if (openDevice())
        startThread();
}

usbTelemKbd::usbTelemKbd(const juce::String& threadName, std::unique_ptr<Device> d, Opener reopen)
    : juce::Thread(threadName), opener(std::move(reopen))
{
    setInterceptsMouseClicks(false, false);
    if (take(std::move(d)))
        startThread();
}

usbTelemKbd::~usbTelemKbd()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
    device.reset();
    logPrintf("~usbTelemKbd");
}

juce::String usbTelemKbd::getProductName() const
{
    const juce::ScopedLock held(nameLock);
    return productName;
}

void usbTelemKbd::setProductName(const juce::String& name)
{
    const juce::ScopedLock held(nameLock);
    productName = name;
}

bool usbTelemKbd::take(std::unique_ptr<Device> opened)
{
    if (opened == nullptr)
        return false;
    device = std::move(opened);
    reportLength = device->inputReportLength();
    setProductName(device->productName());
    found = true;
    return true;
}

bool usbTelemKbd::openDevice()
{
    if (found)
        return true;
    return opener != nullptr && take(opener());
}

void usbTelemKbd::lose()
{
    logPrintf("usbTelemKbd: reading %s failed; it is closed and opened again once a second", getProductName().toRawUTF8());
    device.reset();
    found = false;
    setProductName(notFoundText);
    listeners.call([&](Listener& l) { l.keyboardChanged(notFoundText); });
}

void usbTelemKbd::run()
{
    std::fill(std::begin(reportBuffer), std::end(reportBuffer), (uint8_t) 0);
    while (! threadShouldExit())
    {
        if (device == nullptr)
        {
            // Lost after a failed read: asked for again once a second until it is back.
            if (opener != nullptr && take(opener()))
            {
                logPrintf("usbTelemKbd: %s is back", getProductName().toRawUTF8());
                const auto name = getProductName();
                listeners.call([&](Listener& l) { l.keyboardChanged(name); });
                continue;
            }
            wait(reopenIntervalMs);
            continue;
        }
        if (decodeReport() == 0)
            wait(idleWaitMs);
    }
}

int usbTelemKbd::decodeReport()
{
    if (device == nullptr)
        return 0;
    const int n = device->read(reportBuffer, sizeof(reportBuffer), 0);
    if (n < 0)
    {
        lose();
        return 0;
    }
    if (n == 0)
        return 0;
    const auto codes = telemkbd::decodeReport(reportBuffer, (size_t) n, reportLength);
    // The owner deletes the keyboard only on its own thread after joining this one, so no
    // listener call can outlive it.
    for (int code : codes)
        listeners.call([&](Listener& l) { l.keyReceived(code); });
    return 1;
}
