// The state of one tablet import besides the media (KXExchangeImportContext): the element that
// carries the shared part of each group, by the UID of an object read from it, and the UIDs the
// import has given out, so that a repeated UID is replaced by a new one. Main thread only.
#pragma once

#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/util/coding/KXXMLElement.h"

#include <map>
#include <set>
#include <string>

class KXiPadImportContext : public KXExchangeImportContext {
    QUOR_OBJECT(KXiPadImportContext, KXExchangeImportContext)
public:
    KXiPadImportContext() = default;

    // The element recorded for the UID, or null.
    const KXXMLElement* prototypeObjectForUID(const KXUID* uid) const;
    void setPrototypeObjectForUID(const KXXMLElement& element, const KXUID* uid);

    // True the first time a UID text is claimed, false when an object already took it.
    bool claimUID(const std::string& uidText) { return usedUIDs_.insert(uidText).second; }

    // The identity an element gives the object that reads it: its "uid" when that is a UID no
    // object of the import took yet, else a new one; claimed either way. With no context (null)
    // the same without the check.
    static plat::Ref<KXUID> UIDForElement(const KXXMLElement& element, KXiPadImportContext* context);

protected:
    ~KXiPadImportContext() override = default;

private:
    std::map<std::string, KXXMLElement> prototypes_;
    std::set<std::string> usedUIDs_;
};
