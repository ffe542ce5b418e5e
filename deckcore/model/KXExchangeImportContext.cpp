/*
 * Resolves the media an imported element refers to, by UID or by its text, through the shared
 * media accessor.
 */
#include "deckcore/model/KXExchangeImportContext.h"

#include "deckcore/media/KXNewMediaAccessor.h"

QUOR_DEFINE_CLASS(KXExchangeImportContext, "KXExchangeImportContext")

plat::Ref<KXNewMedia> KXExchangeImportContext::mediaForUID(const KXUID* uid) const
{
    return uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
}

plat::Ref<KXNewMedia> KXExchangeImportContext::mediaForUIDString(std::string_view text) const
{
    plat::Ref<KXUID> uid = KXUID::UIDWithString(text);
    return mediaForUID(uid.get());
}

plat::Ref<KXNewMedia> KXExchangeImportContext::mediaForReference(const std::string& refId, plat::Object* context)
{
    // Both paths end at the same accessor, so the kind of context does not change the result; a
    // different lookup in mediaForUID would apply only to import contexts.
    if (auto* import = plat::objectCast<KXExchangeImportContext>(context)) return import->mediaForUIDString(refId);
    plat::Ref<KXUID> uid = KXUID::UIDWithString(refId);
    return uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()) : nullptr;
}
