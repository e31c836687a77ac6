#pragma once
// The "File Upload" dialog of a site: one local file sent into a folder of the device's file
// system (by default "/mdd0/upgrade/"). The transfer runs on the upload object's own thread;
// the dialog builds its request, owns it while it runs, and shows its progress and outcome.
// There is no Ok or Cancel: the window's close button (or Escape) ends it, and a transfer still
// running then is stopped.
#include "DialogKeys.h"
#include "HttpUploadObject.h"
#include "JuceIncludes.h"

class StatusBarComponent;

class HttpUploadComponent : public juce::Component, public juce::Button::Listener, public HttpUploadObject::Listener
{
public:
    static constexpr const char* defaultLocation = "/mdd0/upgrade/";

    // The site record is read, not kept.
    explicit HttpUploadComponent(const juce::var& site);
    ~HttpUploadComponent() override;

    void buttonClicked(juce::Button* button) override;
    // A status message of the current upload, on the message thread: the upload object's
    // messages are posted there, and those of an upload that was replaced are dropped.
    void uploadStatusChanged(const juce::var& message) override;
    void actionListenerCallback(const juce::var& message) { uploadStatusChanged(message); }

    void resized() override;
    void paint(juce::Graphics& g) override;

    // What the Browse button does once the chooser returns (also driven by the tests).
    void fileChosen(const juce::File& file);
    void chooserCancelled();

    // What the operator sees.
    juce::String getStatusText() const;
    bool isUploadEnabled() const { return uploadButton.isEnabled(); }
    double getProgress() const { return progress; }
    juce::TextEditor& getLocationEditor() { return *locationEditor; }
    juce::TextEditor& getFileNameEditor() { return *fileNameEditor; }
    juce::TextButton& getUploadButton() { return uploadButton; }
    juce::TextButton& getBrowseButton() { return browseButton; }
    // The request of the last Upload press.
    const juce::var& getLastRequest() const { return lastRequest; }
    // The running upload, null when none runs: a listener of one's own sees what it reports on
    // its thread (the tests hold the upload's end there).
    HttpUploadObject* getUpload() const { return upload.get(); }

private:
    class Reports;
    void startUpload();
    void setStatus(const juce::String& text);
    // Lets the current upload go: it is stopped and ends in the background.
    void endUpload();

    juce::TextButton browseButton { "Browse" };
    juce::TextButton uploadButton { "Upload" };
    double progress = 0.0;
    juce::String url, user, password;
    juce::String filePath, fileName;
    bool https = false;
    std::unique_ptr<juce::GroupComponent> serverGroup;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::Label> addressLabel;
    std::unique_ptr<juce::TextEditor> addressEditor;
    std::unique_ptr<juce::GroupComponent> uploadGroup;
    std::unique_ptr<juce::TextEditor> locationEditor;
    std::unique_ptr<juce::TextEditor> fileNameEditor;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<StatusBarComponent> statusBar;
    std::unique_ptr<Reports> reports;   // the listener of the current upload
    int uploads = 0;                     // counts the uploads: messages of older ones are dropped
    std::unique_ptr<HttpUploadObject> upload;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::var lastRequest;
    bool transferRunning = false;

    DialogKeys keys { *this, [this] { uploadButton.triggerClick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HttpUploadComponent)
};
