#pragma once
// The site-list document the control server serves its peers ("/sitelist.cgi", "/camlist.cgi"),
// kept apart from the site database so that readers never wait for the message thread: the
// database publishes its sites' ids whenever it changes, and the document is built from the
// last ids published, once for each list and site id, on the first reader's thread. Every later
// reader shares that one copy until the next change.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class SiteListDocument
{
public:
    // The ids of every site, in list order (the database's thread). Ids like the last ones
    // change nothing; other ones make the next reader build the document anew.
    void publish(juce::StringArray siteIds);
    // The document for this console's site id (any thread).
    std::shared_ptr<const std::string> document(const juce::String& siteId);
    // How many documents have been built so far.
    int builds() const;

private:
    mutable std::mutex lock;   // the fields below; never held while a document is built
    std::shared_ptr<const juce::StringArray> ids = std::make_shared<juce::StringArray>();
    uint64_t idsVersion = 0;
    std::shared_ptr<const std::string> built;   // the one copy kept
    juce::String builtFor;
    uint64_t builtVersion = 0;
    int buildCount = 0;
};
