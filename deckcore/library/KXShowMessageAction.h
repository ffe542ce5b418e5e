// The show-message action: a message panel with the author's text, one button with the author's
// title (an empty title gives an untitled button) and the icon of a message style, shown as a
// sheet on the player's window, or modally when the action asks for it or the player is in full
// screen. The run lasts until the panel is dismissed (always synchronous, never stopped by the
// engine); the button pressed does not matter.
//
// Styles are the alert's (0 warning, 1 informational, 2 critical, 3 mascot, 5 application icon)
// and 4, the action's own picture (its icon media; none shows no icon). Stored keys after the
// base's: "messageStyle", "messageString", "buttonTitle", "runAsModalDialog",
// "messageIconImageUID" (the media is looked up in the shared media accessor). Tablet element
// "actShowMessage" with "message", "messageStyle" (the style's stored name), "buttonTitle",
// "runAsModalDialog" and an "iconMediaRef" child; web dictionary "style", "buttonTitle",
// "messageString", "runAsModalDialog", "src".
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"

#include <string>

class KXNewMedia;
class KXUID;
namespace plat {
class PlatformImage;
}

class KXMessageStyleAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMessageStringAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMessageButtonTitleAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXRunAsModalDialogAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMessageIconImageAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShowMessageActionAttributes : public virtual KXMessageStyleAttribute,
                                      public virtual KXMessageStringAttribute,
                                      public virtual KXMessageButtonTitleAttribute,
                                      public virtual KXRunAsModalDialogAttribute,
                                      public virtual KXMessageIconImageAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The user-info key of the message text's did-change: editors validate the text again.
inline constexpr const char* KXValidateMessageString = "KXValidateMessageString";

class KXShowMessageAction : public KXNBAAction, public KXShowMessageActionAttributes, public KXMediaCopySupport {
    QUOR_OBJECT(KXShowMessageAction, KXNBAAction)
public:
    enum : int32_t {
        WarningStyle = 0,
        InformationalStyle = 1,
        CriticalStyle = 2,
        MascotStyle = 3,
        CustomMascotStyle = 4,
        ApplicationStyle = 5
    };

    KXShowMessageAction() = default;

    // The stored name of a style ("KXWarningAlertStyle" for anything outside 1 to 5), and the
    // style of a stored name (0 for anything but the names of styles 1 to 5).
    static std::string stringForXMLStoringFromMessageStyle(int32_t style);
    static int32_t messageStyleFromStringForXMLStoring(const std::string& name);

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    int32_t messageStyle() const { return messageStyle_; }
    void setMessageStyle(int32_t style);
    const std::string& messageString() const { return messageString_; }
    void setMessageString(std::string text);
    const std::string& buttonTitle() const { return buttonTitle_; }
    void setButtonTitle(std::string title);
    bool runAsModalDialog() const { return runAsModalDialog_; }
    void setRunAsModalDialog(bool flag);
    KXNewMedia* messageIconMedia() const { return messageIconMedia_.get(); }
    void setMessageIconMedia(KXNewMedia* media);
    // The icon media's UID (null without one); setting looks the media up (an unknown UID sets
    // none).
    KXUID* messageIconImageUID() const;
    void setMessageIconImageUID(KXUID* uid);
    // The icon media's picture; setting makes a new media item of the picture (null: none).
    plat::Ref<plat::PlatformImage> messageIcon() const;
    void setMessageIcon(plat::PlatformImage* image);

    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }

    // MARK: Running
    void startInContext(KXActionExecutionContext* context) override;
    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    bool supportedInIPad() const override { return true; }

    // MARK: Storing and exchange
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const char* XMLElementName() const override { return "actShowMessage"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXShowMessageAction() override = default;

private:
    friend struct KXShowMessageActionStoring;

    int32_t messageStyle_ = WarningStyle;
    std::string messageString_;
    std::string buttonTitle_;
    bool runAsModalDialog_ = false;
    plat::Ref<KXNewMedia> messageIconMedia_;
};
