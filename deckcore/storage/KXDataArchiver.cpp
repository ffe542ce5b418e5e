/*
 * Keeps compression methods in a map by key and hands each pack, unpack and naming call to the one
 * whose key is current. The constructor registers the gzip method and selects it, so calls work
 * before any selection is made. Methods are added but never removed, which keeps the current key
 * valid.
 */
#include "deckcore/storage/KXDataArchiver.h"

#include "deckcore/storage/KXSimpleArchiver.h"

QUOR_DEFINE_CLASS(KXArchivingMethod, "KXArchivingMethod")
QUOR_DEFINE_CLASS(KXDataArchiver, "KXDataArchiver")

KXDataArchiver::KXDataArchiver()
{
    auto gzip = plat::make<KXSimpleArchiver>();
    // The key is read first because the next line gives the reference away.
    currentMethodKey_ = gzip->methodKey();
    addArchiver(std::move(gzip));
}

KXDataArchiver::~KXDataArchiver() = default;

void KXDataArchiver::addArchiver(plat::Ref<KXArchivingMethod> method)
{
    if (!method) return;
    std::string key = method->methodKey();
    // When the key is taken, `try_emplace` changes nothing and the new reference is dropped on
    // return.
    archivers_.try_emplace(std::move(key), std::move(method));
}

void KXDataArchiver::selectMethodWithKey(const std::string& key)
{
    if (archivers_.count(key)) currentMethodKey_ = key;
}

std::vector<std::string> KXDataArchiver::archivingMethodKeys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : archivers_) keys.push_back(entry.first);
    return keys;
}

// The current key is always registered: the first one is made with the archiver, and only a
// registered key is ever selected.
KXArchivingMethod& KXDataArchiver::currentMethod() const { return *archivers_.at(currentMethodKey_); }

std::string KXDataArchiver::archivingMethod() const { return currentMethod().archivingMethod(); }
std::string KXDataArchiver::description() const { return currentMethod().description(); }
std::optional<plat::Data> KXDataArchiver::compressData(const plat::Data& data)
{
    return currentMethod().compressData(data);
}
std::optional<plat::Data> KXDataArchiver::uncompressData(const plat::Data& data)
{
    return currentMethod().uncompressData(data);
}
