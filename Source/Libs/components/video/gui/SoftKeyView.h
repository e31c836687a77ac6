#pragma once
// What the soft-key bar and the system select bar ask of the video view they serve. The video
// tile adapts its StreamVideo to it; tests give a recording view of their own.
#include "JuceIncludes.h"

class SoftKeyView
{
public:
    virtual ~SoftKeyView() = default;
    // The view's identifier, sent as "pid" in camera requests.
    virtual juce::String getViewId() = 0;
    // The view's current camera record: at least "site_id" and "alias_camera_num".
    virtual juce::var getCurrentCamera() = 0;
    // "mode" (layout index 0-7) and "active_segment" (-1 for none), among others.
    virtual void getStateVar(juce::DynamicObject& target) = 0;
    virtual int getLayoutMode() = 0;
    virtual void setSelectedSegment(int segment) = 0;
    virtual void sendCameraSelect(const juce::String& siteId, int camera, int utc, int timeline, int segment) = 0;
    virtual void sendPtzMovement(int direction, int speed) = 0;
    virtual void sendPtzState(const juce::String& command, int flag, int speed) = 0;
    // The view's own message handler (JSON text).
    virtual void handleMessageText(const juce::String& text) = 0;
};
