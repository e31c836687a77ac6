// Alarm payloads from devices, as the active-alarm list parses them.
#include "ActiveAlarms.h"
#include "Utilities.h"
#include <cstddef>
#include <cstdint>

// Parses one fuzzer input as the payload of three activations in a fresh list, then selects each
// remaining alarm's camera and reads the same bytes as an alarm time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ActiveAlarms list;
    // Three alarms of one payload share a site, so the third can trigger the over-limit removal.
    list.alarmLimit = 2;
    for (int i = 0; i < 3; ++i)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty("type", "AlarmMessage");
        m->setProperty("action", "activation");
        // Ids must differ: an almid already listed is ignored.
        m->setProperty("almid", "A" + juce::String(i));
        m->setProperty("data", validUtf8Text(reinterpret_cast<const char*>(data), size));
        list.handleMessage(juce::var(m));
    }
    for (int i = 0; i < list.size(); ++i)
        list.selectAlarmCamera(list.getAlarm(i)->almid);
    (void) ActiveAlarms::secondsOfAlarmTime(validUtf8Text(reinterpret_cast<const char*>(data), size));
    return 0;
}
