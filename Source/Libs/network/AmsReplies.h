#pragma once
// The asset-management server's requests and replies: which sites are available, their GPS
// positions and the server's version for the connection check. Plain functions over texts.
#include <juce_core/juce_core.h>

// What the replies change in the site database.
class AmsSiteTarget
{
public:
    virtual ~AmsSiteTarget() = default;
    virtual juce::StringArray getSiteIds() = 0;
    // True when a site's flag was set.
    virtual bool setSiteAvailable(const juce::String& siteId, bool available) = 0;
    virtual void setSitePosition(const juce::String& siteId, double latitude, double longitude) = 0;
    virtual void setAllSitesAvailable() = 0;
    virtual void hierarchyChanged() = 0;
};

namespace ams
{
enum RequestKind
{
    availability = 0,
    gpsPositions = 1,
    connectionCheck = 2
};

// The lower-case hexadecimal MD5 digest of the text's UTF-8 bytes.
juce::String md5Hex(const juce::String& text);
// The request path of a kind, with the login appended when there is a password; empty for an unknown kind.
juce::String requestPath(int kind, const juce::String& user, const juce::String& password);
// A list reply as JSON; text that is not JSON reads as an empty array.
juce::var parseListReply(const juce::String& reply);
void applyAvailabilityReply(const juce::var& reply, AmsSiteTarget& sites);
void applyGpsReply(const juce::var& reply, AmsSiteTarget& sites);
// The text the connection check shows for the server's reply.
juce::String connectionCheckMessage(const juce::String& reply);
}
