#include "DecoderItem.h"
#include "DecoderSiteEditComponent.h"
#include "Logging.h"
#include "SiteDecoderEditComponent.h"
#include "SiteRecord.h"
#include "SiteTreeLook.h"

namespace
{
juce::var property(const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}

int integer(const juce::var& object, const char* key) { return varToInt(property(object, key)); }
juce::String text(const juce::var& object, const char* key) { return property(object, key).toString(); }

int sizeOf(const juce::var& list) { return list.isArray() ? list.size() : 0; }
} // namespace

// --- DecoderSiteItem -----------------------------------------------------------------------------

DecoderSiteItem::DecoderSiteItem(juce::Component* ownerComponent, const juce::var& entry)
    : owner(ownerComponent), site(entry.clone()), site_id(text(entry, "site_id"))
{
}

juce::String DecoderSiteItem::getUniqueName() const { return site_id + sitetree::decoderSiteSuffix; }

void DecoderSiteItem::addListener(Listener* listener) { listeners.add(listener); }

void DecoderSiteItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.decoderSiteItemMessage(message); });
}

void DecoderSiteItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

juce::PopupMenu DecoderSiteItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(deleteId, "Delete");
    menu.addSeparator();
    menu.addItem(propertiesId, "Properties");
    menu.addItem(refreshId, "Refresh");
    return menu;
}

void DecoderSiteItem::showPopupMenu()
{
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<DecoderSiteItem>(this)](int result) {
        if (result != 0 && self != nullptr)
            self->handleMenuResult(result);
    });
}

void DecoderSiteItem::handleMenuResult(int result)
{
    switch (result)
    {
        case deleteId: send(sitetree::decoderSiteRequest("decoder_server_remove", id, site_id)); break;
        case refreshId: send(sitetree::decoderSiteRequest("decoder_site_refresh", id, site_id)); break;
        case propertiesId:
        {
            auto dialog = std::make_unique<DecoderSiteEditComponent>(site.clone());
            dialog->setVisible(true);
            juce::Component::SafePointer<DecoderSiteItem> self(this);
            sitetree::launchDialog("Decoder Site Edit", std::move(dialog), *this, [self](int dialogResult, juce::Component& content) {
                if (dialogResult != 0 && self != nullptr)
                    self->sendSiteUpdate(content);
            });
            break;
        }
        default: break;
    }
}

void DecoderSiteItem::sendSiteUpdate(juce::Component& editDialog)
{
    auto* edit = dynamic_cast<DecoderSiteEditComponent*>(&editDialog);
    if (edit == nullptr)
        return;
    auto message = sitetree::decoderSiteUpdate(id);
    edit->saveToSite(message.getDynamicObject());
    send(message);
}

void DecoderSiteItem::paintItem(juce::Graphics& g, int width, int height)
{
    g.setFont(0.7f * (float) height);
    g.setColour(sitetree::colourOf(owner, isSelected() ? sitetree::selectedRowTextColourId : sitetree::rowTextColourId));
    g.drawText(site_id, 0, 0, width, height, juce::Justification::centredLeft, true);
}

// --- DecoderItem ---------------------------------------------------------------------------------

DecoderItem::DecoderItem(juce::Component* ownerComponent, const juce::var& record) : owner(ownerComponent), decoder(record.clone())
{
    readDecoder();
    // Selection comes with the first update.
    selected = false;
    camsSelected = {};
    credentials::addProvider(this);
}

DecoderItem::~DecoderItem() { credentials::removeProvider(this); }

void DecoderItem::readDecoder()
{
    timestamp = integer(decoder, "timestamp");
    name = text(decoder, "name");
    id = text(decoder, "id");
    servType = integer(decoder, "servtype");
    timeline = integer(decoder, "timeline");
    group = text(decoder, "group");
    status = text(decoder, "status");
    siteList = property(decoder, "siteList").clone();
    cameraList = property(decoder, "cameraList").clone();
    selected = (bool) property(decoder, "selected");
    camsSelected = text(decoder, "cams_selected");
    std::lock_guard<std::mutex> held(loginLock);
    login = credentials::siteLoginOf(decoder);
}

juce::String DecoderItem::getUniqueName() const { return name + sitetree::decoderSuffix; }

void DecoderItem::addListener(Listener* listener) { listeners.add(listener); }

void DecoderItem::send(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.decoderItemMessage(message); });
}

bool DecoderItem::getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String&,
                                 juce::String& user, juce::String& password)
{
    std::lock_guard<std::mutex> held(loginLock);
    return credentials::answer(login, host, port, realm, user, password);
}

void DecoderItem::update(const juce::var& newDecoder)
{
    const bool differ = sitetree::decoderChildrenChanged(siteList, cameraList, timestamp, property(newDecoder, "siteList"),
                                                         property(newDecoder, "cameraList"), integer(newDecoder, "timestamp"));
    decoder = newDecoder.clone();
    readDecoder();
    if ((status.isNotEmpty() || differ) && isOpen())
        refreshChildren();
    if (camsSelected.isEmpty() && isOpen())
        for (int i = 0; i < getNumSubItems(); ++i)
            getSubItem(i)->setSelected(false, false, juce::dontSendNotification);
    repaintItem();
}

void DecoderItem::refreshChildren()
{
    clearSubItems();
    if (status.isNotEmpty())
    {
        addSubItem(new CameraItem(owner, status));
        return;
    }
    if (sizeOf(siteList) == 0 && sizeOf(cameraList) == 0)
    {
        if (servType == servtypes::decoder)
            addSubItem(new CameraItem(owner, juce::String("Refresh required")));
        return;
    }
    for (int i = 0; i < sizeOf(siteList); ++i)
    {
        auto* row = new DecoderSiteItem(owner, siteList[i]);
        row->id = id;
        row->addListener(this);
        addSubItem(row);
    }
    for (int i = 0; i < sizeOf(cameraList); ++i)
    {
        auto* row = new CameraItem(owner, cameraList[i]);
        row->id = id;
        row->servType = servType;
        row->timeline = timeline;
        row->addListener(this);
        addSubItem(row);
    }
    const auto now = sitetree::wallClockMs32();
    // The record's timestamp stays 0 until the decoder has answered, and every update puts it
    // back: the row keeps its own note that it has asked, so it asks once.
    if (timestamp == 0 && servType == servtypes::decoder && sitetree::cameraListRequestDue(now, timestamp) && ! autoRefreshSent)
    {
        autoRefreshSent = true;
        send(sitetree::decoderAutoRefresh(decoder));
        timestamp = (int) now;
    }
}

void DecoderItem::itemOpennessChanged(bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
        refreshChildren();
    else
        clearSubItems();
}

void DecoderItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

juce::var DecoderItem::getDragSourceDescription() { return sitetree::decoderDrag(id, group); }

bool DecoderItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    return sitetree::decoderAccepts(details.description);
}

void DecoderItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& details, int)
{
    send(sitetree::decoderDrop(id, details.description));
}

juce::PopupMenu DecoderItem::buildPopupMenu() const
{
    juce::PopupMenu menu;
    const bool decoderRow = servType == servtypes::decoder;
    if (decoderRow)
    {
        menu.addItem(refreshId, "Refresh");
        menu.addSeparator();
        menu.addItem(storeLayoutId, "Store Layout");
        menu.addSeparator();
    }
    menu.addItem(deleteId, "Delete");
    if (decoderRow)
    {
        menu.addSeparator();
        menu.addItem(propertiesId, "Properties");
    }
    return menu;
}

void DecoderItem::showPopupMenu()
{
    buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(), [self = juce::Component::SafePointer<DecoderItem>(this)](int result) {
        if (result != 0 && self != nullptr)
            self->handleMenuResult(result);
    });
}

void DecoderItem::handleMenuResult(int result)
{
    switch (result)
    {
        case refreshId: send(sitetree::decoderRefresh(decoder)); break;
        case storeLayoutId: send(sitetree::decoderStoreLayout(id)); break;
        case deleteId: send(sitetree::decoderDelete(id)); break;
        case propertiesId:
        {
            juce::Component::SafePointer<DecoderItem> self(this);
            sitetree::launchDialog("Decoder Edit", std::make_unique<SiteDecoderEditComponent>(decoder.clone()), *this,
                                   [self](int dialogResult, juce::Component& content) {
                                       if (dialogResult != 0 && self != nullptr)
                                           self->sendServerEdit(content);
                                   });
            break;
        }
        default: break;
    }
}

void DecoderItem::sendServerEdit(juce::Component& editDialog)
{
    auto* edit = dynamic_cast<SiteDecoderEditComponent*>(&editDialog);
    if (edit == nullptr)
        return;
    auto message = sitetree::decoderServerEdit(id);
    edit->saveToSite(message.getDynamicObject());
    send(message);
}

void DecoderItem::paintItem(juce::Graphics& g, int width, int height)
{
    const float h = (float) height;
    g.setFont(0.7f * h);
    const auto rowText = sitetree::colourOf(owner, sitetree::rowTextColourId);
    if (selected && ! isSelected())
    {
        g.setColour(rowText.withAlpha(0.3f));
        g.fillRect(0, 0, width, height);
    }
    g.setColour(rowText);
    const float d = (h - 8.0f) / 2.0f;
    for (const float top : { 4.0f, (h - 8.0f) / 4.0f + 4.0f, d + 4.0f })
        g.drawEllipse(0.0f, top, d, d, 1.0f);
    const int x = (int) (1.5f * d);
    g.drawText(TRANS(name), x, 0, width - x, height, juce::Justification::centredLeft, true);
}
