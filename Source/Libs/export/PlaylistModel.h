#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The playlist behind the playlist content: an ordered list of recorded clips with its capture
// and play state and the handling of every message that changes it. A clip (a playlist entry)
// is a shared dynamic object with the keys "action", "utc", "offset", "id", "site_id",
// "phys_camera_num", "alias_camera_num", "overlap", "ctitle", "details", "duration" and, on
// captured clips, "temp_uId". The list stays in ascending order of "utc" + "offset".
class PlaylistModel
{
public:
    // What the model needs of the table that shows it. Selecting a row makes the table ask for
    // the clip's replay (sendPlaylistSelect) when capture is off and no mouse button is held.
    class Table
    {
    public:
        virtual ~Table() = default;
        virtual int firstSelectedRow() const = 0;   // -1 when none
        virtual void selectRow(int row) = 0;         // deselects the others and scrolls to it
        virtual void deselectRow(int row) = 0;
        virtual void refresh() = 0;                  // content updated and repainted
    };

    // Every message goes to the host, which passes it on for broadcast.
    using Sender = std::function<void(const juce::var& message)>;

    explicit PlaylistModel(Sender send, Table* table = nullptr);

    void setTable(Table* t) { table = t; }

    // A broadcast message as JSON text; text that does not parse is ignored.
    void actionListenerCallback(const juce::String& message);
    void handleMessage(const juce::var& message);

    // A playlist holds at most this many clips: more is no list an operator works through, and
    // a file of hundreds of thousands held the window for minutes.
    static constexpr int maximumEntries = 10000;
    // A captured clip lasts until the next choice, but never less than this: a clip of the
    // moment a camera was chosen (two choices in one second) shows nothing, and a replay of no
    // length is nothing a device can send. An event chosen while capturing lasts at least as
    // long as the event, as the event's clip copied from the event list does.
    static constexpr int capturedClipSeconds = 10;

    // Adds the clips of the events in one pass, as many as the list has room for (the rest are
    // dropped, with a log line), then tells the table and the capture control.
    void setEvents(const juce::Array<juce::var>& events);
    void addEvent(const juce::var& entry);
    void sendPlaylistChange(const juce::String& action);
    void sendPlaylistSelect(int row);
    void startPlayback(const juce::var& param);
    void advancePlayback(int timeline);
    void closeCaptureEntry(int timeline);
    // The entry editor's values for the selected clip (UTC seconds and seconds).
    void applyEntryEdit(int utc, int duration, int overlap);

    // The clip made from an event of the event list or a playlist file.
    static juce::var clipFromEvent(const juce::var& event);

    juce::var getList() const { return model->getProperty("list"); }
    // Takes over the clips of a playlist that this one replaces, and tells the table and the
    // capture control as an added list does.
    void restoreList(const juce::var& list);
    int size() const;
    juce::var getEntry(int row) const;

    juce::String currentDir;
    int overlap = 2;
    juce::String captureUid;
    int captureMinimum = capturedClipSeconds;   // the least the open captured clip will last
    int lastTimeline = 0;
    int lastOffset = 0;
    bool captureOn = false;
    bool playing = false;
    // The tiles have reported a time inside the clip being played: until they do, what they
    // report is where they were before it (live, or the clip before), not its end.
    bool clipReached = false;

private:
    void playRow(int row);
    void handleCommand(const juce::var& param);
    void handleStatus(const juce::var& message);
    // What a choice made while capturing gives its clip besides its camera.
    struct Choice
    {
        int start = 0;                    // the clip's start when the choice names it, else the last time reported
        std::optional<int> offset;
        juce::String title;               // the camera's title
        std::optional<juce::String> details;   // none: the clip has no "details"
        int minimumSeconds = capturedClipSeconds;
    };
    void captureSelection(const juce::var& message, const Choice& choice);
    void captureTileSelection(const juce::var& message);
    void send(juce::DynamicObject* message);
    // "GotEvents": the list has clips, so the capture control enables its buttons.
    void sendGotEvents();
    void refreshTable();
    juce::var findCaptured(bool requireNoStart) const;

    Sender sender;
    Table* table = nullptr;
    juce::DynamicObject::Ptr model;
};
