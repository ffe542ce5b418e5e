#include "deckcore/node/KXMultipleUIValue.h"

#include "deckcore/util/KXExecutableResourceProvider.h"

QUOR_DEFINE_CLASS(KXMultipleUIValue, "KXMultipleUIValue")

KXMultipleUIValue::KXMultipleUIValue()
    : stringValue_(KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
          "<Multiple selection>", "", ""))
{
}

KXMultipleUIValue* KXMultipleUIValue::multipleUIValue()
{
    // Never released: controls compare against this one object.
    static KXMultipleUIValue* shared = plat::make<KXMultipleUIValue>().leak();
    return shared;
}

plat::Ref<KXPlatformImage> KXMultipleUIValue::imageValueOfSize(plat::Size size) const
{
    return KXPlatformImage::create(size);
}
