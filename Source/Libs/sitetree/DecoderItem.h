#pragma once
// The row of one hardware video decoder, with one row per server assigned to it
// (DecoderSiteItem) and one per camera it shows. It answers the decoder's logins, offers
// refresh, store layout, delete and properties, and takes sites dropped on it to assign them.
// Requests go to the listeners (the group row), never to the site database directly.
#include "CameraItem.h"
#include "CredentialsProvider.h"

#include <mutex>

class DecoderSiteItem : public juce::Component, public juce::TreeViewItem
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void decoderSiteItemMessage(const juce::var& message) = 0;
    };

    enum MenuIds
    {
        deleteId = 1,
        propertiesId = 2,
        refreshId = 3
    };

    DecoderSiteItem(juce::Component* owner, const juce::var& site);

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override;
    juce::var getDragSourceDescription() override { return {}; }
    void itemClicked(const juce::MouseEvent& e) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void addListener(Listener* listener);

    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void handleMenuResult(int result);
    void sendSiteUpdate(juce::Component& editDialog);

    juce::String id;   // the decoder's id, set by the decoder row
    const juce::String& getSiteId() const { return site_id; }
    const juce::var& getSite() const { return site; }

private:
    void send(const juce::var& message);

    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::var site;
    juce::String site_id;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderSiteItem)
};

class DecoderItem : public juce::Component,
                    public juce::TreeViewItem,
                    public CredentialsProvider,
                    public DecoderSiteItem::Listener,
                    public CameraItem::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void decoderItemMessage(const juce::var& message) = 0;
    };

    enum MenuIds
    {
        refreshId = 1,
        deleteId = 2,
        propertiesId = 3,
        storeLayoutId = 4
    };

    DecoderItem(juce::Component* owner, const juce::var& decoder);
    ~DecoderItem() override;

    void update(const juce::var& newDecoder);
    void refreshChildren();

    bool getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String& path,
                        juce::String& user, juce::String& password) override;

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override;
    juce::String getTooltip() override { return name; }
    void itemClicked(const juce::MouseEvent& e) override;
    void itemOpennessChanged(bool isNowOpen) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;
    void paintItem(juce::Graphics& g, int width, int height) override;

    void decoderSiteItemMessage(const juce::var& message) override { send(message); }
    void cameraItemMessage(const juce::var& message) override { send(message); }
    void addListener(Listener* listener);

    juce::PopupMenu buildPopupMenu() const;
    void showPopupMenu();
    void handleMenuResult(int result);
    void sendServerEdit(juce::Component& editDialog);

    const juce::String& getId() const { return id; }
    const juce::String& getName() const { return name; }
    const juce::var& getDecoder() const { return decoder; }
    int getTimestamp() const { return timestamp; }

private:
    void readDecoder();
    void send(const juce::var& message);

    juce::Component* owner = nullptr;
    juce::var decoder;
    int timestamp = 0;
    juce::String name, id;
    int servType = 0;
    int timeline = 0;
    juce::String group, status;
    juce::var siteList, cameraList;
    bool selected = false;
    juce::String camsSelected;
    bool autoRefreshSent = false;
    ListenerSet<Listener> listeners;

    std::mutex loginLock;
    credentials::SiteLogin login;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderItem)
};
