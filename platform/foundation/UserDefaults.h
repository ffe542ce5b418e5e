// User defaults: the user's settings as property-list values under string keys.
//
// Two domains are searched, in this order:
//   1. the application domain, persistent: an XML property list "<domain>.plist" in the
//      preferences folder (the XDG config folder, see below), read when the defaults are made
//      and written back atomically by `synchronize`;
//   2. the registration domain, in memory only: the values the program registers at launch.
// Other programs' or libraries' persistent domains can be read by name.
//
// The preferences folder is $QUOR_PREFERENCES_FOLDER when set (tests), else the folder given
// to `setPreferencesFolder`, else $XDG_CONFIG_HOME, else "~/.config": the freedesktop place of
// what the original kept in "~/Library/Preferences".
//
// Every operation is safe from any thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <mutex>
#include <optional>
#include <string>

namespace plat {

class UserDefaults : public Object {
    QUOR_OBJECT(UserDefaults, Object)
public:
    // The process's defaults, made on first use. Its application domain is named after the
    // main bundle's identifier, else the executable's name. The object stays valid for the
    // whole process, also after `resetStandardUserDefaults`.
    static UserDefaults* standardUserDefaults();
    // Writes pending changes and makes the next `standardUserDefaults` build a new object
    // (which reads the folder and the files again).
    static void resetStandardUserDefaults();

    // The folder that holds the persistent domains (see above).
    static std::string preferencesFolder();
    // Replaces the folder for defaults made afterwards (empty goes back to the XDG folder).
    static void setPreferencesFolder(std::string folder);

    // Defaults of the application domain `domain`, stored in `folder` (the preferences folder
    // when empty).
    explicit UserDefaults(std::string domain = {}, std::string folder = {});

    const std::string& applicationDomain() const { return domain_; }
    // The file of the application domain.
    std::string persistentDomainPath() const;

    // MARK: Registration domain
    // Adds the entries to the registration domain (an entry of the same key is replaced).
    void registerDefaults(const Dictionary& defaults);
    Dictionary registeredDefaults() const;

    // MARK: Reading (application domain, then registration domain)
    // The value, or null when neither domain has the key.
    Value objectForKey(const std::string& key) const;
    // Strings as they are, numbers as their text; empty for anything else.
    std::string stringForKey(const std::string& key) const;
    // Numbers (non-zero), and the strings "YES", "true" and non-zero numbers in any case; NO
    // otherwise.
    bool boolForKey(const std::string& key) const;
    // Numbers and numeric strings; 0 otherwise.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // Values of another kind answer empty containers and data.
    Array arrayForKey(const std::string& key) const;
    Dictionary dictionaryForKey(const std::string& key) const;
    Data dataForKey(const std::string& key) const;
    // An array whose elements are all strings, else empty.
    std::vector<std::string> stringArrayForKey(const std::string& key) const;
    // Both domains merged, the application domain winning.
    Dictionary dictionaryRepresentation() const;

    // MARK: Writing (application domain)
    // Sets a property-list value (null removes the key). A value that a property list cannot
    // hold (objects, geometry) is refused: logged, nothing stored, NO answered.
    bool setObjectForKey(const Value& value, const std::string& key);
    void setBoolForKey(bool value, const std::string& key) { setObjectForKey(Value(value), key); }
    void setIntegerForKey(int64_t value, const std::string& key) { setObjectForKey(Value(value), key); }
    void setDoubleForKey(double value, const std::string& key) { setObjectForKey(Value(value), key); }
    void setStringForKey(const std::string& value, const std::string& key) { setObjectForKey(Value(value), key); }
    void removeObjectForKey(const std::string& key);

    // Writes the application domain when it changed since it was read or last written: an XML
    // property list, written to a temporary file and renamed into place. Answers whether the
    // file now holds the domain; a failure is logged and filled into `error`.
    [[nodiscard]] bool synchronize(Error* error = nullptr);

    // MARK: Other persistent domains
    // The dictionary of domain `name` (this object's own domain from memory, others read from
    // their files in the same folder), or null when there is none or it cannot be read.
    Value persistentDomainForName(const std::string& name) const;
    // Replaces (or, with null, removes) another persistent domain's file at once; for this
    // object's own domain it replaces the application domain (written by `synchronize`).
    [[nodiscard]] bool setPersistentDomainForName(const Value& domain, const std::string& name, Error* error = nullptr);

protected:
    ~UserDefaults() override;

private:
    std::string pathForDomain(const std::string& name) const;
    void load();

    std::string domain_;
    std::string folder_;
    mutable std::mutex mutex_;
    Dictionary registration_;
    Dictionary application_;
    bool dirty_ = false;
    // The file of the application domain could not be read: it is kept aside before the first
    // write so that the user's settings are not silently lost.
    bool unreadableFile_ = false;
};

} // namespace plat
