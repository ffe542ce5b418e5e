// Records the changes announced for one attribute of one object, in order, while in scope.
//
//   AttributeAnnouncements seen(object, KXSizeAttribute::protocol());
//   ...                                   // seen.kinds holds each announcement's change kind
#pragma once

#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"

#include <cstdint>
#include <vector>

struct AttributeAnnouncements {
    AttributeAnnouncements(plat::Object* object, const plat::Protocol& attribute)
        : observer(KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) { kinds.push_back(n->attributeChange()); }, 0xFFFF, &attribute, object,
            0))
    {
    }
    ~AttributeAnnouncements() { observer->invalidate(); }
    AttributeAnnouncements(const AttributeAnnouncements&) = delete;
    AttributeAnnouncements& operator=(const AttributeAnnouncements&) = delete;

    plat::Ref<KXAttributeCallbackObserver> observer;
    std::vector<uint32_t> kinds;
};
