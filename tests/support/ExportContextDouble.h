// An export context for tests of the objects' export hooks: it keeps what it is given, and can be
// made to answer that the user cancelled from its n-th question on, so that a test stops an
// export in the middle of a step. Include it in one source file per test executable and define
// its class record there:
//
//   QUOR_DEFINE_CLASS(testsupport::ExportContextDouble, "TestExportContextDouble",
//       [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Object.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ExportContextDouble : public plat::Object, public KXExportContext {
    QUOR_OBJECT(ExportContextDouble, plat::Object)
public:
    bool shouldTerminateExport() const override
    {
        ++checks;
        if (cancelAtCheck && checks >= *cancelAtCheck) cancelled = true;
        return cancelled;
    }
    void addMedia(KXNewMedia* item) override { media.emplace_back(item); }
    KXNewMedia* convertedMediaForKey(const std::string& key) const override
    {
        auto found = converted.find(key);
        return found == converted.end() ? nullptr : found->second.get();
    }
    void setConvertedMediaForKey(KXNewMedia* item, const std::string& key) override { converted[key] = item; }
    const std::string& documentType() const override { return type; }
    const std::string* mediaNameForUID(const KXUID* uid) const override
    {
        auto found = uid ? names.find(uid->stringValue()) : names.end();
        return found == names.end() ? nullptr : &found->second;
    }
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) override
    {
        if (uid) names[uid->stringValue()] = name;
    }

    std::string type;
    std::vector<plat::Ref<KXNewMedia>> media;
    std::map<std::string, plat::Ref<KXNewMedia>> converted;
    std::map<std::string, std::string> names;
    // From this question on (1 is the first), the context answers that the user cancelled.
    std::optional<int> cancelAtCheck;
    mutable int checks = 0;
    mutable bool cancelled = false;
};

} // namespace testsupport
