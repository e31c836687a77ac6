#pragma once
// Sessions announced by SAP/SDP become multicast sites of the site database: one site per
// announcing source with one camera per session. The removal of an expired session carries
// the same "url" and camera "title" as its addition, by which the site database finds the
// camera (and the site, once its last camera has gone).
#include <juce_core/juce_core.h>

struct SapAnnouncement;

namespace multicastsites
{
// {"type": "SiteDatabase", "origin": "MainContentComponent", "action": action ("server_add" or
// "server_remove"), "servtype": 2, "name", "url", "user", "pass", "cameraList": [camera]}.
// Reads everything it needs before it returns; void for an announcement without a session.
juce::var siteMessage(const SapAnnouncement& announcement, const juce::String& action);
} // namespace multicastsites
