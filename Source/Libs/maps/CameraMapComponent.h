#pragma once
// The camera map: a floating plug-in frame that shows the map picture of the site the console
// is working with, fetched from the device, with one circle per camera; a click on a circle
// while the frame is locked selects that camera ("SelectionChange" "cameraSelect"). Whenever
// another view asks the site database for a site's cameras, the map asks for that site's map
// details; each reply it takes starts a short-lived "loadmap" thread for the picture.
//
// Layout record: "id", "type" 8, "action" "layout", "x", "y", "width", "height", "mapnum",
// "window". Everything but the loader's transfer runs on the message thread; the loader hands
// its result over by a message.
#include "CameraMapHotspots.h"
#include "GuiPluginComponents.h"

#include <atomic>
#include <memory>
#include <mutex>

class CameraMapComponent;
class HttpRequestObject;

// What a map-details reply hands to a new loader.
struct MapLoadRequest
{
    juce::String siteId;
    juce::String url;
    juce::String user;
    juce::String password;
    juce::String pictureName;
    juce::String hotspots;
    bool https = false;
};

// Fetches one map picture on its own "loadmap" thread, started at construction. It reaches its
// map only on the message thread, through a weak reference: a map replaces or drops it by
// cancelling it and letting it end in the background. Its destructor ends a transfer in flight
// and waits for the thread.
class LoadMapObject : public juce::Thread
{
public:
    LoadMapObject(const MapLoadRequest& request, CameraMapComponent* map, int generation);
    ~LoadMapObject() override;

    void run() override;
    // Ends the transfer in flight at once; nothing reaches the map afterwards.
    void cancel();

private:
    const MapLoadRequest request;
    juce::Component::SafePointer<CameraMapComponent> map;
    const int generation;
    std::mutex transferLock;
    HttpRequestObject* transfer = nullptr;   // guarded by transferLock
};

class CameraMapComponent : public GuiPluginComponents
{
public:
    static constexpr const char* className = "CameraMapComponent";

    explicit CameraMapComponent(PluginManagerComponent* owner);
    ~CameraMapComponent() override;

    bool isSelected() override { return selected; }
    void setSelected(bool flag) override;
    void markRemoved() override { removed = true; }
    bool isRemoved() override { return removed; }
    void setLocked(bool locked) override;
    void restoreLayout(const juce::var& record) override;
    juce::var saveLayout() override;
    PluginManagerComponent* getOwner() override { return owner; }

    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override { return false; }
    void actionListenerCallback(const juce::String& message) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // A map-details reply: taken for a new site, or for the site on show when "update" is set.
    void takeReply(const juce::var& reply);
    // The loader's result, on the message thread; a loader replaced meanwhile is not heard.
    void onMapDataLoaded(const juce::MemoryBlock& bytes, const juce::String& siteId, const juce::String& hotspotText, int generation);
    // {"type": "SiteDatabase", "action": "get_camera_map_details", ...} for the site.
    void requestMapDetails(const juce::String& siteId, bool update);

    juce::PopupMenu buildMenu() const;
    void handleMenuResult(int result);
    // The settings dialog, asynchronously; "Ok" asks for the map again when one is shown.
    juce::DialogWindow* openSettingsDialog();
    void settingsDialogClosed(int result);

    bool isLocked() const { return locked; }
    const juce::String& getId() const { return id; }
    const juce::String& getWindowName() const { return windowName; }
    void setWindowName(const juce::String& name) { windowName = name; }
    const juce::String& getMapNumber() const { return mapNumber; }
    void setMapNumber(const juce::String& number) { mapNumber = number; }
    const juce::String& getSiteId() const { return siteId; }
    const juce::String& getHotspotText() const { return hotspotText; }
    const std::vector<cameramap::MapHotspot>& getHotspots() const { return hotspots; }
    const juce::Image& getMapPicture() const { return mapPicture; }
    bool isLoading() const { return loader != nullptr && loader->isThreadRunning(); }
    // What the frame tells the operator in words of what it lacks (no site followed yet, no map
    // picture on the device, no cameras on the map); empty when the map speaks for itself.
    const juce::String& getNotice() const { return notice; }
    static constexpr const char* noSiteNotice = "No site yet: drag a camera onto a video tile to show its site's map";
    // The picture shown when there is no map.
    static juce::Image makeNoMapPicture();

private:
    void sendMessage(const juce::var& message);
    void showNoMap();

    juce::String id;
    juce::String windowName { "HotspotMap" };
    juce::String mapNumber { "1" };
    juce::String hotspotText;
    juce::var siteData;
    juce::String siteId;
    std::vector<cameramap::MapHotspot> hotspots;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    void endLoader();

    std::unique_ptr<LoadMapObject> loader;
    int loaderGeneration = 0;
    juce::Image mapPicture;
    juce::String notice { noSiteNotice };
    PluginManagerComponent* owner;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    bool removed = false;
    bool locked = true;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CameraMapComponent)
};
