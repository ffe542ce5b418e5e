// The stored form of a stack script, the value a script action keeps: the JavaScript text, the
// objects the text names (by UID), and three flags the script editor sets. A new script is valid,
// names only existing objects and has no warnings.
//
// Stored keys, in this order: "javaScriptSource", "usedUIDsArray-EXConformedCollection" (the
// UIDs as an array of stored UID objects), "usesValidUIDs", "isValid", "hasPotentialErrors".
//
// Two scripts are equal when their texts are (no text equals the empty text); the UIDs and the
// flags are not compared.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXUID;

class KXUserScript : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXUserScript, plat::Object)
public:
    KXUserScript() = default;
    static plat::Ref<KXUserScript> userScriptWithSource(const std::string& source);

    const std::string& javaScriptSource() const { return source_; }
    void setJavaScriptSource(const std::string& source) { source_ = source; }
    // The UIDs as a set: each once, in the order first given.
    const std::vector<plat::Ref<KXUID>>& usedUIDs() const { return usedUIDs_; }
    void setUsedUIDs(const std::vector<plat::Ref<KXUID>>& uids);
    // The same set as the stored array.
    plat::Array usedUIDsArray() const;
    void setUsedUIDsArray(const plat::Array& uids);

    bool isValid() const { return valid_; }
    void setValid(bool valid) { valid_ = valid; }
    bool usesValidUIDs() const { return usesValidUIDs_; }
    void setUsesValidUIDs(bool uses) { usesValidUIDs_ = uses; }
    bool hasPotentialErrors() const { return hasPotentialErrors_; }
    void setHasPotentialErrors(bool has) { hasPotentialErrors_ = has; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

    plat::Ref<plat::Object> copyObject() const override;
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

private:
    std::string source_;
    std::vector<plat::Ref<KXUID>> usedUIDs_;
    bool usesValidUIDs_ = true;
    bool valid_ = true;
    bool hasPotentialErrors_ = false;
};
