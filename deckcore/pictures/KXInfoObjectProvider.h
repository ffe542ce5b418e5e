// A catalogue of KXInfoObject entries: one shared provider per provider class, made on first use
// from the property list named by its entry class's `providerKey` (type "plist", among the core's
// resources) and from the folder of that name (its ".svg" files, one entry each, read through
// KXSVGRepRecorder).
//
// Property list: "List" (entry name → description), "Defaults" (merged into every entry's
// description), "DefaultItem" (the entry placed first in `objects`). Entries of the list are made
// in key order with no title, stored by name, and hold one owner count of the catalogue's own.
// Folder: every file and folder below it, depth first, each folder's children in name order (links
// and special files are skipped); the two catalogues make an entry per ".svg" file, named after
// the file without its extension (a later one replaces an earlier name; both stay in `objects`).
//
// Entries from documents join `objects` through `registeredInfoObject` (posting
// "KXInfoObjectProviderDidAddItemNotification" with the entry) unless an equal entry is there, and
// leave through `unregisterInfoObject` ("KXInfoObjectProviderWillRemoveItemNotification" first);
// their names, if any, stay. Main thread only; shared providers live to the end of the process
// (tests replace one for a scope with `ScopedSharedProvider`).
#pragma once

#include "deckcore/pictures/KXInfoObject.h"

#include <map>
#include <string>
#include <vector>

inline constexpr const char* KXInfoObjectProviderDidAddItemNotification = "KXInfoObjectProviderDidAddItemNotification";
inline constexpr const char* KXInfoObjectProviderWillRemoveItemNotification
    = "KXInfoObjectProviderWillRemoveItemNotification";

class KXInfoObjectProvider : public plat::Object {
    QUOR_OBJECT(KXInfoObjectProvider, plat::Object)
public:
    KXInfoObjectProvider() = default;

    // The shared provider of `providerClass` (a KXInfoObjectProvider class), made on first use
    // with its entry class's `providerKey` (`initWithFileName`, then `addCustomInfo`); null for a
    // class that is no provider.
    static KXInfoObjectProvider* sharedProviderOfClass(const plat::Class& providerClass);
    template <class P> static P* sharedProvider()
    {
        return plat::objectCast<P>(sharedProviderOfClass(P::classObject()));
    }

    // Replaces the shared provider of a class for the life of the scope (tests): the previous one,
    // if any, comes back afterwards.
    class ScopedSharedProvider {
    public:
        ScopedSharedProvider(const plat::Class& providerClass, KXInfoObjectProvider* provider);
        ~ScopedSharedProvider();
        ScopedSharedProvider(const ScopedSharedProvider&) = delete;
        ScopedSharedProvider& operator=(const ScopedSharedProvider&) = delete;

    private:
        std::string className_;
        plat::Ref<KXInfoObjectProvider> previous_;
    };

    // The entry class of the catalogue (KXInfoObject here).
    virtual const plat::Class& infoObjectClass() const { return KXInfoObject::classObject(); }
    // A new entry of `infoObjectClass`.
    virtual plat::Ref<KXInfoObject> makeInfoObject(std::optional<std::string> title, const plat::Value& info) const;

    // Reads the property list `name` (type "plist") of the core's resources; a missing list gives
    // an empty catalogue.
    void initWithFileName(const std::string& name);
    void initWithPropertyList(const plat::Value& propertyList);
    // `addCustomInfoAtPath` with the core's resources folder named by the entry class's key.
    void addCustomInfo();
    void addCustomInfoAtPath(const std::string& path);
    // Nothing here; the two catalogues read ".svg" files.
    virtual void addCustomInfoFile(const std::string& path);

    const std::map<std::string, plat::Ref<KXInfoObject>>& namedObjects() const { return namedObjects_; }
    // Null for a name the catalogue lacks.
    KXInfoObject* namedObject(const std::string& name) const;
    const std::vector<plat::Ref<KXInfoObject>>& objects() const { return objects_; }
    const plat::Value& objectDefaults() const { return defaults_; }
    const std::string& defaultItem() const { return defaultItem_; }
    // The first name under which the catalogue lists the entry (by identity), or nothing.
    std::optional<std::string> nameOfInfoObject(const KXInfoObject* object) const;

    // The first equal entry of `objects`; else `object` joins (did-add notice) and is answered.
    plat::Ref<KXInfoObject> registeredInfoObject(KXInfoObject* object);
    // When this very entry is in `objects`: will-remove notice, then it leaves.
    void unregisterInfoObject(KXInfoObject* object);

    // Stores an entry under a name (replacing one of that name) and appends it to `objects` (puts
    // it first with `first`), holding the catalogue's owner count.
    void addNamedInfoObject(const std::string& name, KXInfoObject* object, bool first = false);

protected:
    ~KXInfoObjectProvider() override = default;
    // What the two catalogues do with a file: a ".svg" file whose recording has elements becomes
    // the entry {"extraSVGRep" → the elements}, named after the file without its extension.
    void addSVGInfoFile(const std::string& path);

private:
    std::map<std::string, plat::Ref<KXInfoObject>> namedObjects_;
    std::vector<plat::Ref<KXInfoObject>> objects_;
    plat::Value defaults_;
    std::string defaultItem_;
};
