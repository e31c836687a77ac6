/*
 * Shows a site record as text rows and toggles and writes the edited form back into a request.
 * Rows and toggles sit in two tables beside the property key they stand for, so loading, saving
 * and layout find a control by its key; the location pair has its own editor outside the tables.
 * The constructor must fill the tables before setSize(), which runs resized() and looks the keys
 * up. From then on the controls hold the edited state until saveToSite() reads it.
 */
#include "SiteEditComponent.h"
#include "Utilities.h"

#include <charconv>

namespace
{
// Lets flags stored as bools or as numbers be compared alike: true gives 1, and a missing value
// gives 0.
int asInt(const juce::var& v)
{
    return v.isBool() ? ((bool) v ? 1 : 0) : (int) v;
}

// A stored position as the operator typed it: the shortest text that reads back as the same
// number, so that "Ok" writes back what was stored (the framework's plain number text keeps six
// digits, which moves a site by metres).
juce::String numberText(const juce::var& v)
{
    // Text is passed on untouched, which suits the positions that saveToSite() writes, as those
    // are strings.
    if (v.isString())
        return v.toString();
    const double value = (double) v;
    char buffer[64];
    // Fixed notation avoids exponents: 0.00001 is shown as "0.00001", not as "1e-05".
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // Fixed text can outgrow the buffer, as 1e100 needs 101 digits; the retry lets to_chars choose
    // the shorter exponent form.
    if (written.ec != std::errc())
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    return written.ec == std::errc() ? juce::String(buffer, (size_t) (written.ptr - buffer)) : juce::String(value);
}
}

void SiteEditComponent::addRow(const char* key, const char* labelText, bool password)
{
    Row row { key, dialoglook::makeLabel(labelText), dialoglook::makeEditor() };
    if (password)
        row.editor->setPasswordCharacter((juce::juce_wchar) 0x2022);
    addAndMakeVisible(row.label.get());
    addAndMakeVisible(row.editor.get());
    // Moving the row moves only the owning pointers. The components stay where they are on the
    // heap, so the child pointers registered above survive growth of the vector.
    rows.push_back(std::move(row));
}

void SiteEditComponent::addToggle(const char* key, const char* text)
{
    Toggle t { key, std::make_unique<juce::ToggleButton>(text) };
    addAndMakeVisible(t.button.get());
    toggles.push_back(std::move(t));
}

SiteEditComponent::SiteEditComponent(juce::var site)
{
    // Added first so that the group frames lie behind the fields added later.
    for (auto* g : { &serverGroup, &securityGroup, &additionalGroup })
        addAndMakeVisible(g);
    addRow("name", "Name:\n", false);
    addRow("url", "IP or Domain Name:", false);
    addRow("site_id", "Site ID:", false);
    addToggle("connection_legacy", "Multiscreen Connection (Legacy Mode)");
    addToggle("display_maxcams", "Display Previously Available Cameras");
    addToggle("index_mode", "System Index (Console Mode)");
    addToggle("allow_redirect", "Allow Redirect");
    addToggle("auto_health", "Auto HealthCheck Every Hour");
    addToggle("static_location", "Static Location");
    addToggle("connection_https", "Https Connections");
    addToggle("digest_only", "Digest Logins Only (no password in clear)");
    addRow("user", "Username:", false);
    addRow("pass_video", " Video Password:", true);
    addRow("pass_download", " Download Password:", true);
    addRow("pass_menu", " Configuration Password:", true);
    addRow("pass_mqtt", " MQTT Password:", true);
    addRow("append_all", "Append:", false);
    locationRowLabel = dialoglook::makeLabel("Latitude , Longitude:");
    location = dialoglook::makeEditor();
    // addChildComponent() leaves both hidden; they appear only while "static_location" is on.
    addChildComponent(locationRowLabel.get());
    addChildComponent(location.get());
    okButton.addListener(this);
    addAndMakeVisible(okButton);
    setSize(380, 624);

    for (auto& r : rows)
        r.editor->setText(site.getProperty(juce::Identifier(r.key), juce::var()).toString(), false);
    const auto latitude = site.getProperty("latitude", juce::var()), longitude = site.getProperty("longitude", juce::var());
    // Both halves are needed, else the field stays blank. 52.5 and 13.25 give "52.5,13.25", and a
    // stored 0 still counts as a value.
    if (latitude.toString().isNotEmpty() && longitude.toString().isNotEmpty())
        location->setText(numberText(latitude) + "," + numberText(longitude), false);
    for (const auto* key : { "display_maxcams", "connection_legacy", "allow_redirect", "index_mode", "auto_health" })
        toggle(key).setToggleState(asInt(site.getProperty(key, juce::var())) != 0, juce::dontSendNotification);
    toggle("static_location").addListener(this);
    if (asInt(site.getProperty("static_location", juce::var())) == 1)
    {
        // Set without a notification, so buttonClicked() does not run and the location row has to
        // be revealed here.
        toggle("static_location").setToggleState(true, juce::dontSendNotification);
        locationRowLabel->setVisible(true);
        location->setVisible(true);
    }
    toggle("connection_https").setToggleState(asInt(site.getProperty("connection_https", juce::var())) != 0, juce::dontSendNotification);
    // A site that does not say is a new one: new sites get Digest logins only.
    const auto digestOnly = site.getProperty("digest_only", juce::var());
    // Only a missing key counts as unsaid: a stored 0 or false leaves the box clear.
    toggle("digest_only").setToggleState(digestOnly.isVoid() || asInt(digestOnly) != 0, juce::dontSendNotification);
}

SiteEditComponent::~SiteEditComponent()
{
    okButton.removeListener(this);
    // The lookup needs the toggle table, which still exists because members are destroyed after
    // this body.
    toggle("static_location").removeListener(this);
}

// Searches the rows in order. An unknown key is a programming error: it asserts in debug builds
// and otherwise yields the first row, "name". The table must not be empty.
juce::TextEditor& SiteEditComponent::editor(const juce::String& key) const
{
    for (const auto& r : rows)
        if (r.key == key)
            return *r.editor;
    jassertfalse;
    return *rows.front().editor;
}

// Works like editor(), with "connection_legacy" as the fallback.
juce::ToggleButton& SiteEditComponent::toggle(const juce::String& key) const
{
    for (const auto& t : toggles)
        if (t.key == key)
            return *t.button;
    jassertfalse;
    return *toggles.front().button;
}

void SiteEditComponent::saveToSite(juce::DynamicObject* request) const
{
    if (request == nullptr)
        return;
    for (const auto* key : { "site_id", "name", "url", "user", "pass_menu", "pass_mqtt", "pass_video", "pass_download" })
        request->setProperty(key, editor(key).getText());
    for (const auto* key : { "connection_legacy", "display_maxcams", "auto_health", "allow_redirect", "static_location", "index_mode",
                             "connection_https" })
        request->setProperty(key, toggle(key).getToggleState());
    // Sent as 1 or 0, unlike the bools above; the constructor reads both kinds through asInt().
    request->setProperty("digest_only", toggle("digest_only").getToggleState() ? 1 : 0);
    request->setProperty("append_all", editor("append_all").getText());
    // Only "append_all" has a field here; these three are always sent empty.
    for (const auto* key : { "append_hi", "append_med", "append_lo" })
        request->setProperty(key, juce::String());
    // Read whether or not the row is visible, so a position is still sent with "static_location"
    // off. With an empty field the request gets neither coordinate key.
    const auto text = location->getText();
    if (text.isEmpty())
        return;
    const auto parts = splitOutsideQuotes(text, ',');
    // "52.5,13.25" gives two parts, stored as text. Decimal commas, as in "52,5,13,25", give four
    // parts, and then no position is set, without a message.
    if (parts.size() == 2)
    {
        request->setProperty("latitude", parts[0]);
        request->setProperty("longitude", parts[1]);
    }
}

void SiteEditComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
        dialoglook::endModal(*this, 1);
    else if (button == &toggle("static_location"))
    {
        // The button has already changed state when the click is reported, so this is the new
        // setting.
        const bool on = button->getToggleState();
        locationRowLabel->setVisible(on);
        location->setVisible(on);
    }
}

void SiteEditComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    serverGroup.setBounds(8, 8, W - 16, 264);
    securityGroup.setBounds(8, 280, W - 16, 220);
    additionalGroup.setBounds(8, 508, W - 16, 88);
    // Places a label and its editor on one line; a key without a row does nothing.
    auto placeRow = [this](const char* key, int y) {
        for (auto& r : rows)
            if (r.key == key)
            {
                r.label->setBounds(24, y, 144, 22);
                r.editor->setBounds(168, y, 184, 22);
            }
    };
    placeRow("name", 30);
    placeRow("url", 60);
    placeRow("site_id", 90);
    // Six toggles at a pitch of 22 run from 112 to 244, inside the server group, which ends at
    // 272. A seventh would still fit, ending at 266.
    int y = 112;
    for (const auto* key : { "connection_legacy", "display_maxcams", "index_mode", "allow_redirect", "auto_health", "static_location" })
    {
        toggle(key).setBounds(70, y, W - 156, 22);
        y += 22;
    }
    toggle("connection_https").setBounds(70, 302, W - 156, 22);
    // Sits under the MQTT row, which ends at 474, and inside the security group, which ends at
    // 500.
    toggle("digest_only").setBounds(24, 476, W - 48, 22);
    placeRow("user", 332);
    placeRow("pass_video", 362);
    placeRow("pass_download", 392);
    placeRow("pass_menu", 422);
    placeRow("pass_mqtt", 452);
    placeRow("append_all", 530);
    locationRowLabel->setBounds(24, 560, 144, 22);
    location->setBounds(168, 560, 184, 22);
    // At the initial height of 624 this gives y 599, just below the last group, which ends at 596.
    okButton.setBounds(juce::jmax(W - 20, 0) / 2 - 25, juce::jmax(H - 40, 0) + 15, 70, 20);
}

void SiteEditComponent::paint(juce::Graphics& g)
{
    dialoglook::paintDialog(*this, g);
}
