// Two small card actions. The move-to-front action brings one object in front of every other
// object of its parent (it becomes the parent's last child, with the nodes that share its data);
// the restore-stack action gives the stack being played back the state it had when playing began
// (the run context does the work). Both finish inside their start.
//
// Move to front: stored key "sourceObjectUID" after the base's; exchange element "actMoveToFront"
// with "sourceObjectUID"; web form "object". Restore stack: no keys of its own, element
// "actRestoreStack". Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

class KXNode;
class KXUID;

class KXMoveToFrontSourceObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveToFrontActionAttributes : public virtual KXMoveToFrontSourceObjectUIDAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXMoveToFrontAction : public KXNBAAction, public KXMoveToFrontActionAttributes {
    QUOR_OBJECT(KXMoveToFrontAction, KXNBAAction)
public:
    KXMoveToFrontAction() = default;

    KXUID* sourceObjectUID() const { return sourceObjectUID_.get(); }
    // Undoable ("Set Source Object"), announced with the validation status; the object is looked
    // up again.
    void setSourceObjectUID(KXUID* uid);
    // The object with that UID anywhere in the action's stack, or null.
    KXNode* objectWithUID(const KXUID* uid);
    // The object found for the UID, kept while the action belongs to a document.
    KXNode* sourceObject() const { return sourceObject_.get(); }
    void updateSourceObjectIfNeeded();

    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;

    void didConnectToDocument() override { updateSourceObjectIfNeeded(); }
    void ownerDidChange() override { updateSourceObjectIfNeeded(); }
    void willDisconnectFromDocument() override { sourceObject_ = nullptr; }
    void ownerWillChange() override { sourceObject_ = nullptr; }

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actMoveToFront"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // A copy whose source is the image object when the source is merged into it.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

protected:
    ~KXMoveToFrontAction() override = default;

private:
    friend struct KXMoveToFrontActionStoring;
    plat::Ref<KXUID> sourceObjectUID_;
    plat::Ref<KXNode> sourceObject_;
};

class KXRestoreStackAction : public KXNBAAction {
    QUOR_OBJECT(KXRestoreStackAction, KXNBAAction)
public:
    KXRestoreStackAction() = default;

    // The restore is complete when the finish is posted.
    void startInContext(KXActionExecutionContext* context) override;

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actRestoreStack"; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }

protected:
    ~KXRestoreStackAction() override = default;
};
