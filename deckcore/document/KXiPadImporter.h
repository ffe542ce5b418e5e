// The tablet import: a new stack built from a tablet package (a folder "Contents" with
// "document.xml", one XML file per card, "media.xml" and the media files). The package's media
// are registered first (a UID the registry holds already is used as it is, and no file is read for
// it), then the stack reads its element from "document.xml" and each card, in "cardref" order,
// reads the root element of its file, through the model's exchange XML.
//
//   plat::Ref<KXZipWrapper> package = KXZipWrapper::zipWrapperWithPath(path);
//   plat::Ref<KXStack> stack = KXiPadImporter::importIPadStackFromFileWrapper(package.get());
//
// The package is outside input. Paths it names ("target" of media items, card references and the
// media list) are looked up component by component inside "Contents" and never leave it: an empty,
// "." or ".." component finds nothing. Targets that begin with "iPadStack", as this system's
// export writes them, are also looked up without that first component. What cannot be read is
// logged and passed over; the answer is the stack as far as it could be built, never null.
//
// Main thread only; the importer keeps no state between imports.
#pragma once

#include "deckcore/model/KXStack.h"
#include "platform/foundation/FileWrapper.h"

#include <string>
#include <vector>

class KXNewMedia;

class KXiPadImporter {
public:
    // The new stack. Media items made for the package are held by the objects that show them once
    // these have read their elements; `media`, when given, receives every item of the media list
    // (made or found registered), for a caller that keeps them all (saving the stack looks up each
    // UID the objects name).
    static plat::Ref<KXStack> importIPadStackFromFileWrapper(
        plat::FileWrapper* package, std::vector<plat::Ref<KXNewMedia>>* media = nullptr);
    // The wrapper at a relative path inside a folder wrapper, or null (also when `folder` is no
    // folder, or a component is empty, "." or "..").
    static plat::FileWrapper* fileWrapperAtPathInFileWrapper(const std::string& path, plat::FileWrapper* folder);
};
