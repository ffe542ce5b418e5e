// Three one-step actions that change the machine's state while a stack plays: where the pointer
// is, whether it shows, and the volume of the sound output. Each does its work inside its start
// and ends at once; none reports an error. None goes to the tablet package; only the
// pointer-visibility action goes to the web export.
//
// Cursor position: a point measured from the centre of the card, y up ((0, 0) for a new action).
// A run puts the pointer at card point (x + w / 2, h / 2 - y) of the stack's w × h card, through
// the run context (card view, window, screen). Always synchronous. Two positions are the same when
// each coordinate differs by at most 0.0005 times the larger magnitude (a magnitude of 0 counting
// as 1), so setting a point that close records no undo step. Stored key
// "cursorPositionRepresentation" ("{x, y}"); a position that is not a finite point loads as it
// was, with a line saying so.
//
// Cursor visibility: 0 shows the pointer over the card, 1 hides it, 2 hides it until the mouse
// moves, any other value does nothing. Stored key "changeCursorVisibilityAction"; web form
// "cursorVisibility" ("%i"), left out of the electronic-book export.
//
// Volume: a level from 0 (silent, the new action's) to 1 (full) for every channel of the default
// sound output. A level outside 0..1 is clamped when it reaches the device (the sound server would
// amplify above 1); a level that is not a finite number is refused by the setter and on loading. Stored key
// "volumeLevel".
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <string>

class KXCursorPositionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
// The generic point of an action, through which editors set it.
class KXPositionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPositionAttributes : public virtual KXPositionAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSetCursorPositionActionAttributes : public virtual KXCursorPositionAttribute,
                                            public virtual KXPositionAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
class KXChangeCursorVisibilityActionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShowHideCursorActionAttributes : public virtual KXChangeCursorVisibilityActionAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXVolumeLevelAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSetVolumeActionAttributes : public virtual KXVolumeLevelAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSetCursorPositionAction : public KXNBAAction, public KXSetCursorPositionActionAttributes {
    QUOR_OBJECT(KXSetCursorPositionAction, KXNBAAction)
public:
    KXSetCursorPositionAction() = default;

    plat::Point cursorPosition() const { return cursorPosition_; }
    // Undoable ("Set Cursor Position"), announced; nothing when the point is the same within the
    // tolerance above, or is not finite.
    void setCursorPosition(plat::Point point);
    plat::Point position() const { return cursorPosition(); }
    void setPosition(plat::Point point) { setCursorPosition(point); }
    // "{x, y}"; setting text that is no point sets (0, 0), as the platform's reading did.
    std::string cursorPositionRepresentation() const;
    void setCursorPositionRepresentation(const std::string& text);

    // Whether two coordinates count as the same.
    static bool sameCoordinate(float a, float b);
    // The card point of a position on a card of that size.
    static plat::Point cardPointForPosition(plat::Point position, plat::Size cardSize);

    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    void startInContext(KXActionExecutionContext* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSetCursorPositionAction() override = default;

private:
    friend struct KXSetCursorPositionActionStoring;
    plat::Point cursorPosition_;
};

class KXShowHideCursorAction : public KXNBAAction, public KXShowHideCursorActionAttributes {
    QUOR_OBJECT(KXShowHideCursorAction, KXNBAAction)
public:
    enum Visibility : int32_t { Show = 0, Hide = 1, Obscure = 2 };

    KXShowHideCursorAction() = default;

    int32_t changeCursorVisibilityAction() const { return changeCursorVisibilityAction_; }
    // Undoable ("Set Cursor Visibility Action"), announced; nothing when equal.
    void setChangeCursorVisibilityAction(int32_t value);

    void startInContext(KXActionExecutionContext* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXShowHideCursorAction() override = default;

private:
    friend struct KXShowHideCursorActionStoring;
    int32_t changeCursorVisibilityAction_ = Show;
};

class KXSetVolumeAction : public KXNBAAction, public KXSetVolumeActionAttributes {
    QUOR_OBJECT(KXSetVolumeAction, KXNBAAction)
public:
    KXSetVolumeAction() = default;

    float volumeLevel() const { return volumeLevel_; }
    // Undoable ("Set Volume Level"), announced; nothing when equal or not finite.
    void setVolumeLevel(float level);

    void startInContext(KXActionExecutionContext* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSetVolumeAction() override = default;

private:
    friend struct KXSetVolumeActionStoring;
    float volumeLevel_ = 0;
};
