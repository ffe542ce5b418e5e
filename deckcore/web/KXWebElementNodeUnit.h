// The "Web Element Unit" of a web element object: the author's HTML code and the refresh rate of
// the live drawing, and the shared renderer that shows them (through a KXWebRendererProxy, made on
// first use and held without counting as one of its users).
//
// User edits (`setHTMLCode`, `setRefreshRate`) are undoable ("Change Web Element HTML Code",
// "Change Web Element Refresh Rate") and announced will-then-did; they pass the new content to an
// existing renderer. The stored forms ("HTMLCodeAsString", "refreshRateAsFPS") read and write
// the fields directly: loading and copying use them. The code may be missing (a new unit), which
// differs from empty only in that setting empty code on a unit without code changes nothing.
//
// Main thread only.
#pragma once

#include "deckcore/node/KXNodeUnit.h"

#include <optional>
#include <string>

class KXWebRendererProxy;

inline constexpr const char* KXWebElementUnitRole = "Web Element Unit";

// Rates within this of each other are the same rate (updates per second).
inline constexpr float KXWebElementRefreshRateTolerance = 1.0f / 3600.0f;

class KXWebElementNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXWebElementNodeUnit, KXNodeUnit)
public:
    KXWebElementNodeUnit() = default;

    const std::optional<std::string>& HTMLCode() const { return HTMLCode_; }
    void setHTMLCode(const std::optional<std::string>& code);
    float refreshRate() const { return refreshRate_; }
    void setRefreshRate(float rate);

    // The stored forms: no undo, no notice, no renderer update.
    const std::optional<std::string>& HTMLCodeAsString() const { return HTMLCode_; }
    void setHTMLCodeAsString(const std::optional<std::string>& code) { HTMLCode_ = code; }
    float refreshRateAsFPS() const { return refreshRate_; }
    void setRefreshRateAsFPS(float rate) { refreshRate_ = rate; }

    // The renderer proxy, made on first use; the unit holds it without being one of its users.
    KXWebRendererProxy* queryWebRenderer();

    // Called by the proxy: a new renderer takes the unit's code and rate; the renderer's preview
    // changed (did-change of KXWebElementPreviewImageAttribute) or its page did (of
    // KXWebElementContentAttribute).
    void KXWebElementNodeUnit_initializeWebRenderer();
    void KXWebElementNodeUnit_webRendererDidUpdatePreviewImage();
    void KXWebElementNodeUnit_webRendererDidUpdate();

    // MARK: The unit interface
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // {KXWebElementHTMLCodeAttribute, KXWebElementRefreshRateAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // {KXWebElementAttributes}, served by KXWebElementAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit with the code and the rate; no renderer.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXWebElementNodeUnit() override;

private:
    std::optional<std::string> HTMLCode_;
    float refreshRate_ = 0;
    plat::Ref<KXWebRendererProxy> webRendererProxy_;
};
