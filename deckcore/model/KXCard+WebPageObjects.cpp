// The card's web page objects: registered by the objects as they join and leave the card, started
// when a card view shows the card and stopped before any card view changes its card.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXWebPageObjectAttributes.h"

#include <algorithm>

void KXCard::addWebPageObject(plat::Object* object)
{
    if (object) webPageObjects_.emplace_back(object);
}

void KXCard::removeWebPageObject(plat::Object* object)
{
    std::erase_if(webPageObjects_, [object](const plat::Ref<plat::Object>& held) { return held.get() == object; });
}

namespace {

// A copy: starting or stopping may add or remove objects.
template <class F> void forEachWebPage(const std::vector<plat::Ref<plat::Object>>& objects, F f)
{
    const std::vector<plat::Ref<plat::Object>> list = objects;
    for (const plat::Ref<plat::Object>& object : list)
        if (auto* attributes
            = plat::query<KXWebPageAttributes>(object->queryQuorInterface(KXWebPageAttributes::protocol())))
            f(attributes);
}

} // namespace

void KXCard::startLoadingWebPageObjects()
{
    forEachWebPage(webPageObjects_, [](KXWebPageAttributes* page) { page->startLoading(); });
}

void KXCard::stopLoadingWebPageObjects()
{
    forEachWebPage(webPageObjects_, [](KXWebPageAttributes* page) { page->stopLoading(); });
}
