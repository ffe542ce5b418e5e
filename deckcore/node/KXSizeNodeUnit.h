// The unit that stores the size of a card or card object, attached under the role "Size Unit"
// (which storage loads before every other role). It serves the four size interfaces through
// KXMutableSizeAttributesImplementation.
//
// `setSize` compares each dimension with a relative tolerance of 1/10000, announces only the
// dimensions that changed (will, then did, through every host node), registers the old size for
// undo as "Change Size", and rounds to whole numbers when a host wants integral sizes (cards).
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"

// The role under which model classes attach their size unit.
inline constexpr const char* KXSizeUnitRole = "Size Unit";

class KXSizeNodeUnit : public KXNodeUnit, public KXSizeNodeStorage {
    QUOR_OBJECT(KXSizeNodeUnit, KXNodeUnit)
public:
    KXSizeNodeUnit() = default;

    plat::Size size() const override { return { width_, height_ }; }
    void setSize(plat::Size size) override;

    // With any one host node that asks for integral sizes (KXSizeAdditionalAttributes), each
    // dimension rounded to the nearest whole number, halves away from zero; otherwise unchanged.
    plat::Size roundSizeIfNeeded(plat::Size size) const;

    // "{width, height}", the platform's size text; the setter parses it, rounds it when needed
    // and stores it without notification or undo (loading).
    std::string sizeAsString() const;
    void setSizeAsString(const std::string& text);

    // {"UID", "sizeAsString"}.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // {KXWidthAttribute, KXHeightAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // The four size interfaces, all served by KXMutableSizeAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;

    // A new unit (new UID) with the receiver's size.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXSizeNodeUnit() override = default;

private:
    float width_ = 0;
    float height_ = 0;
};
