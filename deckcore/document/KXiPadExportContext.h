// The state of one tablet-package or HTML5 export that card objects write into: the media the
// package will hold, and the media made during the export, kept so that the same picture or path
// is made once however many objects (or writings of one object) ask for it.
//
// `addMedia` lists an item once (a second call with the same item changes nothing). Converted
// media are kept by key (a file name), path media by the path's stored bytes; the tables are made
// on first registration, and a key that was never registered answers null. Main thread only.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "platform/runtime/Object.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KXiPadExportContext : public plat::Object {
    QUOR_OBJECT(KXiPadExportContext, plat::Object)
public:
    KXiPadExportContext() = default;

    void addMedia(KXNewMedia* media);
    const std::vector<plat::Ref<KXNewMedia>>& media() const { return media_; }

    KXNewMedia* convertedMediaForKey(const std::string& key) const;
    void setConvertedMediaForKey(KXNewMedia* media, const std::string& key);

    KXNewMedia* mediaForPathData(const plat::Data& data) const;
    void setPathMediaForData(KXNewMedia* media, const plat::Data& data);

protected:
    ~KXiPadExportContext() override = default;

private:
    std::vector<plat::Ref<KXNewMedia>> media_;
    std::unique_ptr<std::map<std::string, plat::Ref<KXNewMedia>>> convertedMedia_;
    std::unique_ptr<std::map<std::string, plat::Ref<KXNewMedia>>> pathMedia_;
};
