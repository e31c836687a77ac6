/*
 * Builds the settings page and moves values both ways between its fields and the properties of the
 * gauge frame. readSettings fills the fields from the properties; applySettings parses the fields,
 * holds the position and zoom level to what the map can show, and writes the results back. Both
 * get the frame from the dialog they are given and do nothing without one. Between the two calls
 * the settings live only in the controls themselves.
 */
#include "StreetMapEditComponent.h"
#include "DialogLook.h"
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "GaugeFormat.h"
#include "Logging.h"
#include "StreetMapTileMath.h"
#include "StreetMapServerText.h"

namespace
{
// A read-only field hides its caret but keeps the popup menu, so its text can still be copied.
std::unique_ptr<juce::TextEditor> makeField(bool editable)
{
    auto field = dialoglook::makeEditor();
    field->setReadOnly(! editable);
    field->setCaretVisible(editable);
    field->setPopupMenuEnabled(true);
    return field;
}
}

StreetMapEditComponent::StreetMapEditComponent()
{
    informationGroup = std::make_unique<juce::GroupComponent>("new group", "Plugin Information");
    nameLabel = dialoglook::makeLabel("Name:");
    nameField = makeField(true);
    configurationGroup = std::make_unique<juce::GroupComponent>("new group", "Configuration");
    serverLabel = dialoglook::makeLabel("Server");
    serverField = makeField(true);
    latitudeLabel = dialoglook::makeLabel("Latitude");
    latitudeField = makeField(true);
    longitudeLabel = dialoglook::makeLabel("Longitude");
    longitudeField = makeField(true);
    zoomLabel = dialoglook::makeLabel("Zoom Level");
    zoomField = makeField(true);
    tileCountLabel = dialoglook::makeLabel("Tile Count");
    tileCountField = makeField(false);
    gridLabel = dialoglook::makeLabel("Grid/Debug");
    gridSwitch = std::make_unique<juce::ToggleButton>(juce::String());
    // Children are drawn in the order they are added, so each group box goes in before the fields
    // that lie inside it. The members own the controls; the page as parent only refers to them.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             informationGroup.get(), nameLabel.get(), nameField.get(), configurationGroup.get(), serverLabel.get(),
             serverField.get(), latitudeLabel.get(), latitudeField.get(), longitudeLabel.get(), longitudeField.get(),
             zoomLabel.get(), zoomField.get(), tileCountLabel.get(), tileCountField.get(), gridLabel.get(), gridSwitch.get() })
        addAndMakeVisible(c);
    // Has to come last: setting the size calls resized(), which dereferences the controls made
    // above.
    setSize(pageWidth, pageHeight);
}

StreetMapEditComponent::~StreetMapEditComponent() = default;

void StreetMapEditComponent::readSettings(GaugeEditComponent& dialog)
{
    auto* frame = dialog.getGaugeFrame();
    if (frame == nullptr)
        return;
    nameField->setText(frame->getGaugeProperty("pluginName").toString(), juce::sendNotification);
    // Reading the address stops the map's tile loader while the dialog is open.
    const auto address = frame->getGaugeProperty("server_address").toString();
    // Address and path are two properties shown as one text. applySettings splits the text again,
    // so joining and splitting have to stay the inverse of each other.
    serverField->setText(streetmap::joinServerText(address, frame->getGaugeProperty("server_path").toString()), juce::sendNotification);
    gridSwitch->setToggleState((bool) frame->getGaugeProperty("grid_lines"), juce::dontSendNotification);
    latitudeField->setText(frame->getGaugeProperty("lat").toString(), juce::sendNotification);
    longitudeField->setText(frame->getGaugeProperty("lon").toString(), juce::sendNotification);
    zoomField->setText(frame->getGaugeProperty("zoom_level").toString(), juce::sendNotification);
    tileCountField->setText(frame->getGaugeProperty("tile_count").toString(), juce::sendNotification);
}

void StreetMapEditComponent::applySettings(GaugeEditComponent& dialog)
{
    auto* frame = dialog.getGaugeFrame();
    if (frame == nullptr)
        return;
    const auto server = streetmap::splitServerText(serverField->getText());
    frame->setGaugeProperty("pluginName", nameField->getText());
    frame->setGaugeProperty("server_address", server.address);
    frame->setGaugeProperty("server_path", server.path);
    frame->setGaugeProperty("grid_lines", gridSwitch->getToggleState());
    // What the map cannot show is held to its range, and the operator is told what was taken.
    juce::StringArray held;
    const double latitude = gaugeformat::leadingNumber(latitudeField->getText());
    const double longitude = gaugeformat::leadingNumber(longitudeField->getText());
    const int zoom = gaugeformat::leadingInteger(zoomField->getText());
    const double heldLatitude = streetmap::holdLatitude(latitude), heldLongitude = streetmap::holdLongitude(longitude);
    const int heldZoom = streetmap::holdZoomLevel(zoom);
    // A held value that differs from the parsed one means the entry was out of range. For
    // longitude 200 the two differ, so the message quotes the typed text and the value used
    // instead; for 20 they are equal and nothing is added.
    if (heldLatitude != latitude)
        held.add("Latitude " + latitudeField->getText().trim() + " is outside -" + juce::String(streetmap::maxLatitude, 4) + " to "
                 + juce::String(streetmap::maxLatitude, 4) + ": " + juce::String(heldLatitude, 6) + " is used.");
    if (heldLongitude != longitude)
        held.add("Longitude " + longitudeField->getText().trim() + " is outside -180 to 180: " + juce::String(heldLongitude, 6) + " is used.");
    if (heldZoom != zoom)
        held.add("Zoom level " + zoomField->getText().trim() + " is outside " + juce::String(streetmap::minZoomLevel) + " to "
                 + juce::String(streetmap::maxZoomLevel) + ": " + juce::String(heldZoom) + " is used.");
    // The held numbers are written, not the typed texts, so an entry out of range does not stop
    // the other settings from being applied.
    frame->setGaugeProperty("lat", heldLatitude);
    frame->setGaugeProperty("lon", heldLongitude);
    frame->setGaugeProperty("zoom_level", heldZoom);
    frame->setGaugeProperty("reinitialiseComponent", true);
    // Reported after the properties are written, in an asynchronous box, so applying does not wait
    // for the operator. The log gets the messages on one line, the box has one per line.
    if (! held.isEmpty())
    {
        logPrintf("StreetMapEditComponent: %s", held.joinIntoString(" ").toRawUTF8());
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, heldSettingsTitle, held.joinIntoString("\n"), "Ok");
    }
}

void StreetMapEditComponent::paint(juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    // JUCE asserts in debug builds and gives black for a colour id the look and feel does not
    // know, so each id is tested first and has a fallback.
    g.fillAll(lf.isColourSpecified(dialoglook::dialogBackgroundColourId) ? findColour(dialoglook::dialogBackgroundColourId)
                                                                         : findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(lf.isColourSpecified(0x1005410) ? findColour(0x1005410) : juce::Colours::darkgrey);
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 4.0f, 0.5f);
}

void StreetMapEditComponent::resized()
{
    // A page narrower than its two 8 pixel margins gives groups of width zero, not a negative one.
    // At the page's own width of 380 the groups are 364 wide.
    const int w = juce::jmax(getWidth() - 16, 0);
    informationGroup->setBounds(8, 8, w, 64);
    nameLabel->setBounds(14, 32, 134, 24);
    nameField->setBounds(148, 32, 184, 24);
    configurationGroup->setBounds(8, 72, w, 216);
    // The rows hang from the top of the configuration group. With the group at 72 the first row is
    // at 96 and the sixth at 256; that one ends at 280, above the group's lower edge at 288.
    const int c = configurationGroup->getY();
    const std::pair<juce::Component*, juce::Component*> rows[] = { { serverLabel.get(), serverField.get() },
                                                                    { latitudeLabel.get(), latitudeField.get() },
                                                                    { longitudeLabel.get(), longitudeField.get() },
                                                                    { zoomLabel.get(), zoomField.get() },
                                                                    { tileCountLabel.get(), tileCountField.get() },
                                                                    { gridLabel.get(), gridSwitch.get() } };
    // The count has to match the table above. Fields start at 148, where the labels (14 + 134)
    // end.
    for (int i = 0; i < 6; ++i)
    {
        rows[i].first->setBounds(14, c + 24 + 32 * i, 134, 24);
        rows[i].second->setBounds(148, c + 24 + 32 * i, 184, 24);
    }
}
