// The pasteboard: data put aside under type names for a later paste. This one lives inside the
// process (the general pasteboard and named ones); the desktop's clipboard is not reached yet.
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
// Pasteboards are shared by the whole process and may be used from any thread; each one locks
// its contents.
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

    // The data of a type in the form asked for; nothing when the type holds nothing yet or its
    // contents cannot be read in that form.
    std::optional<Data> dataForType(const std::string& type) const;
    // Null when there is none.
    Value propertyListForType(const std::string& type) const;
    std::optional<std::string> stringForType(const std::string& type) const;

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
    // What a type holds, in the form it was given.
    struct Entry {
        Value value; // data, a string, or any property list
        bool isPropertyList = false;
    };
    bool setEntry(const std::string& type, Entry entry);
    std::optional<Entry> entryForType(const std::string& type) const;

    std::string name_;
    mutable std::mutex mutex_;
    int64_t changeCount_ = 0;
    std::vector<std::string> types_;
    std::map<std::string, Entry> entries_;
};

} // namespace plat
