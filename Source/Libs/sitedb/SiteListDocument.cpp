#include "SiteListDocument.h"
#include "DeviceQueryParsers.h"

void SiteListDocument::publish(juce::StringArray siteIds)
{
    const std::lock_guard<std::mutex> held(lock);
    if (*ids == siteIds)
        return;
    ids = std::make_shared<const juce::StringArray>(std::move(siteIds));
    ++idsVersion;
    // The old copy goes now; readers still sending it hold their own reference.
    built.reset();
}

std::shared_ptr<const std::string> SiteListDocument::document(const juce::String& siteId)
{
    std::shared_ptr<const juce::StringArray> from;
    uint64_t version = 0;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (built != nullptr && builtVersion == idsVersion && builtFor == siteId)
            return built;
        from = ids;
        version = idsVersion;
    }
    auto document = std::make_shared<const std::string>(devicequery::siteListDocument(siteId, *from).toStdString());
    const std::lock_guard<std::mutex> held(lock);
    ++buildCount;
    // Ids published meanwhile make a newer document; this one is the reader's alone.
    if (version == idsVersion)
    {
        built = document;
        builtFor = siteId;
        builtVersion = version;
    }
    return document;
}

int SiteListDocument::builds() const
{
    const std::lock_guard<std::mutex> held(lock);
    return buildCount;
}
