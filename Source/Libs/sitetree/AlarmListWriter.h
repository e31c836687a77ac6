#pragma once
// The alarm list another console asks for, written away from the message thread: the text of
// thousands of alarms is megabytes. The message thread hands over the alarms' ids and payloads
// (shared texts, not copies) and is given the list's text back once it is written.
#include "OutgoingMessages.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AlarmListRow
{
    juce::String almid, data;
};

// {"type": "AlarmMessage", "origin": "ActiveAlarms", "action": "activation", "sub_type": "dm",
// "almid", "data"}: one alarm of a list, as the list's receiver takes it in.
juce::var alarmListRow(const juce::String& almid, const juce::String& data);

// The alarms of a list that goes to the alarm group, one alarmListRow message a datagram, made
// as each goes out. The rows are shared texts and never change once the run is made; the list
// that made it only watches, through the rows, whether it is still going.
class AlarmRowMessages : public OutgoingMessages
{
public:
    explicit AlarmRowMessages(std::shared_ptr<const std::vector<AlarmListRow>> listRows) : shared(std::move(listRows)) {}
    int size() const override { return (int) shared->size(); }
    juce::var message(int index) const override;

private:
    const std::shared_ptr<const std::vector<AlarmListRow>> shared;
};

// The rows, oldest first, as the JSON array of alarmListRow objects (the framework's multi-line
// form). When the text would be longer than maxBytes, the oldest rows are left out until it
// fits; keptRows says how many are in it. Gives up with an empty text once shouldStop says so.
juce::String writeAlarmList(const std::vector<AlarmListRow>& rows, size_t maxBytes, int& keptRows,
                            const std::function<bool()>& shouldStop = {});

class AlarmListWriter
{
public:
    // Lists asked for while others are being written wait, at most this many; more are refused.
    static constexpr int maxWaiting = 4;

    struct Job
    {
        juce::var host, port;            // where the list goes, as the request gave them
        std::vector<AlarmListRow> rows;  // the alarms, oldest first
    };
    // Called on the message thread for each list written, in the order they were asked for.
    using Written = std::function<void(const Job& job, const juce::String& payload, int keptRows)>;

    // Made on the message thread; the thread starts with the first list.
    AlarmListWriter(size_t maxBytes, Written written);
    // Stops the thread (a list being written is given up); lists not handed back are dropped.
    ~AlarmListWriter();

    // The job is the writer's from here on. False (and the job dropped) when maxWaiting lists
    // wait already.
    bool write(Job job);

private:
    void run();

    // Lets a written list find out on the message thread whether its writer still exists.
    struct Anchor
    {
        AlarmListWriter* writer = nullptr;
    };

    const size_t maxBytes;
    const Written written;
    std::shared_ptr<Anchor> anchor;
    std::mutex lock;
    std::condition_variable wake;
    // Handed from the message thread to the writer's thread under the lock.
    std::deque<Job> waiting;
    bool stopping = false;
    std::thread thread;
};
