// What objects dragged or copied out of the player put on a pasteboard: their property-list
// representations, the identifiers of the media they use and a name for the drag. The provider
// declares its types on a pasteboard and sets their data (the in-process pasteboard keeps no
// owner to ask later; the platform's drag source reads the pasteboard when a receiver asks).
//
//   auto provider = KXPasteboardDataProvider::create(representations, mediaUIDs, "Oval");
//   provider->declareTypesForPasteboard(plat::Pasteboard::pasteboardWithName(plat::DragPasteboardName));
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXUID;
namespace plat {
class Pasteboard;
}

// An array of the objects' full dictionary representations.
inline constexpr const char* KXPlayerObjectsPasteboardType = "KXPlayerObjectsPasteboardType";
// An array of the media identifiers (canonical UUID texts) the objects use.
inline constexpr const char* KXPlayerMediaUIDsPasteboardType = "KXPlayerMediaUIDsPasteboardType";

class KXPasteboardDataProvider : public plat::Object {
    QUOR_OBJECT(KXPasteboardDataProvider, plat::Object)
public:
    static plat::Ref<KXPasteboardDataProvider> create(
        std::vector<plat::Value> representations, std::vector<plat::Ref<KXUID>> mediaUIDs, std::string dragName);

    const std::vector<plat::Value>& representations() const { return representations_; }
    const std::vector<plat::Ref<KXUID>>& mediaUIDs() const { return mediaUIDs_; }
    const std::string& dragName() const { return dragName_; }

    // The types the provider offers, in order of preference.
    std::vector<std::string> types() const;
    // Declares the types on `pasteboard` (clearing it) and sets the data of each.
    void declareTypesForPasteboard(plat::Pasteboard* pasteboard) const;
    // Sets the data of `type` on `pasteboard`; false for a type the provider does not offer or
    // one not declared there.
    bool pasteboardProvideDataForType(plat::Pasteboard* pasteboard, const std::string& type) const;

    KXPasteboardDataProvider() = default;

protected:
    ~KXPasteboardDataProvider() override = default;

private:
    std::vector<plat::Value> representations_;
    std::vector<plat::Ref<KXUID>> mediaUIDs_;
    std::string dragName_;
};
