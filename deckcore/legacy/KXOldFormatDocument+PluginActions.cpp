// Plug-in actions of older stacks: one handler per plug-in action the import knows, each turning
// the action's parameter bytes into one action of the current library. Handlers that name other
// objects (text boxes, buttons, cards) keep the names on the button for the event kind being
// imported; the post-correction finds the objects once every card exists.
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/actions/KXURLActionAttributes.h"
#include "deckcore/legacy/KXOldFormatCreditsScrollNBA.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatGhostWriterNBA.h"
#include "deckcore/legacy/KXOldFormatNBAText.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/library/KXAutoRecordAction.h"
#include "deckcore/library/KXAutoScrollAction.h"
#include "deckcore/library/KXButtonListAction.h"
#include "deckcore/library/KXButtonListerAction.h"
#include "deckcore/library/KXButtonScannerAction.h"
#include "deckcore/library/KXButtonStepperAction.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/library/KXDocumentActions.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/library/KXKeyMapperAction.h"
#include "deckcore/library/KXMoveTextAction.h"
#include "deckcore/library/KXPauseAction.h"
#include "deckcore/library/KXPictureShowAction.h"
#include "deckcore/library/KXPrintCardAction.h"
#include "deckcore/library/KXQuitActions.h"
#include "deckcore/library/KXRunCommandAction.h"
#include "deckcore/library/KXSequencerAction.h"
#include "deckcore/library/KXShowMessageAction.h"
#include "deckcore/library/KXSlideShowAction.h"
#include "deckcore/library/KXSpeechRecognitionAction.h"
#include "deckcore/library/KXStarFieldAction.h"
#include "deckcore/library/KXTextToSpeechAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace {

// Translates a plug-in action's name and parameter bytes into an action object, in two stages.
// First processNBAWithData finds the function in handlerTable and runs it with an NBACall, which
// holds references and must not outlive that call. Functions that depend on other objects leave
// the action and the old names on the button under string keys. Later postCorrectPluginActions,
// which needs all cards and objects in place, reads those keys, turns names into UIDs and
// completes the same action objects. The keys are the only link between the stages, so changing
// one means changing it on both sides.
struct NBACall {
    KXOldFormatDocument& document;
    const plat::Data& data;
    plat::Object* button;
    KXOldFormatParser& parser;

    // The parameter bytes as ASCII; nothing when a byte is not.
    std::optional<std::string> text() const { return quorStringWithASCIIData(data); }
    // Kept on the button for the event kind being imported.
    void keep(const plat::Value& value, const char* key) const
    {
        KXOldFormatDocument::setUserInfoWithActionTypeForObject(button, value, key, parser);
    }
};

using Handler = plat::Ref<KXAction> (*)(const NBACall&);

// stringsOf reads such a list back in the post-correction.
plat::Value stringArray(const std::vector<std::string>& strings)
{
    plat::Array array;
    array.reserve(strings.size());
    for (const std::string& s : strings) array.emplace_back(s);
    return plat::Value(std::move(array));
}

// High byte first: the bytes 0x01 0x2C give 300. Nothing is checked here, so a caller must know
// that both bytes lie inside the data.
uint16_t word(const plat::Data& data, size_t at) { return uint16_t(data.bytes()[at] << 8 | data.bytes()[at + 1]); }

// The first UTF-16 unit of a UTF-8 text (characters outside the first plane give their lead
// surrogate); 0 for an empty text.
uint16_t firstCharacterCode(const std::string& text)
{
    if (text.empty()) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    uint32_t cp = s[0];
    // The lead byte tells how many bytes follow: 0xC3 announces one, 0xE2 two, 0xF0 three.
    size_t more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    // Removes the length bits of the lead byte. For "é" (C3 A9) the lead leaves 3, and the loop
    // makes 3 * 64 + 0x29 = 0xE9. The loop also stops at the end of a text that breaks off early.
    if (more) cp &= 0x3F >> more;
    for (size_t i = 1; i <= more && i < text.size(); ++i) cp = cp << 6 | (s[i] & 0x3F);
    // U+1F600 leaves 0xF600 after the subtraction, shifted down 0x3D, which gives the lead
    // surrogate 0xD83D.
    if (cp > 0xFFFF) return uint16_t(0xD800 + ((cp - 0x10000) >> 10));
    return uint16_t(cp);
}

// The new transition name at `index` of the import's list; the first name when the index lies
// outside it.
std::string newTransitionName(int64_t index)
{
    const std::vector<std::string>& names = KXOldFormatDocument::transitionsNew();
    // Covers an empty list, so the fallback to the first name below has an element to return.
    if (names.empty()) return "No Transition";
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : names[0];
}

// MARK: Actions without settings, or with one

plat::Ref<KXAction> runCommand(const NBACall& call)
{
    // Only a stack made for the legacy player may run the program's commands.
    if (call.parser.intForKey("stackHeader.type.newreserved2") != 19536) return nullptr;
    std::optional<std::string> text = call.text();
    if (!text) return nullptr;
    // An unrecognised command still gives an action, with the command type it was made with.
    auto action = plat::make<KXRunCommandAction>();
    if (*text == "File,New Stack")
        action->setRunCommandActionType(KXRunCommandAction::NewDocument);
    else if (*text == "File,Open Stack")
        action->setRunCommandActionType(KXRunCommandAction::OpenDocument);
    else if (*text == "Apple,Feedback")
        action->setRunCommandActionType(KXRunCommandAction::ProvideFeedback);
    return action;
}

// The next four ignore the parameter bytes and differ only in the class they make.
plat::Ref<KXAction> quit(const NBACall&) { return plat::make<KXQuitAction>(); }
plat::Ref<KXAction> clearChangeFlag(const NBACall&) { return plat::make<KXClearChangeFlagAction>(); }
plat::Ref<KXAction> saveNow(const NBACall&) { return plat::make<KXSaveNowAction>(); }
plat::Ref<KXAction> homeStack(const NBACall&) { return plat::make<KXMakeHomeStackAction>(); }

// Waits one second when the bytes are not ASCII or hold no number.
plat::Ref<KXAction> pause(const NBACall& call)
{
    auto action = plat::make<KXPauseAction>();
    std::optional<std::string> text = call.text();
    std::optional<double> seconds = text ? KXOldFormatNBAScanDouble(*text) : std::nullopt;
    action->setPauseDuration(seconds.value_or(1.0));
    return action;
}

// Bytes that are not ASCII leave the application unnamed, but the action is still made.
plat::Ref<KXAction> quitAnother(const NBACall& call)
{
    auto action = plat::make<KXQuitAnotherApplicationAction>();
    if (std::optional<std::string> text = call.text()) action->setApplicationToQuit(*text);
    return action;
}

plat::Ref<KXAction> obscureCursor(const NBACall&)
{
    auto action = plat::make<KXShowHideCursorAction>();
    // The same value that hideCursor sets for a text starting with "O".
    action->setChangeCursorVisibilityAction(2);
    return action;
}

// Only the first letter counts, in either case, so "show" and "S" both give 0. Any other letter,
// or no text, leaves the action's default.
plat::Ref<KXAction> hideCursor(const NBACall& call)
{
    auto action = plat::make<KXShowHideCursorAction>();
    const std::string text = KXOldFormatNBAUpper(call.text().value_or(""));
    if (!text.empty()) {
        if (text[0] == 'S') action->setChangeCursorVisibilityAction(0);
        if (text[0] == 'H') action->setChangeCursorVisibilityAction(1);
        if (text[0] == 'O') action->setChangeCursorVisibilityAction(2);
    }
    return action;
}

// Splits the text at backslashes and needs at least four fields. The first one is not used:
// "x\1\Hello\OK" shows "Hello" with the button "OK" in style 2.
plat::Ref<KXAction> showMessage(const NBACall& call)
{
    std::optional<std::string> text = call.text();
    if (!text) return nullptr;
    std::vector<std::string> parts = KXOldFormatNBASplit(*text, "\\");
    if (parts.size() < 4) return nullptr;
    auto action = plat::make<KXShowMessageAction>();
    int32_t style = 0;
    // The old style numbers are in a different order from the current ones: 0 becomes 4, 1 becomes
    // 2, 2 becomes 1 and 4 becomes 3. Any other number, 3 included, gives 0.
    switch (KXOldFormatNBAIntValue(parts[1])) {
    case 0:
        style = 4;
        break;
    case 1:
        style = 2;
        break;
    case 2:
        style = 1;
        break;
    case 4:
        style = 3;
        break;
    default:
        style = 0;
        break;
    }
    action->setMessageStyle(style);
    action->setMessageString(parts[2]);
    action->setButtonTitle(parts[3]);
    action->setRunAsModalDialog(true);
    return action;
}

// The options are searched for anywhere in the text, so their order, case and separators do not
// matter. Each setting is written either way: an option not named is switched off.
plat::Ref<KXAction> printCard(const NBACall& call)
{
    auto action = plat::make<KXPrintCardAction>();
    const std::string text = KXOldFormatNBAUpper(call.text().value_or(""));
    action->setShowPageSetupDialog(text.find("SETUP") != std::string::npos);
    action->setShowPrintDialog(text.find("PRINT") != std::string::npos);
    action->setCenterPrintout(text.find("CENTER") != std::string::npos);
    return action;
}

plat::Ref<KXAction> setVolume(const NBACall& call)
{
    auto action = plat::make<KXSetVolumeAction>();
    if (std::optional<std::string> text = call.text())
        action->setVolumeLevel(float(KXOldFormatNBAIntValue(*text)) / 7.0f);
    return action;
}

// Two numbers separated by a space, x first. With fewer than two parts the action keeps its
// default position.
plat::Ref<KXAction> setCursorPosition(const NBACall& call)
{
    auto action = plat::make<KXSetCursorPositionAction>();
    std::vector<std::string> parts = KXOldFormatNBASplit(call.text().value_or(""), " ");
    if (parts.size() >= 2)
        action->setCursorPosition(
            plat::Point(KXOldFormatNBADoubleValue(parts[0]), KXOldFormatNBADoubleValue(parts[1])));
    return action;
}

plat::Ref<KXAction> movieController(const NBACall& call)
{
    auto action = plat::make<KXMovieControllerAction>();
    // The whole word has to match once upper-cased; anything else, an empty text included, stays
    // command 0.
    const std::string text = KXOldFormatNBAUpper(call.text().value_or(""));
    int32_t command = 0;
    if (text == "STOP")
        command = 1;
    else if (text == "STEPFORWARD")
        command = 2;
    else if (text == "STEPBACK")
        command = 3;
    else if (text == "RESET")
        command = 4;
    action->setMovieCommand(command);
    call.keep(plat::Value(action), "~actionForMovieControllerNBA");
    return action;
}

// MARK: Actions that name other objects

plat::Ref<KXAction> textMove(const NBACall& call)
{
    std::optional<std::string> text = call.text();
    if (!text) return nullptr;
    std::vector<std::string> names = KXOldFormatNBASplit(KXOldFormatNBAUpper(*text), "\r");
    // Needs exactly two lines, source first and destination second. The post-correction relies on
    // that order; any other count gives no action.
    if (names.size() != 2) return nullptr;
    auto action = plat::make<KXMoveTextAction>();
    action->setSourceAction(KXMoveTextAction::Copy);
    call.keep(plat::Value(action), "~actionForTextMoveNBA");
    call.keep(stringArray(names), "~textBoxNamesForTextMoveNBA");
    return action;
}

// Without readable text nothing is kept on the button, so the post-correction passes over the
// action and it stays without items.
plat::Ref<KXAction> buttonRunner(const NBACall& call)
{
    auto action = plat::make<KXSequencerAction>();
    std::optional<std::string> text = call.text();
    if (!text) return action;
    call.keep(stringArray(KXOldFormatNBASplit(KXOldFormatNBAUpper(*text), "\r")), "~itemsIdsButtonRunnerNBA");
    call.keep(plat::Value(action), "~actionForButtonRunnerNBA");
    return action;
}

plat::Ref<KXAction> multipleHideShow(const NBACall& call)
{
    auto action = plat::make<KXShowHideObjectAction>();
    std::optional<std::string> text = call.text();
    if (!text) return action;
    // Upper case and single spaces bring each line into the form the post-correction splits and
    // compares: "show  button Next" becomes "SHOW BUTTON NEXT". No effects are kept here, which
    // effectOrNone later reads as no transition.
    const std::string lines = KXOldFormatNBACollapseSpaces(KXOldFormatNBAUpper(*text));
    call.keep(stringArray(KXOldFormatNBASplit(lines, "\r")), "~itemNamesForMultipleHideShowNBA");
    call.keep(plat::Value(action), "~actionForMultipleHideShowNBA");
    return action;
}

plat::Ref<KXAction> speechRecognition(const NBACall& call)
{
    auto action = plat::make<KXSpeechRecognitionAction>();
    std::optional<std::string> text = call.text();
    if (!text) return action;
    // The names keep their case here; the post-correction upper-cases them when it builds the
    // lookup key.
    call.keep(stringArray(KXOldFormatNBASplit(*text, "\r")), "~buttonNamesForSpeechRecognitionNBA");
    call.keep(plat::Value(action), "~actionForSpeechRecognitionNBA");
    return action;
}

plat::Ref<KXAction> autoType(const NBACall& call)
{
    auto action = plat::make<KXGhostWriterAction>();
    // Kept on the button itself: the commands need the text boxes of the button's card.
    if (auto* container = dynamic_cast<KXImportUserInfoContainer*>(call.button)) {
        // Stored without an event kind, unlike the values passed to keep(), and therefore read
        // back with plain userInfo.
        container->setUserInfoForKey(plat::Value(action), "~actionForAutoTypeNBA");
        container->setUserInfoForKey(plat::Value(call.text().value_or("")), "~textForTypeForAutoTypeNBA");
    }
    return action;
}

plat::Ref<KXAction> creditsScroll(const NBACall& call)
{
    KXOldFormatCreditsScrollNBA credits(call.data);
    plat::Ref<KXAutoScrollAction> action = credits.autoScrollAction();
    // The action is kept even when no text box is named; the post-correction looks for the name
    // first and then leaves the action as it is.
    call.keep(plat::Value(action), "~actionForTextBoxScrollCreditNBA");
    if (std::optional<std::string> name = credits.targetTextBoxName())
        call.keep(plat::Value(KXOldFormatNBAUpper(*name)), "~textBoxNameForScrollCreditNBA");
    return action;
}

// Reads one fixed record of 28 bytes and rewrites it as a line of the kind multipleHideShow keeps,
// so the post-correction needs a single path for both.
plat::Ref<KXAction> hideShow2(const NBACall& call)
{
    auto action = plat::make<KXShowHideObjectAction>();
    const plat::Data& data = call.data;
    // A record of any other size gives an action without targets, and the fixed offsets below are
    // not read.
    if (data.size() != 28) return action;
    const uint16_t kind = word(data, 0), operation = word(data, 2);
    // An unknown kind becomes "*", which later matches objects of any type. In the same way, an
    // operation other than 1 or 2 counts as hiding.
    const char* kindWord = kind == 0 ? "button" : kind == 1 ? "field" : kind == 2 ? "graphic" : "*";
    const char* operationWord = operation == 1 ? "show" : operation == 2 ? "toggle" : "hide";
    // The name lies in bytes 5 to 19. Limiting the length to 15 keeps it out of the effect fields
    // that start at 20.
    const size_t nameLength = std::min<size_t>(data.bytes()[4], 15);
    std::string name = KXOldFormatMacRomanString(data.bytes() + 5, nameLength);
    name = KXOldFormatDocument::stringByTrimmingWhitespacesSuffixFromString(name);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    // Kind 2 with operation 1 and the name "Logo" becomes "SHOW GRAPHIC LOGO".
    const std::string entry = KXOldFormatNBAUpper(std::string(operationWord) + " " + kindWord + " " + name);
    call.keep(stringArray({ entry }), "~itemNamesForMultipleHideShowNBA");
    call.keep(plat::Value(action), "~actionForMultipleHideShowNBA");
    // Each old unit comes to a quarter of a second: 6 gives 1.5 seconds, and 0 is raised to the
    // minimum of 0.05. An unknown transition index falls back to the first name of the list.
    auto effect = [&](size_t indexAt, size_t durationAt) {
        const double duration = std::max(word(data, durationAt) * 4 * 0.0625, 0.05);
        return plat::Value::dict({ { KXShowHideTransitionNameKey, plat::Value(newTransitionName(word(data, indexAt))) },
            { KXShowHideTransitionDurationKey, plat::Value(duration) } });
    };
    // The two effects interleave in the record: showing uses the index at 22 and the duration at
    // 26, hiding those at 20 and 24.
    call.keep(effect(22, 26), "~showEffectSettingsForMultipleHideShowNBA");
    call.keep(effect(20, 24), "~hideEffectSettingsForMultipleHideShowNBA");
    return action;
}

plat::Ref<KXAction> blabberMouth(const NBACall& call)
{
    const plat::Data& data = call.data;
    // The name is a length byte with up to 255 bytes after it, so it ends within the first 256;
    // this size check therefore covers both the name and the words behind it.
    if (data.size() < 268) return nullptr;
    const std::string name = KXOldFormatMacRomanString(data.bytes() + 1, data.bytes()[0]);
    if (name.empty()) return nullptr;
    auto action = plat::make<KXTextToSpeechAction>();
    // The name is spoken itself unless the post-correction finds a text box so called on the card,
    // in which case the box's text takes its place.
    action->setTextToSpeak(name);
    const uint16_t pitch = word(data, 256), rate = word(data, 258);
    // Centres the old numbers on zero: pitches 15 to 18 become -1 to 2, and so do rates 9 to 12.
    // Everything outside those ranges becomes -2.
    action->setRelativeSpeechPitch(pitch >= 15 && pitch <= 18 ? int32_t(pitch) - 16 : -2);
    action->setRelativeSpeechRate(rate >= 9 && rate <= 12 ? int32_t(rate) - 10 : -2);
    // The older voices (creator and identifier at 260 and 264) name none this system has: the
    // action speaks with the default voice.
    call.keep(plat::Value(action), "~actionForTextBox");
    call.keep(plat::Value(name), "~textBoxNameForSpeechAction");
    return action;
}

// MARK: Web pages and keys

plat::Ref<KXAction> expPage(const NBACall& call)
{
    auto action = plat::make<KXGoToURLAction>();
    std::string text = call.text().value_or("");
    // Drops one closing zero byte, which would otherwise become part of the address.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    // The prefix is matched in lower case at the very start, and its seven characters are cut off
    // the address.
    const bool mail = text.rfind("mailto:", 0) == 0;
    action->setURLType(mail ? KXGoToURLAction::MailURLType : KXGoToURLAction::WebPageURLType);
    if (mail) {
        action->sendMailActionAttributes()->setQuorEmailAddress(text.substr(7));
        return action;
    }
    if (text.empty()) return action;
    // A text without a scheme ("letters:" before any "/") is a host name.
    const size_t colon = text.find(':');
    // A colon at position 0 has no scheme in front of it, so it does not count.
    bool hasScheme = colon != std::string::npos && colon > 0;
    // Stops at the first character a scheme cannot contain. In "pages/a:b" the slash ends the
    // check, so the text is treated as having no scheme.
    for (size_t i = 0; hasScheme && i < colon; ++i) {
        const char c = text[i];
        hasScheme = std::isalpha(static_cast<unsigned char>(c))
            || (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    }
    if (!hasScheme) text = "http://" + text;
    action->openWebPageActionAttributes()->setURL(KXURL::URLWithString(text).get());
    return action;
}

// Reads lines of the form key, backslash, button title, and turns each into one mapping. Empty
// lines and lines without exactly two parts are passed over.
plat::Ref<KXAction> keyMapper(const NBACall& call)
{
    auto action = plat::make<KXKeyMapperAction>();
    const plat::Dictionary& keys = call.document.keyMappings();
    std::vector<std::string> titles;
    plat::Array mappings;
    for (const std::string& line : KXOldFormatNBASplit(call.text().value_or(""), "\r")) {
        if (line.empty()) continue;
        std::vector<std::string> parts = KXOldFormatNBASplit(line, "\\");
        if (parts.size() != 2) continue;
        const std::string& title = parts[1];
        // A title is mapped once: the first line for it counts and later ones are dropped.
        if (std::find(titles.begin(), titles.end(), title) != titles.end()) continue;
        titles.push_back(title);
        // The document's table translates key names, looked up in upper case; a key the table does
        // not know stands for itself.
        const plat::Value& mapped = keys[KXOldFormatNBAUpper(parts[0])];
        std::string character = mapped.isString() ? mapped.asString() : parts[0];
        bool command = false;
        // An asterisk before a single character means the command key: "*Q" becomes "Q" with the
        // command flag set. A lone "*" is one character long and stays an ordinary key.
        if (character.size() == 2 && character[0] == '*') {
            character.erase(0, 1);
            command = true;
        }
        // Computed first, because the text is moved into the dictionary on the next line.
        const uint16_t code = firstCharacterCode(character);
        mappings.push_back(plat::Value::dict({ { KXKeyMapperActionCharacterKey, plat::Value(std::move(character)) },
            { KXKeyMapperActionCharacterCodeKey, plat::Value(int64_t(code)) },
            { KXKeyMapperActionObjectTitleKey, plat::Value(title) },
            { KXKeyMapperActionUseCommandKeyKey, plat::Value(command) } }));
    }
    action->setKeyMappings(std::move(mappings));
    return action;
}

// MARK: Special access

plat::Ref<KXAction> buttonScanner(const NBACall& call)
{
    auto action = plat::make<KXButtonScannerAction>();
    // An empty text leaves the action as made, without touching its audio cue.
    const std::string text = call.text().value_or("");
    if (text.empty()) return action;
    // Fixed columns; one the text does not reach is absent.
    auto column = [&](size_t from, size_t to) -> std::optional<std::string> {
        // This test also protects substr, which throws when its start lies beyond the text.
        if (from >= text.size()) return std::nullopt;
        return KXOldFormatNBATrim(text.substr(from, to - from), " \t\r\n");
    };
    // Delays are stored in sixtieths of a second, so a column holding 120 gives 2 seconds. A blank
    // column keeps the action's own default; the same goes for the reset delay and the cycle count
    // below.
    if (auto scan = column(0, 5); scan && !scan->empty())
        action->setScanDelay(float(KXOldFormatNBAIntValue(*scan)) / 60.0f);
    if (auto reset = column(5, 9); reset && !reset->empty())
        action->setResetDelay(float(KXOldFormatNBAIntValue(*reset)) / 60.0f);
    // A negative count becomes 0 before the conversion to unsigned, where it would turn into a
    // huge number.
    if (auto cycles = column(9, 13); cycles && !cycles->empty())
        action->setScanCyclesCount(uint32_t(std::max(KXOldFormatNBAIntValue(*cycles), 0)));
    // 2 announces the button's name and 1 plays a sound of the stack; any other value switches the
    // cue off.
    const int32_t cue = KXOldFormatNBAIntValue(column(13, 16).value_or(""));
    if (cue == 2) {
        action->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    } else if (cue == 1) {
        action->setAudioCueType(KXSpecialAccessAudioCueCustom);
        // The rest of the text from column 16 on is the sound's name. It is kept for the
        // post-correction, which can look up the media.
        const std::string sound = column(16, text.size()).value_or("");
        if (!sound.empty()) {
            call.keep(plat::Value(action), "~actionForButtonScannerNBAKey");
            call.keep(plat::Value(sound), "~soundNameForButtonScannerNBAKey");
        }
    } else {
        action->setAudioCueType(KXSpecialAccessAudioCueNone);
    }
    return action;
}

// The stepper and the lister: "<cue>;<buttons>", the lister's text led by a delay in ticks and
// "On" (repeat).
plat::Ref<KXAction> buttonList(const NBACall& call, plat::Ref<KXSpecialAccessAction> action, const char* actionKey,
    const char* soundKey, const char* namesKey, KXButtonListerAction* lister)
{
    // For the lister, "120 On None;Next,Back" gives a delay of 2 seconds, repeating, no cue and
    // the buttons Next and Back. Each leading part is cut off as it is read, so the order of the
    // two blocks below matters.
    std::string text = call.text().value_or("");
    if (lister) {
        if (size_t space = text.find(' '); space != std::string::npos) {
            lister->setPerformDelay(float(KXOldFormatNBADoubleValue(text.substr(0, space)) / 60.0));
            text.erase(0, space + 1);
        }
        if (size_t space = text.find(' '); space != std::string::npos) {
            lister->setShouldRepeat(text.substr(0, space) == "On");
            text.erase(0, space + 1);
        }
    }
    // The search starts at the second character, so a semicolon in first place is not taken as the
    // end of an empty cue. Without a semicolon no names are kept and the action is returned as it
    // stands.
    const size_t semicolon = text.size() > 1 ? text.find(';', 1) : std::string::npos;
    if (semicolon == std::string::npos) return action;
    const std::string cue = text.substr(0, semicolon);
    if (cue == "buttonName") {
        action->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    } else if (cue == "None") {
        action->setAudioCueType(KXSpecialAccessAudioCueNone);
    } else {
        // Any other cue text is a sound's name. The post-correction looks for its media and
        // switches the cue off if there is none.
        action->setAudioCueType(KXSpecialAccessAudioCueCustom);
        call.keep(plat::Value(action), actionKey);
        call.keep(plat::Value(cue), soundKey);
    }
    std::vector<std::string> names;
    const std::string list = text.substr(semicolon + 1);
    size_t start = 0;
    // Splits at returns and commas. When no separator is left, end becomes the list's size and
    // start moves past it, which ends the loop. Empty pieces are dropped, so "A,,B" gives two
    // names.
    while (start <= list.size()) {
        const size_t end = std::min(list.find_first_of("\r,", start), list.size());
        std::string piece = KXOldFormatNBATrim(list.substr(start, end - start), "\r\n, ");
        if (!piece.empty()) names.push_back(std::move(piece));
        start = end + 1;
    }
    call.keep(plat::Value(action), actionKey);
    call.keep(stringArray(names), namesKey);
    return action;
}

// Without a lister no delay or repeat flag is looked for: the text starts directly with the cue.
plat::Ref<KXAction> buttonStepper(const NBACall& call)
{
    return buttonList(call, plat::make<KXButtonStepperAction>(), "~actionForButtonStepperNBAKey",
        "~soundNameForButtonStepperNBAKey", "~ButtonNamesForButtonStepperNBAKey", nullptr);
}

plat::Ref<KXAction> buttonLister(const NBACall& call)
{
    auto action = plat::make<KXButtonListerAction>();
    // Both arguments refer to the same object; the local reference keeps it alive while buttonList
    // uses the raw pointer.
    return buttonList(call, action, "~actionForButtonListerNBAKey", "~soundNameForButtonListerNBAKey",
        "~ButtonNamesForButtonListerNBAKey", action.get());
}

// MARK: Shows, recording, scripts

plat::Ref<KXAction> runApplescript(const NBACall&)
{
    // A compiled AppleScript cannot be loaded here, so its source never comes over: the action
    // stays as made.
    return plat::make<KXRunAppleScriptAction>();
}

// The parameters come in two forms that give different actions: binary records become a sequencer
// over buttons, and text becomes a slide show with a transition.
plat::Ref<KXAction> slideShow(const NBACall& call)
{
    const plat::Data& data = call.data;
    const size_t size = data.size();
    // A zero byte before the last position marks the binary form. A zero in last place alone is
    // still text, and no bytes at all count as a binary form without records.
    const bool binary = size == 0 || (size > 1 && std::memchr(data.bytes(), 0, size - 1));
    if (binary) {
        auto action = plat::make<KXSequencerAction>();
        // Each record takes 44 bytes: the id at 32, whole seconds at 40 and thousandths at 42, so
        // 2 and 500 give 2.5 seconds. The ids become buttons in the post-correction.
        plat::Dictionary items;
        // Records that reach past the bytes are not read.
        for (size_t at = 0; at + 1 < size && at + 44 <= size; at += 44)
            items.set(std::to_string(word(data, at + 32)),
                plat::Value(double(word(data, at + 40)) + double(word(data, at + 42)) / 1000.0));
        call.keep(plat::Value(action), "~actionForSequencerNBA");
        call.keep(plat::Value(std::move(items)), "~itemIdsForSequencerNBA");
        return action;
    }
    auto action = plat::make<KXSlideShowAction>();
    std::string text = call.text().value_or("");
    // Removes a closing blank and zero byte, which would otherwise form a last word of their own
    // and shift the count from the end. The explicit length is needed because the literal contains
    // a zero.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, std::string(" \0", 2)) == 0) text.resize(text.size() - 2);
    std::vector<std::string> words = KXOldFormatNBASplit(text, " ");
    if (words.size() <= 4) return action;
    const std::string& last = words.back();
    // The transition's name may contain blanks, so the settings are counted from the end. "Wipe
    // Left Medium 3 true false true" has five words after the name "Wipe Left": speed, duration
    // and three flags. If the last word is not a flag, a sixth word follows them.
    const size_t tail = last.find("true") != std::string::npos || last.find("false") != std::string::npos ? 5 : 6;
    // A text too short for its tail keeps the action as made.
    if (words.size() < tail) return action;
    const std::vector<std::string> nameWords(words.begin(), words.end() - ptrdiff_t(tail));
    const std::string name = KXOldFormatNBAJoin(nameWords, " ");
    const size_t t = words.size() - tail;
    const std::string& speedWord = words[t];
    // Any speed word other than these two counts as fast.
    const double speed = speedWord == "Medium" ? 1.25 : speedWord == "Slow" ? 2.0 : 0.5;
    plat::Ref<KXTransition> transition = KXTransition::transitionWithName(name);
    // A name that is not a current transition is looked up among the old ones, and its position
    // there selects the new name. An unknown name uses position 0.
    if (!transition) {
        const std::vector<std::string>& old = KXOldFormatDocument::transitionsOldLowCase();
        const auto found = std::find(old.begin(), old.end(), KXOldFormatNBALower(name));
        transition = KXTransition::transitionWithName(newTransitionName(found == old.end() ? 0 : found - old.begin()));
    }
    if (transition) {
        transition->setDuration(speed);
        action->setSlideTransition(transition.get());
    }
    action->setSlideDuration(KXOldFormatNBADoubleValue(words[t + 1]));
    action->setReturnsToOriginalCard(words[t + 2] == "true");
    action->setUseClickOnExitCard(words[t + 3] == "true");
    // Searched for rather than compared, so characters attached to the last word do not hide the
    // flag.
    action->setLoopSlideShow(words[t + 4].find("true") != std::string::npos);
    return action;
}

// Reads a length-prefixed option text. "+L +X +T5 Disk:Pics" loops, leaves the last picture up,
// waits 5 seconds and shows the folder "Disk:Pics". Without "+T", or without a path after its
// number, no action is made.
plat::Ref<KXAction> pictureShow(const NBACall& call)
{
    const plat::Data& data = call.data;
    if (data.empty()) return nullptr;
    const size_t length = data.bytes()[0];
    // The claimed length must lie within the bytes that follow, or the text is rejected as a
    // whole.
    if (data.size() - 1 < length) return nullptr;
    const std::string text = " " + KXOldFormatASCIIString(data.bytes() + 1, length);
    const size_t mark = text.find("+T");
    if (mark == std::string::npos) return nullptr;
    // Only options standing before "+T" are recognised; what follows is the delay and the path.
    const std::string options = text.substr(0, mark);
    std::string rest = text.substr(mark + 2);
    // A second "+T" ends the path.
    if (const size_t next = rest.find("+T"); next != std::string::npos) rest.resize(next);
    const size_t space = rest.find(' ');
    if (space == std::string::npos || space + 1 >= rest.size()) return nullptr;
    auto action = plat::make<KXPictureShowAction>();
    const std::vector<std::string> words = KXOldFormatNBAWords(options);
    auto has = [&](const char* option) { return std::find(words.begin(), words.end(), option) != words.end(); };
    action->setLoopPictureShow(has("+L"));
    action->setLeavesLastPictureOnExit(has("+X"));
    action->setShowsFilenameOnPicture(has("+P"));
    action->setTimeDelay(KXOldFormatNBADoubleValue(rest.substr(0, space)));
    action->setURL(KXURL::fileURLWithPath(KXOldFormatDocument::pathForApplePath(rest.substr(space + 1))).get());
    return action;
}

// The text is time, sensitivity, then the record's name, which may contain blanks: "10 high good
// NONE My Voice" gives 10, level 2 and "My Voice". Fewer than three words leave the action as
// made.
plat::Ref<KXAction> autoRecord(const NBACall& call)
{
    auto action = plat::make<KXAutoRecordAction>();
    std::vector<std::string> words = KXOldFormatNBASplit(call.text().value_or(""), " ");
    if (words.size() < 3) return action;
    action->setRecordTime(KXOldFormatNBADoubleValue(words[0]));
    action->setSensitivityLevel(words[1] == "medium" ? 1 : words[1] == "high" ? 2 : 0);
    std::string name = KXOldFormatNBAJoin(std::vector<std::string>(words.begin() + 2, words.end()), " ");
    // The ten characters removed are exactly this prefix, closing blank included.
    if (name.rfind("good NONE ", 0) == 0) name.erase(0, 10);
    action->setRecordName(name);
    return action;
}

plat::Ref<KXAction> starField(const NBACall& call)
{
    auto action = plat::make<KXStarFieldAction>();
    const std::string text = call.text().value_or("");
    double duration = KXOldFormatNBADoubleValue(text);
    int32_t mode = KXStarFieldAction::LimitedDuration;
    // Zero means that no usable number stood at the start. The text is then read again without its
    // first character: "x5" gives a limited duration of 5.
    if (duration == 0) {
        if (text.size() >= 2) {
            const std::string shorter = text.substr(1);
            duration = KXOldFormatNBADoubleValue(shorter);
            // A blank in second place without a number after it counts as one unit of limited
            // time; any other text without a number runs without limit.
            if (duration == 0 && !shorter.empty() && shorter[0] == ' ')
                duration = 1;
            else if (duration == 0)
                mode = KXStarFieldAction::UnlimitedDuration;
        } else {
            mode = KXStarFieldAction::UnlimitedDuration;
        }
    }
    action->setStarFieldDurationMode(mode);
    action->setStarFieldDuration(duration);
    return action;
}

const std::unordered_map<std::string, Handler>& handlerTable()
{
    // Built on first use and shared by all documents, which works because the functions keep no
    // state of their own. The names are matched exactly, capitals included; a new plug-in action
    // needs an entry here to be found.
    static const std::unordered_map<std::string, Handler> table {
        { "RunCommand", runCommand },
        { "Quit", quit },
        { "ClearChangeFlag", clearChangeFlag },
        { "SaveNow", saveNow },
        { "Pause", pause },
        { "CreditsScroll", creditsScroll },
        { "HomeStack", homeStack },
        { "QuitAnother", quitAnother },
        { "ObscureCursor", obscureCursor },
        { "HideCursor", hideCursor },
        { "ShowMessage", showMessage },
        { "PrintCard", printCard },
        { "TextMove", textMove },
        { "SetVolume", setVolume },
        { "ButtonRunner", buttonRunner },
        { "MovieController", movieController },
        { "AutoType", autoType },
        { "MultipleHideShow", multipleHideShow },
        { "SpeechRecognition", speechRecognition },
        { "KeyMapper", keyMapper },
        { "ExpPage", expPage },
        { "ButtonScanner", buttonScanner },
        { "ButtonStepper", buttonStepper },
        { "RunApplescript", runApplescript },
        { "HideShow2", hideShow2 },
        { "BlabberMouth", blabberMouth },
        { "SetCursorPosition", setCursorPosition },
        { "SlideShow", slideShow },
        { "PictureShow", pictureShow },
        { "AutoRecord", autoRecord },
        { "StarField", starField },
        { "ButtonLister", buttonLister },
    };
    return table;
}

} // namespace

bool KXOldFormatDocument::hasNBAHandler(const std::string& name) { return handlerTable().contains(name); }

// Null has two meanings here: no function bears that name, or the function rejected the
// parameters. hasNBAHandler tells the two apart.
plat::Ref<KXAction> KXOldFormatDocument::processNBAWithData(
    const std::string& name, const plat::Data& data, plat::Object* button, KXOldFormatParser& parser)
{
    const auto found = handlerTable().find(name);
    if (found == handlerTable().end()) return nullptr;
    return found->second(NBACall { *this, data, button, parser });
}

// Empty because these functions are reached by plug-in name through processNBAWithData.
KXOldFormatDocument::HandlerList KXOldFormatDocument::pluginActionHandlers() { return {}; }

// MARK: Completing the actions once every object exists

namespace {

KXImportUserInfoContainer* infoOf(plat::Object* object) { return dynamic_cast<KXImportUserInfoContainer*>(object); }

// A null object, or one that carries no user info, gives an empty value, so calls can be chained
// without checks in between.
plat::Value userInfo(plat::Object* object, const std::string& key)
{
    KXImportUserInfoContainer* info = infoOf(object);
    return info ? info->userInfoForKey(key) : plat::Value();
}

KXUID* uidOf(plat::Object* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

// A value that is not a list gives no strings, and entries of other kinds are dropped, so callers
// need only test for emptiness or size.
std::vector<std::string> stringsOf(const plat::Value& list)
{
    std::vector<std::string> strings;
    if (list.isArray())
        for (const plat::Value& v : list.asArray())
            if (v.isString()) strings.push_back(v.asString());
    return strings;
}

// Actions made from text lines keep no effect settings; they show and hide at once.
plat::Dictionary effectOrNone(const plat::Value& settings)
{
    if (settings.isDictionary()) return settings.asDictionary();
    return plat::Dictionary { { KXShowHideTransitionNameKey, plat::Value("No Transition") },
        { KXShowHideTransitionDurationKey, plat::Value(0.0) } };
}

} // namespace

// Goes through every card, each object that may hold an action on it, and each event kind, and
// completes the actions whose names can now be resolved. Actions are changed in place, and a name
// that finds nothing usually leaves its action as the first stage made it.
void KXOldFormatDocument::postCorrectPluginActions()
{
    KXOldFormatParser* parser = this->parser();
    KXStack* stack = this->stack();
    if (!parser || !stack) return;
    parser->setValuesBufferObject(plat::Value(), "~ActionableObject");
    auto* stackLinks = plat::query<KXHypertextLinkContainerAttributes>(stack);
    std::vector<plat::Ref<KXHypertextLink>> links;
    // The stack's own links are offered to each card in turn until a show or hide entry of theirs
    // has been handled, which removes them from this list.
    if (stackLinks) links = stackLinks->allLinks();
    auto linkOf = [](plat::Object* object) {
        auto* container = plat::query<KXHypertextLinkContainerAttributes>(object);
        return container ? container->allLinks() : std::vector<plat::Ref<KXHypertextLink>>();
    };
    const KXNode::NodeArray cards = stack->quorChildren();
    // A copy, because the loops below write "~ActionType" into the live buffer and the
    // running-buttons step walks through all entries.
    const plat::Dictionary snapshot = parser->valuesBuffer();
    for (const plat::Ref<KXNode>& cardNode : cards) {
        plat::Object* card = cardNode.get();
        // The objects: the card's children, the stack, the card, the stack's links not yet used,
        // and the links of the card's children.
        std::vector<plat::Ref<plat::Object>> objects;
        // The list holds references, so its objects stay alive even when a link is removed from
        // the stack's list during the turn.
        for (const plat::Ref<KXNode>& child : cardNode->quorChildren()) objects.emplace_back(child.get());
        objects.emplace_back(stack);
        objects.emplace_back(card);
        for (const plat::Ref<KXHypertextLink>& link : links) objects.emplace_back(link.get());
        for (const plat::Ref<KXNode>& child : cardNode->quorChildren())
            for (const plat::Ref<KXHypertextLink>& link : linkOf(child.get())) objects.emplace_back(link.get());

        for (const plat::Ref<plat::Object>& objectRef : objects) {
            plat::Object* object = objectRef.get();
            for (const char* kind : { "clicking", "arriving", "leaving" }) {
                // Must be set before the first kept() call of the turn: values are filed by event
                // kind, and this entry says which kind is being read.
                parser->setValuesBufferObject(plat::Value(kind), "~ActionType");
                auto kept = [&](plat::Object* owner, const char* key) {
                    return userInfoWithActionTypeForObject(owner, key, *parser);
                };
                // Searches the current card alone; a box of the same name on another card is not
                // found.
                auto boxNamed
                    = [&](const std::string& name) { return userInfo(card, "~textBoxByName_" + name).asObject(); };
                // Speech of a text box.
                if (const plat::Value name = kept(object, "~textBoxNameForSpeechAction"); name.isString())
                    if (plat::Object* box = boxNamed(recreationItemNameFromString(name.asString())))
                        if (auto* speech = kept(object, "~actionForTextBox").asObject<KXTextToSpeechAction>()) {
                            speech->setUsesTextObject(true);
                            speech->setTextObjectUID(uidOf(box));
                            speech->setTextToSpeak("");
                        }
                // Credits scroll.
                if (const plat::Value name = kept(object, "~textBoxNameForScrollCreditNBA"); name.isString())
                    if (plat::Object* box = boxNamed(KXOldFormatNBAUpper(name.asString())))
                        if (auto* scroll
                            = kept(object, "~actionForTextBoxScrollCreditNBA").asObject<KXAutoScrollAction>())
                            if (KXUID* uid = uidOf(box)) scroll->setTextViewUIDs({ plat::Ref<KXUID>(uid) });
                // Moving text.
                if (const std::vector<std::string> names = stringsOf(kept(object, "~textBoxNamesForTextMoveNBA"));
                    names.size() > 1) {
                    // Moving text searches the whole buffer instead of the card, so the boxes need
                    // not be on the card being completed.
                    auto boxInBuffer = [&](const std::string& name) {
                        return parser->valuesBufferObjectForKey("~textBoxByName_" + recreationItemNameFromString(name))
                            .asObject();
                    };
                    plat::Object* source = boxInBuffer(names[0]);
                    auto* move = kept(object, "~actionForTextMoveNBA").asObject<KXMoveTextAction>();
                    // Without the source the action stays unchanged; without the destination it
                    // gets its source and a null destination.
                    if (source && move) {
                        move->setSourceObjectUID(uidOf(source));
                        plat::Object* destination = boxInBuffer(names[1]);
                        move->setDestinationObjectUID(destination ? uidOf(destination) : nullptr);
                    }
                }
                // Showing and hiding several objects, for the object's links and then the object.
                std::vector<plat::Object*> holders;
                for (const plat::Ref<KXHypertextLink>& link : linkOf(object)) holders.push_back(link.get());
                // An object's links can hold such an action as well as the object itself, so both
                // are asked.
                holders.push_back(object);
                for (plat::Object* holder : holders) {
                    const std::vector<std::string> entries
                        = stringsOf(kept(holder, "~itemNamesForMultipleHideShowNBA"));
                    auto* action = kept(holder, "~actionForMultipleHideShowNBA").asObject<KXShowHideObjectAction>();
                    if (entries.empty() || !action) continue;
                    const plat::Dictionary show
                        = effectOrNone(kept(holder, "~showEffectSettingsForMultipleHideShowNBA"));
                    const plat::Dictionary hide
                        = effectOrNone(kept(holder, "~hideEffectSettingsForMultipleHideShowNBA"));
                    for (const std::string& entry : entries) {
                        const std::vector<std::string> words
                            = KXOldFormatNBAWords(stringByTrimmingWhitespacesSuffixFromString(entry));
                        // An entry needs an operation, a type and at least one word of name.
                        if (words.size() <= 2) continue;
                        // "SHOW BUTTON NEXT PAGE" gives operation 1, type BUTTON and the name
                        // "NEXT PAGE"; the words after the type are joined again because names may
                        // contain blanks.
                        const int verb = words[0] == "SHOW" ? 1 : words[0] == "HIDE" ? 2 : words[0] == "TOGGLE" ? 3 : 0;
                        const std::string& type = words[1];
                        const std::string name
                            = KXOldFormatNBAJoin(std::vector<std::string>(words.begin() + 2, words.end()), " ");
                        auto add = [&](plat::Object* target) {
                            if (KXUID* uid = uidOf(target))
                                action->addObjectUIDActionShowEffectSettingsHideEffectSettings(uid, verb, &show, &hide);
                        };
                        // The card's short key is tried first and gives a single object, the first
                        // one that took the name.
                        if (plat::Object* found
                            = userInfo(card, "~itemShortName_" + name + "_type_" + type).asObject()) {
                            add(found);
                        } else {
                            // Without a direct hit the old name and type of each object are
                            // compared, and "*" in either place matches everything there: "HIDE
                            // GRAPHIC *" adds all graphics in the list.
                            for (const plat::Ref<plat::Object>& candidate : objects) {
                                const plat::Value oldName = userInfo(candidate.get(), "~itemNameOld");
                                const plat::Value oldType = userInfo(candidate.get(), "~itemTypeOld");
                                if ((name == "*" || (oldName.isString() && oldName.asString() == name))
                                    && (type == "*" || (oldType.isString() && oldType.asString() == type)))
                                    add(candidate.get());
                            }
                        }
                        // A stack link whose entry has been handled is not offered to the cards
                        // that follow; links that belong to objects are not in this list and are
                        // unaffected.
                        links.erase(std::remove_if(links.begin(), links.end(),
                                        [&](const plat::Ref<KXHypertextLink>& l) { return l.get() == holder; }),
                            links.end());
                    }
                }
                // The sequencer of the slide show's binary form.
                if (const plat::Value ids = kept(object, "~itemIdsForSequencerNBA"); ids.isDictionary())
                    if (auto* sequencer = kept(object, "~actionForSequencerNBA").asObject<KXSequencerAction>()) {
                        KXSequencerAction::Items items;
                        for (const auto& [id, delay] : ids.asDictionary()) {
                            // The id is taken as an action's first and as an item's second.
                            // enterClickingObject filed both keys, and an id that finds neither is
                            // left out of the sequence.
                            plat::Object* found
                                = parser->valuesBufferObjectForKey("~clickingActionObjectOnlyByID_" + id).asObject();
                            if (!found)
                                found = parser->valuesBufferObjectForKey("~clickingActionObjectOnlyWinByID_" + id)
                                            .asObject();
                            if (KXUID* uid = found ? uidOf(found) : nullptr)
                                items.push_back(KXSequenceItem::initWithUIDWithDelay(uid, float(delay.asDouble())));
                        }
                        sequencer->setSequenceItems(std::move(items));
                    }
                // Running buttons.
                if (const std::vector<std::string> names = stringsOf(kept(object, "~itemsIdsButtonRunnerNBA"));
                    !names.empty())
                    if (auto* runner = kept(object, "~actionForButtonRunnerNBA").asObject<KXSequencerAction>()) {
                        KXSequencerAction::Items items;
                        for (const auto& [key, value] : snapshot)
                            for (const std::string& name : names) {
                                // nameImportedObject adds a unique index after the type, so the
                                // key is searched for this part rather than compared. Several
                                // buttons of one name are all run, without delay.
                                const std::string wanted
                                    = "~itemName_" + recreationItemNameFromString(name) + "_type_BUTTON";
                                if (key.find(wanted) == std::string::npos) continue;
                                if (KXUID* uid = uidOf(value.asObject()))
                                    items.push_back(KXSequenceItem::initWithUIDWithDelay(uid, 0));
                            }
                        runner->setSequenceItems(std::move(items));
                    }
                // A movie file of sound only plays unless a sound item gave the object its sound.
                if (kept(object, "~soundForButton").isNull())
                    if (auto* sound = kept(object, "~SoundMovieAction").asObject<KXAction>())
                        addQuorActionOneItem(sound, object, *parser);
                // Speech recognition: the buttons of the names, on every card for a link.
                if (const std::vector<std::string> names
                    = stringsOf(kept(object, "~buttonNamesForSpeechRecognitionNBA"));
                    !names.empty())
                    if (auto* recognition
                        = kept(object, "~actionForSpeechRecognitionNBA").asObject<KXSpeechRecognitionAction>()) {
                        std::vector<plat::Ref<KXUID>> uids;
                        // A link is not tied to one card, so the names are searched on every card;
                        // for other objects only the current card counts.
                        const bool everyCard = plat::objectCast<KXHypertextLink>(object) != nullptr;
                        for (const std::string& name : names) {
                            // The short keys contain names in capitals, while the names were kept
                            // in their own case.
                            const std::string key = "~itemShortName_" + KXOldFormatNBAUpper(name) + "_type_BUTTON";
                            for (const plat::Ref<KXNode>& other : cards) {
                                if (!everyCard && other.get() != cardNode.get()) continue;
                                if (KXUID* uid = uidOf(userInfo(other.get(), key).asObject())) uids.emplace_back(uid);
                            }
                        }
                        recognition->setObjectUIDs(std::move(uids));
                    }
                // Buttons scanned, stepped through or listed, with their sounds.
                struct Access {
                    const char* action;
                    const char* names;
                    const char* sound;
                };
                for (const Access& access :
                    { Access { "~actionForButtonScannerNBAKey", nullptr, "~soundNameForButtonScannerNBAKey" },
                        Access { "~actionForButtonStepperNBAKey", "~ButtonNamesForButtonStepperNBAKey",
                            "~soundNameForButtonStepperNBAKey" },
                        Access { "~actionForButtonListerNBAKey", "~ButtonNamesForButtonListerNBAKey",
                            "~soundNameForButtonListerNBAKey" } }) {
                    auto* action = kept(object, access.action).asObject<KXSpecialAccessAction>();
                    // Most objects hold none of the three actions and are passed over here.
                    if (!action) continue;
                    // The scanner has no list of names, so only the stepper and the lister get
                    // buttons.
                    if (access.names)
                        if (auto* list = dynamic_cast<KXButtonListAction*>(action)) {
                            std::vector<plat::Ref<KXUID>> uids;
                            for (const plat::Value& uid :
                                buttonUIDsFromButtonNames(stringsOf(kept(object, access.names))))
                                if (auto* found = uid.asObject<KXUID>()) uids.emplace_back(found);
                            list->setButtonUIDs(std::move(uids));
                        }
                    const plat::Value sound = kept(object, access.sound);
                    // Without a sound name the cue chosen in the first stage stays as it is.
                    if (!sound.isString()) continue;
                    plat::Value media = userInfo(stack, "~soundByName_" + sound.asString());
                    // If the full name finds no media, the name without its last path component is
                    // tried, so "Bell/2" falls back to "Bell".
                    if (!media.asObject<KXNewMedia>())
                        media = userInfo(stack, "~soundByName_" + plat::filepath::parent(sound.asString()));
                    // A custom cue needs a media to play; when neither name finds one, the cue is
                    // switched off.
                    if (auto* item = media.asObject<KXNewMedia>())
                        action->setAudioMediaUID(item->mediaUID());
                    else
                        action->setAudioCueType(KXSpecialAccessAudioCueNone);
                }
            }
            // The typing commands, which need the card's text boxes.
            if (auto* type = userInfo(object, "~actionForAutoTypeNBA").asObject<KXGhostWriterAction>()) {
                // Read once per object and outside the loop over event kinds, because autoType
                // stores both values without a kind.
                const plat::Value text = userInfo(object, "~textForTypeForAutoTypeNBA");
                auto commands = KXOldFormatGhostWriterNBA::ghostWriterActionCommandsForString(
                    text.isString() ? text.asString() : std::string(), card);
                // A text that gives no commands leaves the action with the ones it was made with.
                if (!commands.empty()) type->setCommands(std::move(commands));
            }
        }
    }
}
