// The commands of a ghost writer (KXGhostWriterAction): pick the text object to type into, set
// the typing speed, type a string, press an editing key. Each runs against the shared performer
// (KXGhostWriterActionPerformer), which asks the command whether it follows the one before at
// once or after one typing interval.
//
// Stored forms (property list, and a keyed archive under the same keys):
//   KXGhostWriterSpeedCommand     "speed" (1 fastest ... 4 default ... 7 slowest)   text "{4}"
//   KXGhostWriterStuffCommand     "stuffType" (the four KXGhostWriter... constants)  text "{backspace}"...
//   KXGhostWriterTargetCommand    "targetObjectUID" (a stored UID)                  text "{goto <UID>}"
//   KXGhostWriterTypeTextCommand  "stringToType"; older files "textToType" (styled)  text: the string
// The text form is written only (the web export); nothing parses it.
//
// Stored values of the wrong kind load as the command's empty value (speed 0, which the
// performer ignores; no stuff type, which does nothing; no target), with a log line.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/foundation/Coding.h"

#include <optional>
#include <string>

class KXGhostWriterActionPerformer;
class KXUID;
namespace plat {
class AttributedString;
}

inline constexpr const char* KXGhostWriterBackspace = "KXGhostWriterBackspace";
inline constexpr const char* KXGhostWriterErase = "KXGhostWriterErase";
inline constexpr const char* KXGhostWriterMoveLeft = "KXGhostWriterMoveLeft";
inline constexpr const char* KXGhostWriterMoveRight = "KXGhostWriterMoveRight";

// The interfaces by which the kind of a command is asked.
class KXGhostWriterSpeedCommandInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXGhostWriterSpeedCommandInterface() = default;
    virtual int32_t speed() const = 0;
    virtual void setSpeed(int32_t speed) = 0;
};
class KXGhostWriterStuffCommandInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXGhostWriterStuffCommandInterface() = default;
    virtual const std::string& stuffType() const = 0;
    virtual void setStuffType(const std::string& type) = 0;
};
class KXGhostWriterTargetCommandInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXGhostWriterTargetCommandInterface() = default;
    virtual KXUID* targetObjectUID() const = 0;
    virtual void setTargetObjectUID(KXUID* uid) = 0;
};
class KXGhostWriterTypeTextCommandInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXGhostWriterTypeTextCommandInterface() = default;
    virtual std::string stringToType() const = 0;
    virtual void setStringToType(const std::string& text) = 0;
};

class KXGhostWriterCommand : public KXObject, public EXKeyValueCoding, public plat::Coding {
    QUOR_OBJECT(KXGhostWriterCommand, KXObject)
public:
    // The class's name: the performer recognises type-text commands by it.
    std::string commandType() const { return className(); }
    // The command's text form; "" in the base, nothing for a stuff command of an unknown type.
    virtual std::optional<std::string> stringRepresentation() const { return std::string(); }
    // Whether the command runs at once after `previous` (null for none), rather than one typing
    // interval later.
    virtual bool shouldRunWithoutDelayAfterCommand(const KXGhostWriterCommand* previous) const { return true; }
    // Does the command's work on the performer; the base raises (every kind overrides it).
    virtual void executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }
    void encodeWithCoder(plat::KeyedArchiver&) const override { }
    bool initWithCoder(plat::KeyedUnarchiver&) override { return true; }

protected:
    KXGhostWriterCommand() = default;
    ~KXGhostWriterCommand() override = default;
};

class KXGhostWriterSpeedCommand : public KXGhostWriterCommand, public KXGhostWriterSpeedCommandInterface {
    QUOR_OBJECT(KXGhostWriterSpeedCommand, KXGhostWriterCommand)
public:
    KXGhostWriterSpeedCommand() = default;
    static plat::Ref<KXGhostWriterSpeedCommand> initWithSpeed(int32_t speed);

    int32_t speed() const override { return speed_; }
    void setSpeed(int32_t speed) override { speed_ = speed; }

    std::optional<std::string> stringRepresentation() const override;
    void executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXGhostWriterSpeedCommand() override = default;

private:
    int32_t speed_ = 0;
};

class KXGhostWriterStuffCommand : public KXGhostWriterCommand, public KXGhostWriterStuffCommandInterface {
    QUOR_OBJECT(KXGhostWriterStuffCommand, KXGhostWriterCommand)
public:
    KXGhostWriterStuffCommand() = default;
    static plat::Ref<KXGhostWriterStuffCommand> initWithStuffType(const std::string& type);

    const std::string& stuffType() const override { return stuffType_; }
    void setStuffType(const std::string& type) override { stuffType_ = type; }

    std::optional<std::string> stringRepresentation() const override;
    // At once only for erase.
    bool shouldRunWithoutDelayAfterCommand(const KXGhostWriterCommand* previous) const override;
    void executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXGhostWriterStuffCommand() override = default;

private:
    std::string stuffType_;
};

class KXGhostWriterTargetCommand : public KXGhostWriterCommand, public KXGhostWriterTargetCommandInterface {
    QUOR_OBJECT(KXGhostWriterTargetCommand, KXGhostWriterCommand)
public:
    KXGhostWriterTargetCommand() = default;
    static plat::Ref<KXGhostWriterTargetCommand> initWithTargetObjectUID(KXUID* uid);

    KXUID* targetObjectUID() const override { return targetObjectUID_.get(); }
    void setTargetObjectUID(KXUID* uid) override;

    std::optional<std::string> stringRepresentation() const override;
    void executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXGhostWriterTargetCommand() override = default;

private:
    plat::Ref<KXUID> targetObjectUID_;
};

class KXGhostWriterTypeTextCommand : public KXGhostWriterCommand, public KXGhostWriterTypeTextCommandInterface {
    QUOR_OBJECT(KXGhostWriterTypeTextCommand, KXGhostWriterCommand)
public:
    KXGhostWriterTypeTextCommand() = default;
    static plat::Ref<KXGhostWriterTypeTextCommand> initWithStringToType(const std::string& text);

    // The string; when only the older styled text is set, its characters.
    std::string stringToType() const override;
    void setStringToType(const std::string& text) override { stringToType_ = text; }
    // The older stored form: styled text, read from files that have no "stringToType".
    void setTextToType(const plat::AttributedString* text);

    std::optional<std::string> stringRepresentation() const override { return stringToType(); }
    // One interval after a backspace; at once after anything else.
    bool shouldRunWithoutDelayAfterCommand(const KXGhostWriterCommand* previous) const override;
    void executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXGhostWriterTypeTextCommand() override = default;

private:
    std::optional<std::string> stringToType_;
    std::optional<std::string> textToType_;
};
