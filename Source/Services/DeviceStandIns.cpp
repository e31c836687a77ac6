/*
 * Runs a keyboard thread without a device: opening reports failure, and the loop waits until the
 * destructor stops it.
 */
#include "DeviceStandIns.h"
#include "Logging.h"

usbTelemKbd::usbTelemKbd() : juce::Thread("usb") {}

usbTelemKbd::~usbTelemKbd()
{
    stopThread(2000);
    logPrintf("~usbTelemKbd");
}

bool usbTelemKbd::openDevice()
{
    return false;
}

void usbTelemKbd::run()
{
    while (! threadShouldExit())
        wait(100);
}
