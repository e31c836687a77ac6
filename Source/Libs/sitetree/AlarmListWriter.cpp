#include "AlarmListWriter.h"

#include <algorithm>

juce::var alarmListRow(const juce::String& almid, const juce::String& data)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "AlarmMessage");
    o->setProperty("origin", "ActiveAlarms");
    o->setProperty("action", "activation");
    o->setProperty("sub_type", "dm");
    o->setProperty("almid", almid);
    o->setProperty("data", data);
    return juce::var(o);
}

juce::var AlarmRowMessages::message(int index) const
{
    const auto& row = (*shared)[(size_t) index];
    return alarmListRow(row.almid, row.data);
}

juce::String writeAlarmList(const std::vector<AlarmListRow>& rows, size_t maxBytes, int& keptRows,
                            const std::function<bool()>& shouldStop)
{
    const auto stop = [&] { return shouldStop && shouldStop(); };
    size_t first = 0;
    for (;;)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated((int) (rows.size() - first));
        for (size_t i = first; i < rows.size(); ++i)
        {
            if (i % 256 == 0 && stop())
            {
                keptRows = 0;
                return {};
            }
            list.add(alarmListRow(rows[i].almid, rows[i].data));
        }
        auto text = juce::JSON::toString(juce::var(list), false);
        const auto bytes = text.getNumBytesAsUTF8();
        if (bytes <= maxBytes || first >= rows.size())
        {
            keptRows = (int) (rows.size() - first);
            return text;
        }
        // Rows are alike enough that leaving out the share of the rows the text is too long by
        // (and one more) brings it within the limit in a pass or two.
        const auto left = rows.size() - first;
        const auto fitting = (size_t) ((double) left * (double) maxBytes / (double) bytes);
        first += std::max<size_t>(1, left - std::min(left, fitting) + 1);
        first = std::min(first, rows.size());
    }
}

AlarmListWriter::AlarmListWriter(size_t maxListBytes, Written onWritten)
    : maxBytes(maxListBytes), written(std::move(onWritten)), anchor(std::make_shared<Anchor>())
{
    anchor->writer = this;
    // The lists come back through the framework's message queue, which drops what is posted
    // before it exists.
    juce::MessageManager::getInstance();
}

AlarmListWriter::~AlarmListWriter()
{
    anchor->writer = nullptr;
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
        waiting.clear();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool AlarmListWriter::write(Job job)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        if ((int) waiting.size() >= maxWaiting)
            return false;
        waiting.push_back(std::move(job));
    }
    if (! thread.joinable())
        thread = std::thread([this] { run(); });
    wake.notify_all();
    return true;
}

void AlarmListWriter::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> held(lock);
            wake.wait(held, [this] { return stopping || ! waiting.empty(); });
            if (stopping)
                return;
            job = std::move(waiting.front());
            waiting.pop_front();
        }
        int kept = 0;
        auto payload = writeAlarmList(job.rows, maxBytes, kept, [this] {
            const std::lock_guard<std::mutex> held(lock);
            return stopping;
        });
        {
            const std::lock_guard<std::mutex> held(lock);
            if (stopping)
                return;
        }
        // The job and its text go to the message thread; the anchor tells there whether the
        // writer (and the list that owns it) still exists.
        juce::MessageManager::callAsync([keep = anchor, done = std::make_shared<Job>(std::move(job)), payload, kept] {
            if (keep->writer != nullptr && keep->writer->written)
                keep->writer->written(*done, payload, kept);
        });
    }
}
