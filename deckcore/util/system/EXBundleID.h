// Bundle identification: each library asks an identifier class of its own for the bundle that
// holds its code, and through it for its Info.plist values, property lists and texts.
//
// A library declares one subclass with an anchor defined in one of its own source files:
//
//   class DeckcoreID : public EXBundleIDClass<DeckcoreID> {
//   public:
//       static const void* anchor();   // DeckcoreID.cpp: the address of a static of the library
//   };
//   DeckcoreID::localizedStringFromTable("Move", "UndoManager");
//
// The bundle is the one that holds the anchor's library (plat::Bundle::bundleContainingAddress:
// a framework folder around it, else "<Name>.framework" beside "lib<Name>.so", else the main
// bundle). EXBundleID's own operations answer for the library that holds EXBundleID.
#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>

// The operations on a given bundle, which every identifier class shares.
class EXBundleIDOperations {
public:
    // The bundle holding the anchor's library, or the bundle that replaces it (below).
    static plat::Bundle* bundleForAnchor(const void* anchor);
    // Reads the resources of the anchor's library from `bundle` instead, until called again with
    // null. For tests that hide or replace resources (tests/support/CoreResourceOverride.h); main
    // thread only. Answers the replacement that was in force (null when none).
    static plat::Ref<plat::Bundle> setBundleOverrideForAnchor(const void* anchor, plat::Bundle* bundle);
    static plat::Dictionary infoDictionaryIn(const plat::Bundle* bundle);
    static std::string identifierIn(const plat::Bundle* bundle);
    // "CFBundleSignature" as a four-character code: four characters give their UTF-8 bytes,
    // first byte most significant; six characters (a code between quotes) the four inside;
    // anything else 0.
    static uint32_t signatureIn(const plat::Bundle* bundle);
    static uint32_t fourCharCode(const std::string& text);
    // The dictionary in the property-list resource `name`: with an extension, the resource of
    // the bare name and that type first; then the types "list", "plist", "toolbar" and
    // "strings", then no type; the first file that reads as a dictionary. Null when none does.
    static plat::Value extraDictionaryNamedIn(const std::string& name, const plat::Bundle* bundle);
    // The text of `key` in `table` (the default table when empty); the default value is empty,
    // so a missing key answers the key itself.
    static std::string localizedStringIn(const std::string& key, const std::string& table, const plat::Bundle* bundle);
    // EXBundleID(EXBundleIDImage): a new image read from the image resource `name` (with its
    // extension, or the first of PNG, TIFF, JPEG, GIF and BMP files of that name), registered in
    // the image-name table under `name`. Each call reads the file again; null when there is no
    // such resource or it does not read as an image.
    static plat::Ref<plat::PlatformImage> imageNamedIn(const std::string& name, const plat::Bundle* bundle);

protected:
    EXBundleIDOperations() = delete;
};

// The operations for the bundle that holds `Self::anchor()`.
template <class Self> class EXBundleIDClass : public EXBundleIDOperations {
public:
    static plat::Bundle* bundle() { return bundleForAnchor(Self::anchor()); }
    static plat::Dictionary infoDictionary() { return infoDictionaryIn(bundle()); }
    static std::string identifier() { return identifierIn(bundle()); }
    static uint32_t signature() { return signatureIn(bundle()); }
    static plat::Value extraDictionaryNamed(const std::string& name) { return extraDictionaryNamedIn(name, bundle()); }
    static std::string localizedString(const std::string& key) { return localizedStringIn(key, {}, bundle()); }
    static std::string localizedStringFromTable(const std::string& key, const std::string& table)
    {
        return localizedStringIn(key, table, bundle());
    }
    static plat::Ref<plat::PlatformImage> imageNamed(const std::string& name) { return imageNamedIn(name, bundle()); }
};

class EXBundleID : public EXBundleIDClass<EXBundleID> {
public:
    static const void* anchor();
};
