// What the web export hands every actor and action it asks for a dictionary: the export's own
// driver. Nothing in Deckcore makes one; the program that drives the export supplies it.
//
// The actor exports only the actions that can be exported to `documentType`. Actions that link to
// other stacks (open stack, other card, home stack) ask the name under which the export holds a
// stack ("%@/stack.json" is then their link), add stacks to it when it takes linked stacks, and
// may end the export when the user cancels the reading of a linked stack.
//
// The model's dictionaries (the stack, its cards, card objects) also ask whether the export is to
// stop (lists being built stop growing), hand it the media they refer to, and share one exported
// picture and one silhouette between the objects of a card group through the group records: the
// paths written for a group's shared data UID, answered to the group's next object.
#pragma once

#include "platform/runtime/Protocol.h"

#include <string>

class KXDocument;
class KXNewMedia;
class KXUID;

// An interface: the export's driver (a plat::Object) adopts it, and the actions find it with
// plat::query<KXHTML5ExportContext>(context).
class KXHTML5ExportContext {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXHTML5ExportContext() = default;

    // The document type the export writes.
    virtual std::string documentType() const = 0;
    // The document being exported, or null.
    virtual KXDocument* document() const = 0;
    // The name under which the export holds the stack at `stackURL`; empty when it holds none.
    virtual std::string nameForLinkedStackURL(const std::string& stackURL) = 0;
    // Whether the stacks the exported stack links to are exported too.
    virtual bool shouldAddLinkedStacks() const = 0;
    // Adds a linked stack, so that `nameForLinkedStackURL` then answers its name.
    virtual void addLinkedStackURL(const std::string& stackURL) = 0;
    virtual void setShouldTerminateExport(bool flag) = 0;
    // True once the export is to stop; lists being built stop growing.
    virtual bool shouldTerminateExport() const { return false; }

    // Media the objects hand to the export (picture sequences, frames): the file name under which
    // the item of `uid` was already written in this export (empty when none), recording such a
    // name, and having an item written. A driver that writes no media keeps these defaults.
    virtual std::string mediaNameForUID(const KXUID*) { return {}; }
    virtual void addUIDWithMediaName(const KXUID*, const std::string&) { }
    virtual void addMedia(KXNewMedia*) { }

    // The group records: the picture and silhouette paths ("Resources/<file>") already written
    // for the shared data of a card group (empty when none), and recording them. A driver that
    // keeps no records has every object of a group write its own picture.
    virtual std::string mediaNameForGroupUID(const KXUID*) { return {}; }
    virtual std::string shapeNameForGroupUID(const KXUID*) { return {}; }
    virtual void addGroupUIDWithMediaName(const KXUID*, const std::string&) { }
    virtual void addGroupUIDWithShapeName(const KXUID*, const std::string&) { }
};
