#pragma once
// The leaf row of one camera of a site or a hardware decoder: a small camera icon in its health
// colour and "number:title". A click, or a selection by keyboard, sends the camera selection to
// the listeners (the owning site or decoder row); dragging the row offers the camera to a video
// tile. The same class is the one-line placeholder that shows a status text instead of cameras.
#include "JuceIncludes.h"
#include "ListenerSet.h"
#include "SiteTreeMessages.h"

class CameraItem : public juce::TreeViewItem
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void cameraItemMessage(const juce::var& message) = 0;
    };

    CameraItem(juce::Component* owner, const juce::var& camera);
    // A placeholder row showing the text.
    CameraItem(juce::Component* owner, const juce::String& text);

    void setHealthSeverity(const juce::var& healthRecord);
    void addListener(Listener* listener);

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    juce::String getTooltip() override { return tooltip; }

    // The tree's notice of a mouse-up on this row that did not move since the press.
    void itemMouseUp();
    void sendCameraSelect();

    // The number a "cams_selected" entry names this camera by.
    int getCameraNumber() const { return alias_camera_num != 0 ? alias_camera_num : phys_camera_num; }
    juce::String getText() const { return sitetree::cameraRowText(alias_camera_num, phys_camera_num, title); }

    // Set by the parent after construction.
    juce::String id;
    int servType = 0;
    int timeline = 0;
    // A placeholder's word on what its status asks of the operator.
    juce::String tooltip;

    const juce::var& getCamera() const { return camera; }
    const juce::String& getTitle() const { return title; }
    int getHealthSeverity() const { return healthSeverity; }
    bool isClickPending() const { return clickPending; }

private:
    sitetree::CameraFields fields() const;

    ListenerSet<Listener> listeners;
    juce::Component* owner = nullptr;
    juce::var camera;
    juce::String site_id;
    bool telemetry = false, remote_focus = false, coax_osd = false;
    int alias_camera_num = 0, phys_camera_num = 0;
    juce::String title;
    bool clickPending = false;
    int healthSeverity = 0;
    juce::var health;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CameraItem)
};
