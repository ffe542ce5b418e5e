// The pasteboard: data put aside under type names for a later paste. Named pasteboards live
// inside the process; the general one is also the desktop's clipboard when there is a display
// (docs/pasteboard.md): what we declare on it other programs can paste, and what another program
// copies we read.
//
// A writer first declares the types it will offer (`declareTypes`, which also clears what was
// there) or clears the contents (`clearContents`); each of the two raises the change count, so
// a reader that kept the count knows whether the contents are still the ones it saw. Then it
// sets the data of each declared type, as bytes, a property list or a string. A reader asks for
// the types, picks the first it understands (`availableTypeFromArray`) and reads it in any of
// the three forms: a property list set as such is read as bytes in the XML form, bytes are read
// as a property list by the property-list reader, strings are UTF-8 bytes.
//
//   Pasteboard* board = Pasteboard::generalPasteboard();
//   board->declareTypes({"KXCardPasteboardType"});
//   board->setPropertyListForType(cards, "KXCardPasteboardType");
//   ...
//   if (board->availableTypeFromArray({"KXCardPasteboardType"})) use(board->propertyListForType(...));
//
// A writer may also leave the data to an owner (`declareTypes(types, owner)`): a declared type
// that holds nothing is asked of the owner the first time someone reads it, and the owner hears
// when it no longer owns the pasteboard.
//
// Pasteboards are shared by the whole process and may be used from any thread; each one locks
// its contents. The desktop's clipboard is reached from the main thread only: elsewhere the
// general pasteboard answers what this process put there, and another program's contents read
// as nothing.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Names of the standard pasteboards.
inline constexpr const char* GeneralPasteboardName = "Apple CFPasteboard general";
inline constexpr const char* DragPasteboardName = "Apple CFPasteboard drag";
inline constexpr const char* FindPasteboardName = "Apple CFPasteboard find";

// Standard types (the names the original's files and other programs use).
inline constexpr const char* StringPasteboardType = "NSStringPboardType";
inline constexpr const char* FilenamesPasteboardType = "NSFilenamesPboardType"; // array of paths
inline constexpr const char* URLPasteboardType = "NSURLPboardType"; // array: the URL text and a base
inline constexpr const char* TIFFPasteboardType = "NSTIFFPboardType";
inline constexpr const char* PNGPasteboardType = "Apple PNG pasteboard type";
inline constexpr const char* PDFPasteboardType = "Apple PDF pasteboard type";

class Pasteboard;

// What owns a declaration: it gives the data of its types when they are first read, and hears
// when the declaration is over. Both default to nothing.
class PasteboardOwner : public Object {
    QUOR_OBJECT(PasteboardOwner, Object)
public:
    // A reader asked for `type`, which holds nothing yet: set its data now (setDataForType and
    // the others), or leave it empty. Runs on the reader's thread, without the pasteboard's lock
    // held; asked at most once per type and declaration. What it throws is logged and dropped.
    virtual void pasteboardProvideDataForType(Pasteboard* pasteboard, const std::string& type);
    // The declaration it owned is over: another declaration or a clearing (in this process or,
    // for the general pasteboard, in another program). The pasteboard lets go of the owner right
    // after this call.
    virtual void pasteboardChangedOwner(Pasteboard* pasteboard);

protected:
    ~PasteboardOwner() override = default;
};

class Pasteboard : public Object {
    QUOR_OBJECT(Pasteboard, Object)
public:
    // The pasteboard of copy and paste. Never released.
    static Pasteboard* generalPasteboard();
    // The pasteboard of that name, made on first use and kept for the life of the process (or
    // until released with `releaseGlobally`). An empty name gives a new uniquely named one.
    static Pasteboard* pasteboardWithName(const std::string& name);
    // A new pasteboard whose name no other has.
    static Pasteboard* pasteboardWithUniqueName();

    const std::string& name() const { return name_; }

    // Rises with every declaration and every clearing, never with setting data.
    int64_t changeCount() const;

    // Clears the contents and declares the types to come, in the order given (duplicates are
    // kept once). Answers the new change count.
    int64_t declareTypes(const std::vector<std::string>& types);
    // The same with an owner that gives the data on demand; the pasteboard keeps it (a strong
    // reference) until the next declaration or clearing, or until another program takes the
    // desktop's clipboard, and tells it then (pasteboardChangedOwner). A null owner is the
    // declaration without one.
    int64_t declareTypes(const std::vector<std::string>& types, Ref<PasteboardOwner> owner);
    // Adds types to those declared, keeping the contents; answers the change count (unchanged).
    int64_t addTypes(const std::vector<std::string>& types);
    // Empties the pasteboard (no types). Answers the new change count.
    int64_t clearContents();

    // The declared types in order.
    std::vector<std::string> types() const;
    // The first of `types` that is declared here, or nothing.
    std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;

    // Set the data of a declared type; false (nothing set) for a type not declared, or for a
    // property list that has no XML form (a null, a date beyond the text form, an object).
    bool setDataForType(const Data& data, const std::string& type);
    bool setPropertyListForType(const Value& propertyList, const std::string& type);
    bool setStringForType(const std::string& string, const std::string& type);

    // The data of a type in the form asked for; nothing when the type holds nothing yet (and its
    // owner, asked now, set nothing) or its contents cannot be read in that form.
    std::optional<Data> dataForType(const std::string& type) const;
    // Null when there is none.
    Value propertyListForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type) const;

    // Tests: the limits of one read of another program's clipboard (bytes of one type, seconds
    // of waiting for its owner); zeros restore the defaults (docs/pasteboard.md).
    static void setDesktopReadLimitsForTesting(size_t maxBytes, double seconds);

    // Forgets a named pasteboard (not the general one): the next `pasteboardWithName` of that
    // name makes a new, empty one. Holders of the old one keep a working object.
    void releaseGlobally();

    explicit Pasteboard(std::string name = {})
        : name_(std::move(name))
    {
    }

protected:
    ~Pasteboard() override = default;

private:
    friend struct DesktopClipboard;
    // What a type holds, in the form it was given.
    struct Entry {
        Value value; // data, a string, or any property list
        bool isPropertyList = false;
    };
    bool setEntry(const std::string& type, Entry entry);
    // The local entry of a type, asking the owner first when it holds nothing yet.
    std::optional<Entry> entryForType(const std::string& type) const;
    // Starts a new declaration: contents, types and owner go; answers the owner to tell.
    Ref<PasteboardOwner> resetLocked(Ref<PasteboardOwner> owner);
    void tellChangedOwner(Ref<PasteboardOwner> previous, const PasteboardOwner* next);
    // The general pasteboard's contents moved to another program (or changed there).
    void desktopTookContents();
    // Whether reads go to another program's contents (after desktopSync on the main thread).
    bool readsDesktop() const;
    void desktopSync() const;
    // The general pasteboard: hands a new declaration to the desktop (now on the main thread,
    // else through the main run loop).
    void offerToDesktop();

    std::string name_;
    mutable std::mutex mutex_;
    int64_t changeCount_ = 0;
    std::vector<std::string> types_;
    std::map<std::string, Entry> entries_;
    Ref<PasteboardOwner> owner_;
    // Types whose owner was asked during this declaration (so it is asked once, and a provider
    // reading its own type gets nothing).
    mutable std::vector<std::string> asked_;
    // The general pasteboard: another program holds the contents; ours are empty.
    bool onDesktop_ = false;
    // The general pasteboard: declared here since the desktop last saw our types.
    bool needsOffer_ = false;
};

} // namespace plat
