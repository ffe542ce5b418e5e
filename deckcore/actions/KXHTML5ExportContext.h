// What the web export hands every object and action it asks for a dictionary: the export's own
// driver. Nothing in Deckcore makes one; the program that drives the export supplies it.
//
// It is an export context (KXExportContext) like the tablet export's: the objects ask it whether
// the export is to stop, hand it the media they refer to, keep media they converted under a key
// and the names under which media were written, whichever export runs. On top of that:
//
// The actor exports only the actions that can be exported to `documentType`. Actions that link to
// other stacks (open stack, other card, home stack) ask the name under which the export holds a
// stack ("%@/stack.json" is then their link), add stacks to it when it takes linked stacks, and
// may end the export when the user cancels the reading of a linked stack.
//
// The model's dictionaries (cards and card objects) share one exported picture and one silhouette
// between the objects of a card group through the group records: the paths written for a group's
// shared data UID, answered to the group's next object.
#pragma once

#include "deckcore/model/KXExportContext.h"
#include "platform/runtime/Protocol.h"

#include <string>

class KXDocument;
class KXNewMedia;
class KXUID;

// An interface: the export's driver (a plat::Object) adopts it, and objects find it with
// plat::query<KXHTML5ExportContext>(context), or as an export context with
// plat::query<KXExportContext>(context).
class KXHTML5ExportContext : public KXExportContext {
public:
    QUOR_PROTOCOL_DECL()
    ~KXHTML5ExportContext() override = default;

    // The document being exported, or null.
    virtual KXDocument* document() const = 0;
    // The name under which the export holds the stack at `stackURL`; empty when it holds none.
    virtual std::string nameForLinkedStackURL(const std::string& stackURL) = 0;
    // Whether the stacks the exported stack links to are exported too.
    virtual bool shouldAddLinkedStacks() const = 0;
    // Adds a linked stack, so that `nameForLinkedStackURL` then answers its name.
    virtual void addLinkedStackURL(const std::string& stackURL) = 0;
    virtual void setShouldTerminateExport(bool flag) = 0;

    // A driver that keeps nothing: it never stops by itself, writes no media, keeps no converted
    // media and no names (each object then converts and writes its own).
    bool shouldTerminateExport() const override { return false; }
    void addMedia(KXNewMedia*) override { }
    KXNewMedia* convertedMediaForKey(const std::string&) const override { return nullptr; }
    void setConvertedMediaForKey(KXNewMedia*, const std::string&) override { }
    const std::string* mediaNameForUID(const KXUID*) const override { return nullptr; }
    void addUIDWithMediaName(const KXUID*, const std::string&) override { }

    // The group records: the picture and silhouette paths ("Resources/<file>") already written
    // for the shared data of a card group (empty when none), and recording them. A driver that
    // keeps no records has every object of a group write its own picture.
    virtual std::string mediaNameForGroupUID(const KXUID*) { return {}; }
    virtual std::string shapeNameForGroupUID(const KXUID*) { return {}; }
    virtual void addGroupUIDWithMediaName(const KXUID*, const std::string&) { }
    virtual void addGroupUIDWithShapeName(const KXUID*, const std::string&) { }
};
