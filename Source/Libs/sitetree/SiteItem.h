#pragma once
// The row of one site (a video server or recorder, a multicast server, or a set of local
// recording files): its name with a three-dot health icon, and while open its cameras, or one
// row with a status text. It asks the site database for a camera list when none is known and
// offers file upload, refresh, health check, delete and properties. Requests go to its
// listeners (the group or folder row); it changes nothing itself.
//
// It also answers the device's logins for the HTTP objects (CredentialsProvider), for the
// host and port of its own site only.
#include "CameraItem.h"
#include "CredentialsProvider.h"

#include <mutex>

class SiteItem : public juce::Component,
                 public juce::TreeViewItem,
                 public CameraItem::Listener,
                 public CredentialsProvider
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void siteItemChanged(const juce::var& message) = 0;
    };

    enum MenuIds
    {
        fileUploadId = 1,
        deleteId = 2,
        propertiesId = 3,
        refreshId = 4,
        healthCheckId = 6
    };

    SiteItem(juce::Component* owner, const juce::var& status);
    ~SiteItem() override;

    juce::String getUniqueName() const override;
    bool mightContainSubItems() override { return true; }
    juce::String getTooltip() override;
    void addListener(Listener* listener);

    void update(const juce::var& newStatus);
    // The fingerprint of the record the row last showed (see SiteRecord::statusFingerprint).
    uint64_t getShownFingerprint() const { return shownFingerprint; }
    void setShownFingerprint(uint64_t fingerprint) { shownFingerprint = fingerprint; }
    void updateStatus();
    void itemOpennessChanged(bool isNowOpen) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void cameraItemMessage(const juce::var& message) override;
    juce::var getDragSourceDescription() override;
    void paintItem(juce::Graphics& g, int width, int height) override;

    bool getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String& path,
                        juce::String& user, juce::String& password) override;

    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void handleMenuResult(int result);
    // The "Server Edit" dialog's accepted fields as a server_edit request to the listeners.
    void sendServerEdit(juce::Component& editDialog);
    void restoreSelection();

    const juce::String& getId() const { return id; }
    const juce::var& getStatus() const { return status; }
    const juce::String& getName() const { return name; }
    const juce::String& getGroup() const { return group; }
    int getServType() const { return servtype; }
    int getHostHealth() const { return hosthealth; }
    bool isSiteSelected() const { return selected; }
    bool isAvailable() const { return available; }
    int getTimestamp() const { return timestamp; }

private:
    void readStatus();
    void send(const juce::var& message);
    void requestCameraList(uint32_t now);

    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::var status;
    uint64_t shownFingerprint = 0;
    int timestamp = 0;
    juce::String name, site_id, id;
    int servtype = 0;
    int timeline = 0;
    juce::String group;
    juce::String statusText;
    juce::var cameraList, health;
    int hosthealth = 0;
    bool selected = false;
    int display_maxcams = 0;
    juce::String cams_selected;
    bool available = true;
    uint32_t lastListRequest = 0;   // 0: never asked

    // The HTTP objects read the login from their own threads.
    std::mutex loginLock;
    credentials::SiteLogin login;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteItem)
};
