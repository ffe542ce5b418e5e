// Compression methods chosen by key. A method packs and unpacks whole byte blocks; the data
// archiver holds the registered methods and forwards to the current one. Gzip
// (`KXSimpleArchiver`) is registered and current from the start; the document unpacks the gzip
// form of a package through it.
//
//   auto archiver = plat::make<KXDataArchiver>();
//   std::optional<plat::Data> bytes = archiver->uncompressData(packed);
//   if (!bytes) { /* not whole: cut, corrupt or of no known form */ }
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// What a compression method offers.
class KXArchiving {
public:
    // The method's name and a line about it, for the user.
    virtual std::string archivingMethod() const = 0;
    virtual std::string description() const = 0;
    // Nothing when the bytes cannot be packed, or cannot be unpacked whole: a method never
    // answers part of its input as if it were all of it.
    virtual std::optional<plat::Data> compressData(const plat::Data& data) = 0;
    virtual std::optional<plat::Data> uncompressData(const plat::Data& data) = 0;

protected:
    virtual ~KXArchiving() = default;
};

// A method that can be registered: it names the key it goes under.
class KXArchivingMethod : public plat::Object, public KXArchiving {
    QUOR_OBJECT(KXArchivingMethod, plat::Object)
public:
    virtual std::string methodKey() const = 0;
    std::string description() const override = 0;
};

class KXDataArchiver : public plat::Object, public KXArchiving {
    QUOR_OBJECT(KXDataArchiver, plat::Object)
public:
    KXDataArchiver();

    // Registers `method` under its key; a key already registered keeps its first method.
    void addArchiver(plat::Ref<KXArchivingMethod> method);
    // Makes `key` current when it is registered; otherwise nothing changes.
    void selectMethodWithKey(const std::string& key);
    const std::string& currentMethodKey() const { return currentMethodKey_; }
    // The registered keys, in order.
    std::vector<std::string> archivingMethodKeys() const;

    std::string archivingMethod() const override;
    std::string description() const override;
    std::optional<plat::Data> compressData(const plat::Data& data) override;
    std::optional<plat::Data> uncompressData(const plat::Data& data) override;

protected:
    ~KXDataArchiver() override;

private:
    KXArchivingMethod& currentMethod() const;

    std::map<std::string, plat::Ref<KXArchivingMethod>> archivers_;
    std::string currentMethodKey_;
};
