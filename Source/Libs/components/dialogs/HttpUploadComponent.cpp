#include "HttpUploadComponent.h"
#include "DialogLook.h"
#include "Logging.h"
#include "NetworkSupport.h"
#include "StatusBarComponent.h"
#include "WorkerEnd.h"
#include "DesktopDialogs.h"

// Hears an upload on its thread and hands its messages to the dialog on the message thread,
// while the dialog exists and this is still its upload. Ends with the upload object.
class HttpUploadComponent::Reports : public HttpUploadObject::Listener
{
public:
    Reports(HttpUploadComponent& d, int n) : dialog(&d), number(n) {}
    void uploadStatusChanged(const juce::var& message) override
    {
        juce::MessageManager::callAsync([target = dialog, n = number, message] {
            if (auto* d = target.getComponent(); d != nullptr && d->uploads == n)
                d->uploadStatusChanged(message);
        });
    }

private:
    const juce::Component::SafePointer<HttpUploadComponent> dialog;
    const int number;
};

HttpUploadComponent::HttpUploadComponent(const juce::var& site)
{
    browseButton.addListener(this);
    uploadButton.addListener(this);
    uploadButton.setEnabled(false);

    serverGroup = std::make_unique<juce::GroupComponent>("new group", "Server Information");
    nameLabel = dialoglook::makeLabel("Name:\n");
    nameEditor = dialoglook::makeEditor();
    addressLabel = dialoglook::makeLabel("IP or Domain Name:");
    addressEditor = dialoglook::makeEditor();
    uploadGroup = std::make_unique<juce::GroupComponent>("new group", "Upload Details");
    locationEditor = dialoglook::makeEditor("location");
    fileNameEditor = dialoglook::makeEditor("filename");
    progressBar = std::make_unique<juce::ProgressBar>(progress);
    statusBar = std::make_unique<StatusBarComponent>();
    for (auto* e : { nameEditor.get(), addressEditor.get() })
    {
        e->setReadOnly(true);
        e->setEnabled(false);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> { &browseButton, &uploadButton, serverGroup.get(), nameLabel.get(),
                                                                         nameEditor.get(), addressLabel.get(), addressEditor.get(),
                                                                         uploadGroup.get(), locationEditor.get(), fileNameEditor.get(),
                                                                         progressBar.get(), statusBar.get() })
        addAndMakeVisible(c);

    setSize(380, 270);

    nameEditor->setText(site.getProperty("name", {}).toString(), false);
    addressEditor->setText(site.getProperty("url", {}).toString(), false);
    url = site.getProperty("url", {}).toString();
    user = site.getProperty("user", {}).toString();
    const auto menuPassword = site.getProperty("pass_menu", {}).toString();
    password = menuPassword.isNotEmpty() ? menuPassword : site.getProperty("pass_video", {}).toString();
    https = (bool) site.getProperty("connection_https", false);

    locationEditor->setText(defaultLocation, false);
    setStatus("Browse for file to upload");
}

HttpUploadComponent::~HttpUploadComponent()
{
    if (upload != nullptr && transferRunning)
        logPrintf("HttpUploadComponent: upload of %s to %s cancelled", fileName.toRawUTF8(), network::redactForLog(url).toRawUTF8());
    endUpload();
    chooser.reset();
}

void HttpUploadComponent::endUpload()
{
    // A transfer to a device that went silent is not waited for: it stops on its own thread,
    // and what it still reports reaches no dialog.
    if (upload == nullptr)
        return;
    ++uploads;
    upload->signalThreadShouldExit();
    workerend::deleteLater([u = upload.release(), r = reports.release()] {
        delete u;
        delete r;
    });
}

void HttpUploadComponent::setStatus(const juce::String& text)
{
    statusBar->setStatusText(text);
}

juce::String HttpUploadComponent::getStatusText() const
{
    return statusBar->getStatusText();
}

void HttpUploadComponent::buttonClicked(juce::Button* button)
{
    if (button == &browseButton)
    {
        chooser = std::make_unique<juce::FileChooser>("Choose file", juce::File(filePath), "*", desktopFileDialogsAvailable());
        juce::Component::SafePointer<HttpUploadComponent> self(this);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [self](const juce::FileChooser& fc) {
            if (self == nullptr)
                return;
            const auto picked = fc.getResult();
            if (picked.existsAsFile())
                self->fileChosen(picked);
            else
                self->chooserCancelled();
        });
    }
    else if (button == &uploadButton)
        startUpload();
}

void HttpUploadComponent::fileChosen(const juce::File& file)
{
    filePath = file.getFullPathName();
    // The name the device stores: the last part of the path, whichever separator it uses.
    fileName = filePath.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
    fileNameEditor->setText(fileName, false);
    uploadButton.setEnabled(true);
    progress = 0.0;
    progressBar->repaint();
}

void HttpUploadComponent::chooserCancelled()
{
    if (fileNameEditor->getText().isEmpty())
        uploadButton.setEnabled(false);
    progress = 0.0;
    progressBar->repaint();
}

void HttpUploadComponent::startUpload()
{
    const auto location = locationEditor->getText();
    if (location.isEmpty())
        return;
    setStatus("Uploading...");
    uploadButton.setEnabled(false);

    auto* r = new juce::DynamicObject();
    r->setProperty("type", "UploadDetails");
    r->setProperty("origin", "HttpUploadComponent");
    r->setProperty("txtlocation", location);
    r->setProperty("file", filePath);
    r->setProperty("filename", fileName);
    r->setProperty("url", url);
    r->setProperty("user", user);
    r->setProperty("pass", password);
    // The site's own scheme: its password never goes out in the clear to a site set for HTTPS.
    r->setProperty("connection_https", https);
    lastRequest = juce::var(r);

    if (upload != nullptr && transferRunning)
        logPrintf("HttpUploadComponent: upload of %s replaced by a new one", fileName.toRawUTF8());
    endUpload();
    transferRunning = true;
    // Registered before the thread starts: the object's listener list has no lock of its own
    // against a listener added while it reports.
    reports = std::make_unique<Reports>(*this, ++uploads);
    upload = std::make_unique<HttpUploadObject>(lastRequest, reports.get());
}

void HttpUploadComponent::uploadStatusChanged(const juce::var& message)
{
    const juce::MessageManagerLock held(juce::Thread::getCurrentThread());
    if (! held.lockWasGained())
        return;
    if (message.getProperty("type", {}).toString() != "UploadStatusChange")
        return;
    const auto action = message.getProperty("action", {}).toString();
    if (action == "status" || action == "wait")
    {
        progress = juce::jlimit(0.0, 1.0, (double) message.getProperty("progress", 0.0));
        setStatus(action == "status" ? "Uploading..." : "Please Wait...");
        progressBar->repaint();
    }
    else if ((action == "error" || action == "finished") && upload != nullptr)
    {
        transferRunning = false;
        // What the device answered is what the operator reads: the upload object stops a file
        // that changes while it is sent before the device can take it, and says so.
        if (action == "error")
        {
            logPrintf("HttpUploadComponent: upload of %s to %s failed: %s", fileName.toRawUTF8(), network::redactForLog(url).toRawUTF8(),
                      message.getProperty("reply", {}).toString().toRawUTF8());
            setStatus(message.getProperty("reply", {}).toString());
        }
        else
        {
            logPrintf("HttpUploadComponent: %s uploaded to %s", fileName.toRawUTF8(), network::redactForLog(url).toRawUTF8());
            setStatus("Uploaded Ok");
        }
        uploadButton.setEnabled(true);
    }
}

void HttpUploadComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmax(0, w - 16);
    serverGroup->setBounds(8, 8, c, 88);
    nameLabel->setBounds(24, 30, 144, 22);
    nameEditor->setBounds(nameLabel->getRight(), 30, 184, 22);
    addressLabel->setBounds(24, nameLabel->getBottom() + 8, 144, 22);
    addressEditor->setBounds(addressLabel->getRight(), nameEditor->getBottom() + 8, 184, 22);
    uploadGroup->setBounds(8, serverGroup->getBottom() + 8, c, 110);
    locationEditor->setBounds(uploadGroup->getX() + 10, uploadGroup->getY() + 22, c - 20, 22);
    browseButton.setBounds(c - 70, locationEditor->getBottom() + 5, 70, 22);
    fileNameEditor->setBounds(locationEditor->getX(), browseButton.getY(), juce::jmax(0, browseButton.getX() - 5 - locationEditor->getX()), 22);
    progressBar->setBounds(fileNameEditor->getX(), fileNameEditor->getBottom() + 5, c - 20, 22);
    const int hi = juce::jmax(0, h - 20);
    uploadButton.setBounds(10, hi - juce::jmin(hi, 40) + 10, juce::jmax(0, w - 20), juce::jmin(hi, 40, 20));
    statusBar->setBounds(0, h - juce::jmin(h, 20), w, juce::jmin(h, 20));
}

void HttpUploadComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
