/*
 * Turns one site's status record into a tree row, its child rows and the requests sent for it. The
 * constructor and update copy the record into fields, and updateStatus builds the child rows from
 * those fields, which update asks for only while the row is open. Menu choices, dialog results,
 * camera rows and list requests all end in send, which hands a message to the listeners. The login
 * copy is the state that HTTP threads also read, so it has its own lock.
 */
#include "SiteItem.h"
#include "HttpUploadComponent.h"
#include "SiteEditComponent.h"
#include "SiteRecord.h"
#include "SiteTreeLook.h"

namespace
{
juce::var property(const juce::var& object, const juce::Identifier& key)
{
    // A var that holds no object gives a void var here, so text returns an empty string both for a
    // missing key and for a missing record.
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}

int integer(const juce::var& object, const juce::Identifier& key) { return varToInt(property(object, key)); }
juce::String text(const juce::var& object, const juce::Identifier& key) { return property(object, key).toString(); }

// Every row reads its status at every rebuild of the tree: the names are looked up once.
namespace keys
{
const juce::Identifier id("id"), group("group"), servtype("servtype"), timeline("timeline"), name("name"), cameraList("cameraList"),
    health("health"), hosthealth("hosthealth"), status("status"), timestamp("timestamp"), selected("selected"),
    camsSelected("cams_selected"), displayMaxcams("display_maxcams"), available("available");
}
} // namespace

// The record is deep-copied because a var shares its object by reference, and a later change by
// the caller would otherwise reach this row. The selection fields and available keep their
// defaults until the first update.
SiteItem::SiteItem(juce::Component* ownerComponent, const juce::var& siteStatus) : owner(ownerComponent), status(siteStatus.clone())
{
    servtype = integer(status, "servtype");
    timeline = integer(status, "timeline");
    id = text(status, "id");
    group = text(status, "group");
    name = text(status, "name");
    site_id = text(status, "site_id");
    cameraList = property(status, "cameraList");
    health = property(status, "health");
    hosthealth = integer(status, "hosthealth");
    statusText = text(status, "status");
    timestamp = integer(status, "timestamp");
    display_maxcams = integer(status, "display_maxcams");
    {
        std::lock_guard<std::mutex> held(loginLock);
        login = credentials::siteLoginOf(status);
    }
    // Registration comes last, once login is filled, because another thread may ask for
    // credentials as soon as the row is registered.
    credentials::addProvider(this);
}

SiteItem::~SiteItem()
{
    // Waits for a look-up that may be asking this row right now.
    credentials::removeProvider(this);
}

juce::String SiteItem::getUniqueName() const { return name + sitetree::siteSuffix; }

void SiteItem::addListener(Listener* listener) { listeners.add(listener); }

void SiteItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.siteItemChanged(message); });
}

void SiteItem::cameraItemMessage(const juce::var& message) { send(message); }

bool SiteItem::getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String&,
                              juce::String& user, juce::String& password)
{
    // The lock is held until the answer is complete, so a status update cannot replace login
    // halfway through the look-up.
    std::lock_guard<std::mutex> held(loginLock);
    return credentials::answer(login, host, port, realm, user, password);
}

void SiteItem::readStatus()
{
    id = text(status, keys::id);
    group = text(status, keys::group);
    servtype = integer(status, keys::servtype);
    timeline = integer(status, keys::timeline);
    name = text(status, keys::name);
    cameraList = property(status, keys::cameraList);
    health = property(status, keys::health);
    hosthealth = integer(status, keys::hosthealth);
    statusText = text(status, keys::status);
    timestamp = integer(status, keys::timestamp);
    selected = (bool) property(status, keys::selected);
    cams_selected = text(status, keys::camsSelected);
    display_maxcams = integer(status, keys::displayMaxcams);
    // A missing or empty value counts as available, so records without the key show as usable. A
    // number 0 or the text "0" is not empty and gives false.
    const auto availableValue = property(status, keys::available);
    available = availableValue.isVoid() || availableValue.isUndefined() || availableValue.toString().isEmpty() ? true : (bool) availableValue;
    // The lock starts here because only login is shared with the HTTP threads; the fields above
    // stay on the message thread.
    std::lock_guard<std::mutex> held(loginLock);
    login = credentials::siteLoginOf(status);
}

void SiteItem::update(const juce::var& newStatus)
{
    // The comparison must run before readStatus, which overwrites the old fields; after it, old
    // and new would be the same and no change would be seen.
    const bool changed = sitetree::cameraDataChanged(cameraList, health, timestamp, property(newStatus, keys::cameraList),
                                                     property(newStatus, keys::health), integer(newStatus, keys::timestamp));
    // Parents hand a status of their own making and change it no more; read on this thread
    // only (the HTTP threads read the login copy), so it is kept without another deep copy.
    status = newStatus;
    readStatus();
    if ((statusText.isNotEmpty() || changed) && isOpen())
        updateStatus();
    if (cams_selected.isNotEmpty())
    {
        restoreSelection();
    }
    else if (isOpen())
    {
        // The record names no selected camera, so each child is deselected, without notification,
        // as this follows the record and is not an operator's choice.
        for (int i = 0; i < getNumSubItems(); ++i)
            getSubItem(i)->setSelected(false, false, juce::dontSendNotification);
        treeHasChanged();
    }
    repaintItem();
}

juce::String SiteItem::getTooltip()
{
    const auto hint = sitetree::statusHint(statusText);
    return hint.isEmpty() ? name : name + "\n" + hint;
}

void SiteItem::updateStatus()
{
    // Clearing deletes the old child rows, so no pointer to one may be kept across this call. A
    // status text takes precedence over the cameras: a site with four known cameras and a text
    // shows just the one text row.
    clearSubItems();
    if (statusText.isNotEmpty())
    {
        auto* row = new CameraItem(owner, statusText);
        row->tooltip = sitetree::statusHint(statusText);
        addSubItem(row);
    }
    else if (cameraList.size() > 0)
    {
        for (int i = 0; i < cameraList.size(); ++i)
        {
            const auto& camera = cameraList[i];
            // Hidden cameras are skipped but still use up an index, so health[i] stays matched to
            // cameraList[i]. With camera 1 hidden, the row for camera 2 reads health[2] although
            // it is the second child. A health list that is too short leaves the remaining rows
            // without a severity.
            if (sitetree::cameraRowHidden(camera, display_maxcams))
                continue;
            auto* item = new CameraItem(owner, camera);
            item->id = id;
            item->servType = servtype;
            item->timeline = timeline;
            if (health.isArray() && i < health.size())
                item->setHealthSeverity(health[i]);
            item->addListener(this);
            addSubItem(item);
        }
        // Cameras without a timestamp are shown at once, and a list is requested from the server
        // as well.
        if (timestamp == 0 && servtype == servtypes::server)
            requestCameraList(sitetree::wallClockMs32());
    }
    else if (servtype == servtypes::server)
    {
        addSubItem(new CameraItem(owner, juce::String("Acquiring list")));
        const auto now = sitetree::wallClockMs32();
        if (sitetree::cameraListRequestDue(now, timestamp))
            requestCameraList(now);
    }
    else if (servtype == servtypes::localFiles)
    {
        addSubItem(new CameraItem(owner, juce::String("Parfile Error")));
    }
    // The rows above are new and carry no selection, so the recorded one is applied again after
    // each rebuild.
    if (cams_selected.isNotEmpty())
        restoreSelection();
}

void SiteItem::requestCameraList(uint32_t now)
{
    // A status update puts the device's own timestamp back (0 until it has answered), so the
    // time of the last request is kept apart as well: however often the tree is rebuilt
    // meanwhile, the device is asked at most once per retry period.
    if (lastListRequest != 0 && ! sitetree::cameraListRequestDue(now, (int) lastListRequest))
        return;
    // In lastListRequest 0 means never asked, so a clock value of exactly 0 is stored as 1 to keep
    // the retry check working.
    lastListRequest = now == 0 ? 1 : now;
    timestamp = (int) now;
    send(sitetree::siteCameraListRequest(status));
}

void SiteItem::restoreSelection()
{
    if (getNumSubItems() == 0)
        return;
    // The wanted numbers form the outer loop, so their order decides, not the row order, and one
    // row at most is selected. If they are 5 and 2 and the rows are 1, 2 and 3, then 5 finds
    // nothing, 2 is selected and the search ends.
    for (const int wanted : sitetree::selectedCameraNumbers(cams_selected))
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* camera = dynamic_cast<CameraItem*>(getSubItem(i)); camera != nullptr && camera->getCameraNumber() == wanted)
            {
                // The second argument deselects the other items of the tree first.
                camera->setSelected(true, true, juce::dontSendNotification);
                return;
            }
}

void SiteItem::itemOpennessChanged(bool isNowOpen)
{
    // Closing deletes the child rows and opening builds them from the fields as the last update
    // left them, which is why update can skip a closed row.
    if (isNowOpen && getNumSubItems() == 0)
        updateStatus();
    else
        clearSubItems();
}

void SiteItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && integer(status, "servtype") != servtypes::multicast)
        showPopupMenu();
}

juce::var SiteItem::getDragSourceDescription() { return sitetree::siteDrag(id, group); }

// The ids are those that handleMenuResult switches on, so a new entry needs a case there too.
juce::PopupMenu SiteItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    if (servtype == servtypes::server)
    {
        menu.addItem(fileUploadId, "File Upload");
        menu.addSeparator();
        menu.addItem(refreshId, "Refresh");
        menu.addSeparator();
        menu.addItem(healthCheckId, "Health Check");
        menu.addSeparator();
        menu.addItem(deleteId, "Delete");
        menu.addSeparator();
        menu.addItem(propertiesId, "Properties");
    }
    else
    {
        menu.addItem(deleteId, "Delete");
    }
    return menu;
}

void SiteItem::showPopupMenu()
{
    // The menu is asynchronous and a tree rebuild may delete this row while it is open; the
    // SafePointer is then null and the result is dropped. Dismissing the menu gives 0, which no
    // case handles.
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<SiteItem>(this)](int result) {
        if (self != nullptr)
            self->handleMenuResult(result);
    });
}

void SiteItem::handleMenuResult(int result)
{
    switch (result)
    {
        case fileUploadId: sitetree::launchDialog("File Upload", std::make_unique<HttpUploadComponent>(status), *this, nullptr); break;
        case deleteId: send(sitetree::siteDelete(id)); break;
        case propertiesId:
        {
            juce::Component::SafePointer<SiteItem> self(this);
            // The dialog gets a deep copy, so edits that are not accepted cannot reach this row's
            // record. The row may be gone when the dialog closes, hence the SafePointer, and a
            // result of 0 sends nothing.
            sitetree::launchDialog("Server Edit", std::make_unique<SiteEditComponent>(status.clone()), *this,
                                   [self](int dialogResult, juce::Component& dialog) {
                                       if (dialogResult != 0 && self != nullptr)
                                           self->sendServerEdit(dialog);
                                   });
            break;
        }
        case refreshId: send(sitetree::siteRefresh(status)); break;
        case healthCheckId: send(sitetree::siteHealthCheck(status)); break;
        default: break;
    }
}

void SiteItem::sendServerEdit(juce::Component& editDialog)
{
    auto* edit = dynamic_cast<SiteEditComponent*>(&editDialog);
    if (edit == nullptr)
        return;
    auto message = sitetree::siteServerEdit(id);
    // The var holds its object by reference, so the fields written here are part of the message
    // sent next.
    edit->saveToSite(message.getDynamicObject());
    send(message);
    // The edited address and login are tried at once, as Refresh tries them: a corrected
    // password brings the site's cameras without a further step.
    send(sitetree::siteRefresh(message));
}

void SiteItem::paintItem(juce::Graphics& g, int width, int height)
{
    const float h = (float) height;
    g.setFont(0.7f * h);
    const auto rowText = sitetree::colourOf(owner, sitetree::rowTextColourId);
    // Marks a site that the record calls selected while the tree's own selection is elsewhere.
    if (! isSelected() && selected)
    {
        g.setColour(rowText.withAlpha(0.3f));
        g.fillRect(0, 0, width, height);
    }
    // Health 1 is cyan and 2 is blue; 0 and unknown values take the text colour. The loop below
    // draws outlines for 0 and filled dots for other values, so an unknown value still differs
    // from 0.
    switch (hosthealth)
    {
        case 0: g.setColour(rowText); break;
        case 1: g.setColour(juce::Colour(0xff00ffff)); break;
        case 2: g.setColour(juce::Colour(0xff0000ff)); break;
        default: g.setColour(rowText); break;
    }
    // The three dots overlap by half. At a height of 24, d is 8 and the tops are 4, 8 and 12, so
    // the last dot ends at 20 and the name starts at x = 12.
    const float d = (h - 8.0f) * 0.5f;
    for (const float top : { 4.0f, (h - 8.0f) * 0.25f + 4.0f, d + 4.0f })
    {
        if (hosthealth != 0)
            g.fillEllipse(0.0f, top, d, d);
        else
            g.drawEllipse(0.0f, top, d, d, 1.0f);
    }
    g.setColour(available ? rowText : juce::Colour(0xff0000ff));
    g.drawText(TRANS(name), juce::Rectangle<float>(1.5f * d, 0.0f, (float) width - 1.5f * d, h), juce::Justification::centredLeft, true);
}
