// Bytes another object gives when asked (an exporter converting media on demand). The owner is
// not retained: it must clear itself (setOwner(nullptr)) before it goes.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

class KXPromisedMediaDataRepresentation;

class KXPromisedMediaDataRepresentationOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPromisedMediaDataRepresentationOwner() = default;
    virtual std::optional<plat::Data> mediaDataForPromisedDataRepresentation(KXPromisedMediaDataRepresentation* rep)
        = 0;
    virtual std::string mediaTypeForPromisedDataRepresentation(KXPromisedMediaDataRepresentation* rep) = 0;
};

class KXPromisedMediaDataRepresentation : public KXMediaRepresentation {
    QUOR_OBJECT(KXPromisedMediaDataRepresentation, KXMediaRepresentation)
public:
    static plat::Ref<KXPromisedMediaDataRepresentation> initWithDataOwner(KXPromisedMediaDataRepresentationOwner* owner)
    {
        auto rep = plat::make<KXPromisedMediaDataRepresentation>();
        rep->owner_ = owner;
        return rep;
    }

    // The owner's type; empty without an owner.
    std::string mediaType() override { return owner_ ? owner_->mediaTypeForPromisedDataRepresentation(this) : ""; }
    // The owner's bytes; empty bytes (not none) without an owner.
    std::optional<plat::Data> mediaData() override
    {
        return owner_ ? owner_->mediaDataForPromisedDataRepresentation(this) : std::optional<plat::Data>(plat::Data());
    }

    KXPromisedMediaDataRepresentationOwner* owner() const { return owner_; }
    void setOwner(KXPromisedMediaDataRepresentationOwner* owner) { owner_ = owner; }

    KXPromisedMediaDataRepresentation() = default;

protected:
    ~KXPromisedMediaDataRepresentation() override = default;

private:
    KXPromisedMediaDataRepresentationOwner* owner_ = nullptr;
};
