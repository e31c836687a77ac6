#pragma once
// What the network services may ask of the site database, answered by one database. The
// main content component registers it while that database exists.
//
// The services ask from their own threads, while the database's lists change on the message
// thread; so a site's record is looked up there. A message thread that does not get to it in
// time (busy, or itself waiting for the services to let go) gives the empty answer instead of a
// hang. The site list, which peers may read as fast as they like, is the database's published
// document, read on the asking thread.
#include "ServicesSiteAccess.h"
#include "SiteDatabase.h"

#include <functional>
#include <memory>

class SiteDatabaseAccess final : public ServicesSiteAccess
{
public:
    explicit SiteDatabaseAccess(SiteDatabase& d) : database(&d), siteList(d.getSiteListDocument()) {}

    juce::var getServerDetailsFull(const juce::String& siteId) override
    {
        return onMessageThread<juce::var>([siteId](SiteDatabase& db) { return db.getServerDetailsFull(siteId); });
    }
    std::shared_ptr<const std::string> siteListDocument(const juce::String& siteId) override { return siteList->document(siteId); }

private:
    static constexpr int answerTimeoutMs = 5000;

    template <typename Result>
    Result onMessageThread(std::function<Result(SiteDatabase&)> ask)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            auto* db = database.get();
            return db != nullptr ? ask(*db) : Result();
        }
        struct Answer
        {
            Result value;
            juce::WaitableEvent ready;
        };
        auto answer = std::make_shared<Answer>();
        juce::MessageManager::callAsync([answer, target = database, ask] {
            if (auto* db = target.get())
                answer->value = ask(*db);
            answer->ready.signal();
        });
        if (! answer->ready.wait(answerTimeoutMs))
            return Result();
        return answer->value;
    }

    // Made on the message thread with the adapter; read there only.
    juce::WeakReference<SiteDatabase> database;
    const std::shared_ptr<SiteListDocument> siteList;
};
