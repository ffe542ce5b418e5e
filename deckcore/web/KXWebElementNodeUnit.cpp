/*
 * Holds a web element's HTML code and refresh rate and keeps the shared renderer proxy in step
 * with them. An edit announces the change, registers its undo, writes the field, passes the value
 * to an existing proxy and announces that it is done, in that order. In the other direction the
 * proxy reports new previews and page updates, which go out as did-change notices. Loading and
 * copying write the fields without any of this.
 */
#include "deckcore/web/KXWebElementNodeUnit.h"

#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/web/KXWebElementAttributesImplementation.h"
#include "deckcore/web/KXWebRendererProxy.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>

namespace {
// These names serve both the class's value accessors and the lists of extra stored keys. Renaming
// one would stop content stored under the old name from being found.
constexpr const char* kHTMLCodeKey = "HTMLCodeAsString";
constexpr const char* kRefreshRateKey = "refreshRateAsFPS";
} // namespace

QUOR_DEFINE_CLASS(KXWebElementNodeUnit, "KXWebElementNodeUnit", [](plat::Class& c) {
    using U = KXWebElementNodeUnit;
    c.setFactory([]() -> plat::Object* { return new KXWebElementNodeUnit(); });
    c.key<U>(
        kHTMLCodeKey,
        [](const U& u) { return u.HTMLCodeAsString() ? plat::Value(*u.HTMLCodeAsString()) : plat::Value(); },
        [](U& u, const plat::Value& value) {
            // Any value that is not a string loads as missing code, not as empty code.
            u.setHTMLCodeAsString(value.isString() ? std::optional<std::string>(value.asString()) : std::nullopt);
        });
    c.key<U>(
        kRefreshRateKey, [](const U& u) { return double(u.refreshRateAsFPS()); },
        [](U& u, const plat::Value& value) { u.setRefreshRateAsFPS(value.isNumber() ? float(value.asDouble()) : 0); });
})

KXWebElementNodeUnit::~KXWebElementNodeUnit()
{
    // Others can hold the proxy as well, so it may outlive the unit and must not keep pointing to
    // it.
    if (webRendererProxy_) webRendererProxy_->setWebElementNodeUnit(nullptr);
}

void KXWebElementNodeUnit::setHTMLCode(const std::optional<std::string>& code)
{
    // Missing to empty is no edit, so it leaves no undo step. Going from some code to empty is one
    // and passes both checks.
    if (!HTMLCode_ && code && code->empty()) return;
    if (HTMLCode_ == code) return;
    // Observers run during the notices and may release the unit.
    plat::Ref<KXWebElementNodeUnit> keep(this);
    // New code also means new content and a new preview, so observers of those are told too. The
    // same set is used before and after.
    auto changed = plat::make<NSEProtocolSet>(NSEProtocolList { &KXWebElementHTMLCodeAttribute::protocol(),
        &KXWebElementContentAttribute::protocol(), &KXWebElementPreviewImageAttribute::protocol() });
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changed.get());
    if (plat::UndoManager* undo = undoManager()) {
        // The old code is captured before the field is written. Undo runs through this same method
        // and so registers the reverse step: after A to B, undo sets A and registers B for redo.
        undo->registerUndo(this, [this, old = HTMLCode_] { setHTMLCode(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Web Element HTML Code"));
    }
    HTMLCode_ = code;
    // Updated before the did-change notice, so the proxy has already been given the new code when
    // observers react.
    if (webRendererProxy_) webRendererProxy_->synchronizeHTMLCode(HTMLCode_);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changed.get());
}

void KXWebElementNodeUnit::setRefreshRate(float rate)
{
    // The comparison is with the stored rate, so ignored steps can add up: from 1, a rate of
    // 1.0002 is dropped, but a following 1.0004 is accepted.
    if (std::fabs(rate - refreshRate_) <= KXWebElementRefreshRateTolerance) return;
    plat::Ref<KXWebElementNodeUnit> keep(this);
    const plat::Protocol* attribute = &KXWebElementRefreshRateAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, old = refreshRate_] { setRefreshRate(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Web Element Refresh Rate"));
    }
    refreshRate_ = rate;
    if (webRendererProxy_) webRendererProxy_->synchronizeUpdateRate(refreshRate_);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

KXWebRendererProxy* KXWebElementNodeUnit::queryWebRenderer()
{
    // Later calls return the same proxy, which is how several implementations share one page. The
    // member is set before the proxy learns of the unit, so a call back into
    // KXWebElementNodeUnit_initializeWebRenderer finds it.
    if (!webRendererProxy_) {
        webRendererProxy_ = plat::make<KXWebRendererProxy>();
        webRendererProxy_->setWebElementNodeUnit(this);
    }
    return webRendererProxy_.get();
}

void KXWebElementNodeUnit::KXWebElementNodeUnit_initializeWebRenderer()
{
    if (!webRendererProxy_) return;
    // Both values are passed on whatever they are; missing code reaches the proxy as missing.
    webRendererProxy_->synchronizeHTMLCode(HTMLCode_);
    webRendererProxy_->synchronizeUpdateRate(refreshRate_);
}

void KXWebElementNodeUnit::KXWebElementNodeUnit_webRendererDidUpdatePreviewImage()
{
    // No will-change goes before this, as the renderer has already changed by the time it reports.
    // The same holds for the content notice below.
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebElementPreviewImageAttribute::protocol());
}

void KXWebElementNodeUnit::KXWebElementNodeUnit_webRendererDidUpdate()
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebElementContentAttribute::protocol());
}

// MARK: The unit interface

std::vector<std::string> KXWebElementNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back(kHTMLCodeKey);
    keys.push_back(kRefreshRateKey);
    return keys;
}

std::vector<std::string> KXWebElementNodeUnit::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    // The loading list is the storing list, so a key added there is read back too.
    return keysForExtraStoringWithCodingContext(context);
}

plat::Ref<NSEProtocolSet> KXWebElementNodeUnit::attributes() const
{
    // Only the author's settings are listed. The preview and content attributes, which this unit
    // also announces, come from rendering and are left out.
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXWebElementHTMLCodeAttribute::protocol(), &KXWebElementRefreshRateAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXWebElementNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXWebElementAttributes::protocol() });
}

bool KXWebElementNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXWebElementAttributes::protocol(), &interface);
}

const plat::Class* KXWebElementNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    // Null for any other interface; for its own, the class whose registered factory serves a node
    // and unit.
    return implementsQuorInterface(interface) ? &KXWebElementAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXWebElementNodeUnit::copyObject() const
{
    auto copy = plat::make<KXWebElementNodeUnit>();
    // Missing code stays missing in the copy, which makes a renderer proxy of its own when first
    // asked for one.
    copy->setHTMLCodeAsString(HTMLCodeAsString());
    copy->setRefreshRateAsFPS(refreshRateAsFPS());
    return copy;
}
