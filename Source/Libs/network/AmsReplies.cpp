#include "AmsReplies.h"
#include "Utilities.h"

#include <openssl/evp.h>

namespace ams
{
juce::String md5Hex(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(utf8.data(), utf8.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return juce::String::toHexString(digest, (int) length, 0).toLowerCase();
}

juce::String requestPath(int kind, const juce::String& user, const juce::String& password)
{
    juce::String path;
    switch (kind)
    {
        case availability: path = "/lib/php/manage-assets.php?func=tarnwell-list-servers&filter_param=show_available"; break;
        case gpsPositions: path = "/lib/php/manage-assets.php?func=tarnwell-list-servers&filter_param=gps"; break;
        case connectionCheck: path = "/lib/php/manage-sysvars.php?func=get&variable=webpage_version"; break;
        default: return {};
    }
    // The server takes the user name as typed; it is escaped so that it stays one parameter.
    if (password.isNotEmpty())
        path << "&username=" << juce::URL::addEscapeChars(user, true) << "&password=" << md5Hex(password);
    return path;
}

juce::var parseListReply(const juce::String& reply)
{
    juce::var parsed;
    if (parseUntrustedJson(reply, parsed).failed())
        parsed = juce::var(juce::Array<juce::var>());
    return parsed;
}

namespace
{
template <typename Visit>
void forEachMatchingEntry(const juce::var& reply, AmsSiteTarget& sites, Visit&& visit)
{
    const auto* servers = reply.getProperty("servers", juce::var()).getArray();
    if (servers == nullptr)
        return;
    for (const auto& siteId : sites.getSiteIds())
        for (const auto& entry : *servers)
            if (entry.getProperty("siteId", juce::var()).toString() == siteId)
                visit(siteId, entry);
}

bool isNonZero(const juce::var& v)
{
    if (v.isBool())
        return (bool) v;
    if (v.isString())
        return leadingDouble(v.toString()) != 0.0;
    return (double) v != 0.0;
}
}

void applyAvailabilityReply(const juce::var& reply, AmsSiteTarget& sites)
{
    bool lastResult = false;
    forEachMatchingEntry(reply, sites, [&](const juce::String& siteId, const juce::var& entry) {
        lastResult = sites.setSiteAvailable(siteId, isNonZero(entry.getProperty("available", juce::var())));
    });
    if (lastResult)
        sites.hierarchyChanged();
}

void applyGpsReply(const juce::var& reply, AmsSiteTarget& sites)
{
    forEachMatchingEntry(reply, sites, [&](const juce::String& siteId, const juce::var& entry) {
        const auto latitude = entry.getProperty("latitude", juce::var()).toString();
        const auto longitude = entry.getProperty("longitude", juce::var()).toString();
        if (latitude.isEmpty() || longitude.isEmpty() || latitude == "0" || longitude == "0")
            return;
        sites.setSitePosition(siteId, leadingDouble(latitude), leadingDouble(longitude));
    });
}

juce::String connectionCheckMessage(const juce::String& reply)
{
    const juce::String failed = "Failed to connect to AMS. Error: ";
    const auto root = parseUntrustedXml(reply);
    if (root == nullptr || ! root->hasTagName("KavroSysVars"))
        return failed + (reply.isEmpty() ? juce::String("Is the AMS online and the address specified correct?") : reply);
    if (const auto* value = root->getChildByName("value"))
    {
        const auto text = value->getAllSubText();
        return text.isNotEmpty() ? "Connection Successful: Software Version, " + text : juce::String("Unknown");
    }
    if (const auto* error = root->getChildByName("errorMessage"))
    {
        const auto text = error->getAllSubText();
        return text.isNotEmpty() ? "Error: " + text : juce::String("Unknown");
    }
    return "Unknown";
}
}
