#pragma once
// The view inside a decoder tile: a picture of one decoder output's window layout in which the
// operator selects windows, drops cameras and display modes, and starts event lists and
// downloads. The tile (DecoderViewComponent) creates the view of its decoder generation, paints
// it, hands it mouse, drop, menu and message traffic; the view is not a child of the tile.
// Everything both generations do alike lives here.
#include "AsyncCgiCommand.h"
#include "DecoderWire.h"
#include "JuceIncludes.h"
#include "ListenerSet.h"

#include <functional>
#include <memory>
#include <vector>

class DecoderViewEditBase;

class DecoderViewBase : public juce::Component, public juce::ActionListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Every message the view sends its tile; "ActionMessage" asks for a repaint.
        virtual void decoderViewMessage(const juce::var& message) = 0;
        // Four values for the tile's own listeners; the decoder views send nothing here.
        virtual void decoderViewValues(int, int, int, int) {}
    };

    // Contents of the two dialogs that site-database replies open; the event search and
    // download areas register them. Without one the dialog is not shown (logged).
    using DialogFactory = std::function<std::unique_ptr<juce::Component>(DecoderViewBase& view, const juce::var& reply)>;
    static void setEventSearchDialogFactory(DialogFactory factory);
    static void setDownloadDialogFactory(DialogFactory factory);

    explicit DecoderViewBase(const juce::String& tileId);
    ~DecoderViewBase() override;

    using juce::Component::mouseDown;
    virtual void mouseDown(const juce::MouseEvent& e, bool tileSelected) = 0;
    virtual void setSettings(const juce::var& settings);
    virtual void getSettings(juce::var& settings);
    virtual void addDisplayMenuItems(juce::PopupMenu& menu) { juce::ignoreUnused(menu); }
    virtual void handleDisplayMenuResult(int itemId) { juce::ignoreUnused(itemId); }
    virtual bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details);
    virtual void itemDropped(const juce::DragAndDropTarget::SourceDetails& details) = 0;
    virtual void setDisplayMode(int mode, bool fromPictureAndPicture) = 0;
    virtual void processSelection(bool tileSelected) = 0;
    virtual void layoutStateChanged(bool state) { juce::ignoreUnused(state); }
    virtual void reservedOperation() {}
    virtual int needsRepaint() { return 0; }
    virtual juce::StringArray getAuxiliaryList() { return {}; }
    virtual juce::Value& getAuxiliaryValue(const juce::String&, const juce::String&) { return auxiliaryValue; }
    virtual juce::var getProperties(const juce::String& name);
    virtual void setProperties(const juce::String& name, const juce::var& value);
    virtual DecoderViewEditBase* getEditComponent() = 0;
    virtual void setWindowName(const juce::String& name) { windowName = name; }
    virtual void getEvents(const juce::var& request) = 0;
    virtual void requestServerDetails() = 0;
    virtual int getDecoderType() { return decoderType; }
    virtual juce::var getDecoderList() { return decoderList; }
    virtual void updateServerLists() = 0;

    // The names the tile knows these operations by.
    void frameStateChanged(bool state) { layoutStateChanged(state); }
    juce::StringArray getVariableNames() { return getAuxiliaryList(); }
    juce::Value& getVariable(const juce::String& group, const juce::String& name) { return getAuxiliaryValue(group, name); }
    DecoderViewEditBase* getEditor() { return getEditComponent(); }
    void setName(const juce::String& newName) override
    {
        setWindowName(newName);
        juce::Component::setName(newName);
    }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    void paint(juce::Graphics& g) override;

    // State the tile and the tests read.
    const juce::String& getPid() const { return pid; }
    const juce::String& getDecoderSiteId() const { return decoderSiteId; }
    int getDecoderOutput() const { return decoderOutput; }
    int getDisplayMode() const { return displayMode; }
    int getActiveWindow() const { return activeWindow; }
    juce::var getWindow(int index) const;
    int getEarliestTime() const { return earliestTime; }
    int getLatestTime() const { return latestTime; }
    int pendingEventRequests() const { return pendingRequests.size(); }
    // The site database knows no decoder of the view's decoder site id (a temporary site gone
    // with a restart, a removed one): the view says so instead of an empty picture.
    bool isDecoderSiteMissing() const { return decoderSiteId.isNotEmpty() && missingDecoderSite == decoderSiteId; }
    // The notice's two lines: what is missing and what to do.
    juce::StringArray missingSiteNotice() const;
    const juce::String& getWindowName() const { return windowName; }

    // Fills the settings panel's site-id box from a comma-separated list: sorted, a repeat of the
    // item added last skipped, ids from 1 by sorted position.
    void fillSiteIdBox(juce::StringArray items, bool ignoreCase);

    // Outlined text: black one unit around, light grey in place.
    static void drawOutlinedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification);

protected:
    // Every listener's decoderViewMessage, last registered first.
    void sendToListeners(const juce::var& message);
    void sendRepaintRequest(const char* origin);
    void sendComponentSelection();
    void sendCameraSelection(int window);
    void sendServerDetailsRequest(const char* action);
    // The answer to that request, for this view: whether it named a decoder site.
    void noteDecoderSiteAnswer(bool known);

    // Event handling of a control "param" object; eventRequestOrigin names the view in the
    // request to the site database.
    void processEvents(const juce::var& param, const char* eventRequestOrigin);
    void sendEventRequest(const juce::String& action, const juce::var& param, const char* origin);
    // Completes and starts an event-list request with the connection of window w; results
    // reach the listeners on the message thread.
    void startEventList(juce::var request, const juce::String& siteId, const juce::String& host, const juce::String& user,
                        const juce::String& pass, const char* operationName);
    int eventWindow() const { return activeWindow >= 0 ? activeWindow : 0; }

    void openEventSearchDialog(const juce::var& reply);
    void openDownloadDialog(const juce::var& reply);

    // Paints the window outlines and titles over the background.
    virtual void drawOutlines(juce::Graphics& g) = 0;
    void drawGrid(juce::Graphics& g, decoderwire::GridShape grid);
    void drawActiveCell(juce::Graphics& g, decoderwire::GridShape grid);

    // A result of an event-list command, brought to the message thread before the listeners hear it.
    void deliverOnMessageThread(const juce::var& result);

    ListenerSet<Listener> listeners;
    juce::String pid;
    juce::String decoderSiteId;
    juce::String missingDecoderSite;   // the site id the database last answered nothing for
    int decoderOutput = 1;
    int decoderType = 1;
    int displayMode = 0;
    int activeWindow = -1;
    std::vector<juce::var> windows;
    int earliestTime = -1, latestTime = -1;
    // Carry each command's results to the message thread; they outlive the commands.
    std::vector<std::unique_ptr<AsyncCgiCommand::Listener>> relays;
    juce::OwnedArray<AsyncCgiCommand> pendingRequests;
    juce::var decoderList;
    juce::String windowName;
    juce::Value auxiliaryValue;
    juce::Image background;
    std::unique_ptr<DecoderViewEditBase> settingsPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DecoderViewBase)
};

// Helpers for reading UI messages.
namespace decoderview
{
juce::var object();
void set(juce::var& o, const char* key, const juce::var& value);
juce::String text(const juce::var& o, const char* key);
bool has(const juce::var& o, const char* key);
// A void, undefined or empty-text value counts as absent.
bool hasValue(const juce::var& o, const char* key);
juce::var parseMessage(const juce::String& json);
}
