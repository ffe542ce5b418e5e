/*
 * Keeps what one export has produced in lookup tables, so that writers can ask for an earlier
 * result before they make a new one. Media tables are keyed by text, by a path's raw bytes or by
 * object, while names and group prototypes are keyed by a UID's string form. Most tables stay null
 * until something is registered, and the lookups treat a null table like a missing key. The cancel
 * query also runs the application's waiting events before it answers.
 */
#include "deckcore/model/KXiPadExportContext.h"

#include "deckcore/model/KXUserObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventQueue.h"

#include <algorithm>

QUOR_DEFINE_CLASS(
    KXiPadExportContext, "KXiPadExportContext", [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

namespace {

std::string keyOf(const plat::Data& data)
{
    // The length is passed explicitly, so zero bytes inside the data do not cut the key short. Two
    // paths share an entry only when their bytes are identical.
    return std::string(reinterpret_cast<const char*>(data.bytes()), data.size());
}

KXNewMedia* find(const std::map<std::string, plat::Ref<KXNewMedia>>* table, const std::string& key)
{
    if (!table) return nullptr;
    auto it = table->find(key);
    return it == table->end() ? nullptr : it->second.get();
}

// Registering null media erases the key's entry, so a later lookup answers null again.
void store(
    std::unique_ptr<std::map<std::string, plat::Ref<KXNewMedia>>>& table, KXNewMedia* media, const std::string& key)
{
    if (!table) table = std::make_unique<std::map<std::string, plat::Ref<KXNewMedia>>>();
    if (media)
        (*table)[key] = media;
    else
        table->erase(key);
}

} // namespace

void KXiPadExportContext::addMedia(KXNewMedia* media)
{
    if (!media) return;
    // Items are compared by identity, not by content: two separate items with equal data are both
    // listed, in the order added.
    if (std::any_of(media_.begin(), media_.end(), [&](const plat::Ref<KXNewMedia>& m) { return m.get() == media; }))
        return;
    media_.emplace_back(media);
}

KXNewMedia* KXiPadExportContext::convertedMediaForKey(const std::string& key) const
{
    return find(convertedMedia_.get(), key);
}

void KXiPadExportContext::setConvertedMediaForKey(KXNewMedia* media, const std::string& key)
{
    store(convertedMedia_, media, key);
}

KXNewMedia* KXiPadExportContext::mediaForPathData(const plat::Data& data) const
{
    return find(pathMedia_.get(), keyOf(data));
}

void KXiPadExportContext::setPathMediaForData(KXNewMedia* media, const plat::Data& data)
{
    store(pathMedia_, media, keyOf(data));
}

const std::string* KXiPadExportContext::mediaNameForUID(const KXUID* uid) const
{
    if (!uid || !mediaNames_) return nullptr;
    auto it = mediaNames_->find(uid->stringValue());
    // The pointer leads into the table. Adding other UIDs does not move it, but registering the
    // same UID again changes the text it points to.
    return it == mediaNames_->end() ? nullptr : &it->second;
}

void KXiPadExportContext::addUIDWithMediaName(const KXUID* uid, const std::string& name)
{
    if (!uid) return;
    if (!mediaNames_) mediaNames_ = std::make_unique<std::map<std::string, std::string>>();
    (*mediaNames_)[uid->stringValue()] = name;
}

KXXMLElement KXiPadExportContext::referenceElement(const char* name, KXNewMedia* media)
{
    KXXMLElement element { name, {}, {} };
    // The attribute is written even when there is no media or the media has no UID; its value is
    // then empty.
    element.setAttribute("refId", media && media->mediaUID() ? media->mediaUID()->stringValue() : std::string());
    return element;
}

KXUID* KXiPadExportContext::prototypeObjectUIDForGroupUID(const KXUID* groupUID) const
{
    if (!groupUID) return nullptr;
    auto it = prototypes_.find(groupUID->stringValue());
    return it == prototypes_.end() ? nullptr : it->second.get();
}

void KXiPadExportContext::setPrototypeObjectUIDForGroupUID(KXUID* objectUID, const KXUID* groupUID)
{
    // A second call for the same group replaces the first UID, so a writer that wants the first
    // object kept must look the group up before registering.
    if (groupUID && objectUID) prototypes_.insert_or_assign(groupUID->stringValue(), plat::Ref<KXUID>(objectUID));
}

bool KXiPadExportContext::shouldTerminateExport() const
{
    // The events waiting now, not those they bring: each pull looks once without waiting.
    if (plat::Application* application = plat::Application::sharedIfMade()) {
        while (plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
                   plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true))
            application->sendEvent(event.get());
    }
    // Read only after the events were sent, so a cancel that one of them triggers already counts
    // in this call.
    return terminate_;
}

void KXiPadExportContext::setMediaForObjectAndUID(KXNewMedia* media, KXUserObject* object, const KXUID* uid)
{
    if (!media || !object) return;
    // The key is a bare address. The reference held in the entry keeps the object alive, so that a
    // new object cannot appear at the same address and be given the old media.
    if (!objectMedia_) objectMedia_ = std::make_unique<decltype(objectMedia_)::element_type>();
    (*objectMedia_)[object] = { plat::Ref<KXUserObject>(object), plat::Ref<KXNewMedia>(media) };
    if (!uid) return;
    if (!objectsByMediaUID_) objectsByMediaUID_ = std::make_unique<decltype(objectsByMediaUID_)::element_type>();
    (*objectsByMediaUID_)[uid->stringValue()].emplace_back(object);
}

KXNewMedia* KXiPadExportContext::iPadMediaForImageObject(const KXUserObject* object) const
{
    if (!object || !objectMedia_) return nullptr;
    auto it = objectMedia_->find(object);
    return it == objectMedia_->end() ? nullptr : it->second.second.get();
}

std::vector<plat::Ref<KXUserObject>> KXiPadExportContext::imageObjectsForMediaUID(const KXUID* uid) const
{
    // The result is a copy, so the caller may record further objects while going through it.
    if (!uid || !objectsByMediaUID_) return {};
    auto it = objectsByMediaUID_->find(uid->stringValue());
    return it == objectsByMediaUID_->end() ? std::vector<plat::Ref<KXUserObject>> {} : it->second;
}
