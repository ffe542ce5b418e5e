// The move-text action: takes text from a source and puts it into a destination text object. The
// source is the text of another object, or comments: those of the object that owns the action,
// of the card, of the stack, or of the card with all its objects. The text replaces the
// destination's, is appended to it, or is typed into it at its insertion point; the source is
// then cleared when the text is moved. A third source action only clears the source. It runs at
// once and finishes inside its start.
//
// Text objects are read and written through their string content (`quorAttributedStringValue`),
// text views through their styled text. Comments are never cleared; a source that gives no text
// (an object without text, an owner, card or stack without comments interface) changes nothing.
//
// Stored keys after the base's: "sourceObjectUID", "doCopy", "doAppend", "sourceDataType",
// "sourceAction", and, unless the source action is clear, "destinationObjectUID" and
// "destinationAction" (all read whatever the source action). Exchange element "actMoveText".
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>

class KXNode;
class KXUID;
namespace plat {
class AttributedString;
}

class KXMoveTextSourceObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveTextDestinationObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveTextSourceDataTypeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveTextSourceActionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveTextDestinationActionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMoveTextActionAttributes : public virtual KXMoveTextSourceObjectUIDAttribute,
                                   public virtual KXMoveTextDestinationObjectUIDAttribute,
                                   public virtual KXMoveTextSourceDataTypeAttribute,
                                   public virtual KXMoveTextSourceActionAttribute,
                                   public virtual KXMoveTextDestinationActionAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXMoveTextAction : public KXNBAAction, public KXMoveTextActionAttributes {
    QUOR_OBJECT(KXMoveTextAction, KXNBAAction)
public:
    enum SourceDataType : int32_t {
        TextObject = 0,
        ObjectsComments = 1,
        CardsComments = 2,
        StacksComments = 3,
        CommentsOnCard = 4
    };
    enum SourceAction : int32_t { Move = 0, Copy = 1, Clear = 2 };
    enum DestinationAction : int32_t { Replace = 0, Append = 1, Insert = 2 };

    KXMoveTextAction() = default;

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    KXUID* sourceObjectUID() const { return sourceObjectUID_.get(); }
    void setSourceObjectUID(KXUID* uid);
    KXUID* destinationObjectUID() const { return destinationObjectUID_.get(); }
    void setDestinationObjectUID(KXUID* uid);
    int32_t sourceDataType() const { return sourceDataType_; }
    void setSourceDataType(int32_t type);
    int32_t sourceAction() const { return sourceAction_; }
    void setSourceAction(int32_t action);
    int32_t destinationAction() const { return destinationAction_; }
    void setDestinationAction(int32_t action);
    // The flags of older documents: copy (source action 1) and append (destination action 1).
    // Setting them does something only while the value is 0 or 1.
    bool doCopy() const { return sourceAction_ == Copy; }
    void setDoCopy(bool flag);
    bool doAppend() const { return destinationAction_ == Append; }
    void setDoAppend(bool flag);

    // The resolved objects (null until found).
    KXNode* sourceObject() const { return sourceObject_.get(); }
    KXNode* destinationObject() const { return destinationObject_.get(); }

    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;

    void didConnectToDocument() override { resolveObjects(); }
    void ownerDidChange() override { resolveObjects(); }
    void willDisconnectFromDocument() override { dropObjects(); }
    void ownerWillChange() override { dropObjects(); }

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actMoveText"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Dropped (null) when the source or the destination is merged into the image.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

    // The styled text of a text object or text view (null when it has none), and setting it
    // (false when the object takes no text).
    static plat::Ref<plat::AttributedString> textOfObject(plat::Object* object);
    static bool setTextOfObject(plat::Object* object, const plat::AttributedString& text);

protected:
    ~KXMoveTextAction() override = default;

private:
    friend struct KXMoveTextActionStoring;
    plat::Ref<plat::AttributedString> sourceText(KXActionExecutionContext* context);
    void resolveObjects();
    void dropObjects();
    KXNode* lookUp(const KXUID* uid);

    plat::Ref<KXUID> sourceObjectUID_;
    plat::Ref<KXUID> destinationObjectUID_;
    int32_t sourceDataType_ = TextObject;
    int32_t sourceAction_ = Copy;
    int32_t destinationAction_ = Replace;
    plat::Ref<KXNode> sourceObject_;
    plat::Ref<KXNode> destinationObject_;
};
