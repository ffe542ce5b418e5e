// The scroll-card action: when the card is larger than what the player shows (the card view sits
// in a scroll view), it glides the card so that a stored point of the card comes to the middle of
// the visible area. The run context makes the glide (KXScrollCardActionAnimation) and runs it to
// its end; the action, as the glide's delegate, finishes when it ends or is stopped. Where there is
// nothing to glide (full screen, no card view, no scroll view or superview) it finishes at once.
//
// Synchronous, and fixed so: the next actions wait for the glide.
//
// Stored key after the base's: "scrollPointRepresentation", the point as "{x, y}". Exchange
// element "actScrollCard" with "scrollPoint_X" and "scrollPoint_Y" ("%.2f"; not read back); web
// form "xCoord" and "yCoord" ("%.1f"), for every document type but the book.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/Animation.h"

class KXScrollCardActionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXScrollCardActionAttributes : public virtual KXScrollCardActionAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXScrollCardAction : public KXNBAAction, public KXScrollCardActionAttributes, public plat::AnimationDelegate {
    QUOR_OBJECT(KXScrollCardAction, KXNBAAction)
public:
    KXScrollCardAction() = default;

    // Card coordinates, single precision.
    plat::Point scrollPoint() const { return scrollPoint_; }
    // Undoable ("KXScrollCardAction"), announced; nothing for the same point.
    void setScrollPoint(plat::Point point);
    // The same point under the name position editors use.
    plat::Point position() const { return scrollPoint_; }
    void setPosition(plat::Point point) { setScrollPoint(point); }
    std::string scrollPointRepresentation() const;
    // Text that is not a point leaves the point as it is.
    void setScrollPointRepresentation(const std::string& text);

    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    void startInContext(KXActionExecutionContext* context) override;
    void animationDidEnd(plat::Animation*) override { notifyDidFinish(); }
    void animationDidStop(plat::Animation*) override { notifyDidFinish(); }

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actScrollCard"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    bool canBeExportedToHTML5DocumentType(const std::string& type) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXScrollCardAction() override = default;

private:
    plat::Point scrollPoint_;
};
