// The state of one tablet-exchange import that card objects read from: the media an element's
// "refId" names. Media come from the shared media accessor (the importer registers the package's
// items there before objects read their elements); the context itself keeps only the stack it
// imports into. Main thread only.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "platform/runtime/Class.h"

#include <string>
#include <string_view>

class KXStack;

class KXExchangeImportContext : public plat::Object {
    QUOR_OBJECT(KXExchangeImportContext, plat::Object)
public:
    KXExchangeImportContext() = default;

    // The registered item of that UID, or null (also for text that is no UID).
    plat::Ref<KXNewMedia> mediaForUID(const KXUID* uid) const;
    plat::Ref<KXNewMedia> mediaForUIDString(std::string_view text) const;
    // The item a "refId" names while reading with `context`: through it when it is an import
    // context, else through the shared accessor.
    static plat::Ref<KXNewMedia> mediaForReference(const std::string& refId, plat::Object* context);

    // The stack being imported into (not retained), or null: its card size.
    KXStack* stack() const { return stack_; }
    void setStack(KXStack* stack) { stack_ = stack; }

protected:
    ~KXExchangeImportContext() override = default;

private:
    KXStack* stack_ = nullptr;
};
