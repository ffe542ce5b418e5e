// One import of an older single-file stack into a current stack, and the state its passes share.
//
// The import reads the file, checks its header, and runs its passes over the same bytes inside the
// progress window: the problems check, the card pass (which lists the cards and their groups) and
// the recreation, in which every value the record parser reads reaches a handler of this class by
// name (KXOldFormatHandlers.h). The handlers are grouped by what they rebuild, one file each:
//   KXOldFormatDocument.cpp                  the driver: reading, the passes, progress, cancel
//   KXOldFormatDocument+StackRecreation.cpp  the stack header, the cards and their groups, item flags
//   KXOldFormatDocument+ButtonRecreation.cpp buttons
//   KXOldFormatDocument+GraphicRecreation.cpp graphic items and card backgrounds
//   KXOldFormatDocument+TextRecreation.cpp   text boxes, style runs and hypertext links
//   KXOldFormatDocument+ResourceRecreation.cpp fonts, sounds, icons, cursors, effects, MIDI
//   KXOldFormatDocument+ButtonItemRecreation.cpp the actions of a button's items
//   KXOldFormatDocument+PluginActions.cpp    the plug-in actions
//   KXOldFormatDocument+AnimationRecreation.cpp sprites and old-style animations
//   KXOldFormatDocument+PostCorrection.cpp   what needs the whole stack, once the parse ended
//   KXOldFormatDocument+ToolsRecreation.cpp  the small tools every handler uses
// Each concern gives its handlers as a list (`...Handlers()`); `handlers()` joins the lists once.
//
// Main thread; one import at a time per object.
#pragma once

#include "deckcore/legacy/KXImportProgressDialog.h"
#include "deckcore/legacy/KXOldFormatHandlers.h"
#include "platform/foundation/Error.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KXAction;
class KXButtonObject;
class KXCard;
class KXCursor;
class KXError;
class KXImageObject;
class KXNewMedia;
class KXOldFormatParser;
class KXSoundItem;
class KXStack;
class KXSystemTextView;
class KXTransition;
class KXUserObject;
struct KXOldFormatReading;

namespace plat {
class Font;
class KXOldFormatGraphicsImport;
class Object;
class PlatformImage;
class UndoManager;
} // namespace plat

// One card of the card list the card pass makes: its old ID, the ID of the card whose group it
// joins (0 none), its place in the list, and the cards made for it.
class KXOldFormatCard : public plat::Object {
    QUOR_OBJECT(KXOldFormatCard, plat::Object)
public:
    KXOldFormatCard();
    int32_t cardId() const { return cardId_; }
    void setCardId(int32_t id) { cardId_ = id; }
    int32_t master() const { return master_; }
    void setMaster(int32_t id) { master_ = id; }
    int32_t index() const { return index_; }
    void setIndex(int32_t index) { index_ = index; }
    KXCard* recreatedCard() const { return recreatedCard_.get(); }
    void setRecreatedCard(KXCard* card);
    // For a card named as a master: the card that heads its group.
    KXCard* recreatedMasterCard() const { return recreatedMasterCard_.get(); }
    void setRecreatedMasterCard(KXCard* card);
    std::string description() const override;

protected:
    ~KXOldFormatCard() override;

private:
    int32_t cardId_ = 0;
    int32_t master_ = 0;
    int32_t index_ = 0;
    plat::Ref<KXCard> recreatedCard_;
    plat::Ref<KXCard> recreatedMasterCard_;
};

using KXOldFormatCardList = std::vector<plat::Ref<KXOldFormatCard>>;
using KXOldFormatCardsById = std::map<int32_t, plat::Ref<KXOldFormatCard>>;

class KXOldFormatDocument : public KXOldFormatDispatchingDelegate<KXOldFormatDocument>,
                            public KXImportProgressImporter {
public:
    using Handlers = KXOldFormatHandlers<KXOldFormatDocument>;
    using HandlerList = std::vector<std::pair<std::string, Handlers::Handler>>;

    // Trait bits of a font, as the font manager numbers them.
    enum : uint32_t { ItalicTrait = 0x01, BoldTrait = 0x02, ExpandedTrait = 0x20, CondensedTrait = 0x40 };

    KXOldFormatDocument();
    ~KXOldFormatDocument() override;
    KXOldFormatDocument(const KXOldFormatDocument&) = delete;
    KXOldFormatDocument& operator=(const KXOldFormatDocument&) = delete;

    // MARK: The driver (KXOldFormatDocument.cpp)

    // Registers `readOldFormatStack` as the document's reader of the older type (done once when
    // the library loads).
    static void registerReader();
    // The document's reading: a fresh import of `reading.path` into `reading.stack`.
    static bool readOldFormatStack(KXOldFormatReading& reading, plat::Error* error);

    // Keeps the stack the import fills and what the document offers it.
    void setReading(KXOldFormatReading* reading);
    // Imports the file at `path`: validation, then the passes inside the progress window. False
    // with `error` set (20520, 20021, 10001) on failure.
    bool readFromFile(const std::string& path, plat::Error* error = nullptr);
    // The passes; true when none faulted and the user did not cancel.
    bool createContents();
    // Stops the running parse; the import ends cancelled (10001).
    void cancelImport() override;
    bool isCanceledByUser() const { return isCanceledByUser_; }
    bool isLegacyPlayerDetected() const { return isLegacyPlayerDetected_; }
    // Whether the progress window is shown (off in tests and fuzzing without a display).
    void setShowsProgress(bool on) { showsProgress_ = on; }
    bool debugFlag() const { return debugFlag_; }
    // The flag file that switches the debug mode on (KXOldFormatDebugFlagPath; tests name their own).
    void setDebugFlagPath(std::string path) { debugFlagPath_ = std::move(path); }
    // The card a debug import ends with: one button of each old style, system styles above shapes.
    void debugStackCreation();

    // Parser reports.
    unsigned answeredReports() const override;
    void oldFormatParserDidFinishParsingWithTypesTree(
        KXOldFormatParser& parser, const plat::Value& typesTree, const std::string& parsingType) override;
    void oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser& parser, double offset) override;

    // The handlers of the recreation: every concern's list, joined once.
    static const Handlers& handlers();

    // MARK: State the handlers share
    // Read and written by the handlers of every concern; each concern keeps what only it needs in
    // its own block below.

    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string path) { fileName_ = std::move(path); }
    bool oldFormatDocument() const { return true; }
    // The stack being filled (the document's; a stack of the import's own when it has none).
    KXStack* stack() const { return stack_.get(); }
    void setStack(KXStack* stack);
    // The parser of the pass that runs (the card pass, then the recreation); null between passes.
    KXOldFormatParser* parser() const { return parser_.get(); }
    // The picture decoder of the recreation, made anew by createContents.
    plat::KXOldFormatGraphicsImport* graphicsImport();
    KXImportProgressDialog* progressDialog() const { return progressDialog_.get(); }
    // The card being filled (the values buffer's "~Card").
    KXCard* currentCard() const;
    // The card made for the old card ID, or null.
    KXCard* cardForOldID(int64_t cardID) const;
    // The card list of the card pass, and the cards heading a group (an entry may repeat).
    KXOldFormatCardList& cards() { return cards_; }
    KXOldFormatCardsById& cardsById() { return cardsById_; }
    std::vector<plat::Ref<KXCard>>& firstGroupCards() { return firstGroupCards_; }
    // Where the resources start in the file.
    uint32_t offsetToBlobs() const { return offsetToBlobs_; }
    // The status flags of the item header being parsed, and whether the card names a master.
    bool isSharedItem() const { return isSharedItem_; }
    bool isHiddenItem() const { return isHiddenItem_; }
    bool isLocked() const { return isLocked_; }
    bool isMasterCardIdExists() const { return isMasterCardIdExists_; }
    // The stack's presentation settings, applied once with the first card background.
    int32_t presMode() const { return presMode_; }
    int32_t presColor() const { return presColor_; }
    int32_t presFlags() const { return presFlags_; }
    bool isPresModeSet() const { return isPresModeSet_; }
    void setPresModeSet(bool on) { isPresModeSet_ = on; }
    // The media item of a picture: equal PNG forms answer the same item ("Image", "png"); null
    // when the picture has no PNG form.
    KXNewMedia* mediaForImage(plat::PlatformImage* image);
    KXNewMedia* mediaForPNGData(const plat::Data& png);
    // The transitions whose duration was chosen for a stack made on a Mac; corrected at the end
    // when the stack turns out to come from Windows.
    std::vector<plat::Ref<KXTransition>>& transitionsProcessedAsFromMac() { return transitionsProcessedAsFromMac_; }
    // Warnings: shown together as 20006 when the import ends.
    void setFontWarning(bool on) { isFontWarning_ = on; }
    bool isFontWarning() const { return isFontWarning_; }
    void setQuorLogoWarning(bool on) { isQuorLogoWarning_ = on; }
    bool isQuorLogoWarning() const { return isQuorLogoWarning_; }
    void addImportingWarning(const std::string& warning) { importingWarnings_.push_back(warning); }
    const std::vector<std::string>& importingWarnings() const { return importingWarnings_; }
    // Appends "\"name\"" unless the list holds it.
    void addFilesForWarnings1(const std::string& name);
    void addFilesForWarnings2(const std::string& name);
    const std::vector<std::string>& filesForWarnings1() const { return filesForWarnings1_; }
    const std::vector<std::string>& filesForWarnings2() const { return filesForWarnings2_; }
    // The types tree: a new copy each call, so each parser may add entries of its own.
    plat::Value oldFileFormatStructures();

    // The resource "OldFileFormatNbaById": a plug-in action's number as decimal text to the word
    // that names its handler.
    const plat::Dictionary& nbaById();
    void setNbaById(plat::Dictionary table) { nbaById_ = std::move(table); }
    const plat::Dictionary& oldCursorHotSpot();
    void setOldCursorHotSpot(plat::Dictionary table) { oldCursorHotSpot_ = std::move(table); }
    const plat::Dictionary& keyMappings();

    // The error an import of `data` from `path` fails with before its passes: none when the
    // header passes the check; 20021 (with the path) for a header whose version is another than
    // the one the import reads; 20520 for a file too short or a header that fails otherwise.
    static plat::Ref<KXError> validationErrorForData(const plat::Data& data, const std::string& path);
    // The error of an import the user cancelled: 10001, with KXUserCancelledImportKey YES.
    static plat::Ref<KXError> cancelledImportError();

    // MARK: Stacks, cards and item flags (KXOldFormatDocument+StackRecreation.cpp)
    static HandlerList stackAndCardHandlers();
    void processFirstParentAppearance_stackHeader(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_presMode(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_presColor(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_presFlags(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_password(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_openStkActionID(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_closeStkActionID(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_backgdActionID(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_offsetToBlobs(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_cardHeight(const KXOldFormatHandlerCall& call);
    void processFirstParentAppearance_cardHeader(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_ID(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_master(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_flags(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_cardName(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_openCdActionID(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_closeCdActionID(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_backgdActionID(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_itemHeader_itemstatflags(const KXOldFormatHandlerCall& call);
    // Makes the stack's cards from the card list, groups first-come (the values buffer holds the
    // stack header's width and card count).
    void makeCards(double width, double height, int32_t count);
    // end of stacks and cards

    // MARK: Post-correction (KXOldFormatDocument+PostCorrection.cpp)
    // Once the recreation's parse has ended (not cancelled): actions of their owners, hypertext
    // links, links to card numbers, group objects, then each concern's own step, then the stack's
    // cursor, no-click and drop-off, and the transitions of a stack from Windows.
    void processPostCorrection();
    // Whether the post-correction ran (once per import).
    bool isPostCorrected() const { return isPostCorrected_; }
    void processPostCorrectionActions();
    void processPostCorrectionStackCursor();
    void processPostCorrectionNoClickAndDropOff();
    void postprocessButtonHeadersTransspeed();
    // The UIDs of the first buttons (in tree order) of the names; a null value for a name no
    // button has; empty when there are no names.
    plat::Array buttonUIDsFromButtonNames(const std::vector<std::string>& names);
    // end of post-correction

    // MARK: Buttons (KXOldFormatDocument+ButtonRecreation.cpp)
    static HandlerList buttonHandlers();
    // The duration of a link's transition at an old speed (0, 8, 16, 32; others 0), whether the
    // transition is listed as timed for a stack made on a Mac, and the speed recorded for the
    // link (nothing for an unknown speed). Speed 32 marks the stack as made on Windows from then on.
    double linkTransitionDuration(int64_t speed, bool* listAsFromMac, std::optional<double>* recorded);
    bool isImportedFromWindows() const { return importedFromWindows_; }
    // The delay of automatic actions: seconds below 4096, else tenths in the low 12 bits.
    static double automaticActionDelay(unsigned delayTime);
    void processBy_itemButtonHeader_type(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_itemstatflags(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_name(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_rect(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_flags(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_textcolor(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_backcolor(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_iconID(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_linktocard(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_transition(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_transspeed(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_effectID(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_textFace(const KXOldFormatHandlerCall& call);
    // The face bits applied to `object`'s font traits (when it has them); answers the trait mask
    // and records underline, outline and shadow for the style runs.
    static uint32_t applyFaceStyleToObject(int face, plat::Object* object, KXOldFormatParser& parser);
    // end of buttons

    // MARK: Graphics and card backgrounds (KXOldFormatDocument+GraphicRecreation.cpp)
    static HandlerList graphicHandlers();
    void processBy_itemGraphic_itemGraphicWhole(const KXOldFormatHandlerCall& call);
    void processFirstParentAppearance_itemGraphicHeader(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_itemstatflags(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_name(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_actionID(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_bordercolor(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_opacity(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphicHeader_rect(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphic_itemGraphicBody(const KXOldFormatHandlerCall& call);
    void processBy_itemBackground_itemBackgroundBody(const KXOldFormatHandlerCall& call);
    // The graphic item's traced outline as a clip path of the object, turned into its coordinates.
    void processBorderPathForImageObject(KXImageObject* object);
    // Once, with the first card background: the stack covers the desktop, with the picture 256 of
    // the file's resource fork (mode 1) or the palette colour, and plays without a title bar
    // unless the flags keep it. Nothing when no mode was given.
    void applyPresentationSettings();
    // end of graphics

    // MARK: Texts and hypertext links (KXOldFormatDocument+TextRecreation.cpp)
    static HandlerList textHandlers();
    void processBy_itemTextStackHeader_rect(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_itemstatflags(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_textflags(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_contentcolor(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_name(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_actionID(const KXOldFormatHandlerCall& call);
    void processBy_itemTextStackHeader_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_tbTextHeader_TBcard(const KXOldFormatHandlerCall& call);
    void processBy_tbItem_tbTextText(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpStartChar(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpHeight(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpAscent(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpFont(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpFace(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpColor(const KXOldFormatHandlerCall& call);
    void processBy_linkHeader_fieldID(const KXOldFormatHandlerCall& call);
    void processBy_link_linkText(const KXOldFormatHandlerCall& call);
    // A run's font: the named family (Arial when none) at the line height, fitted so that its
    // ascender comes to the run's ascent; without a positive ascent the size stays the line
    // height. Falls back to Arial (setting the font warning), then the system font at 12.
    plat::Ref<plat::Font> fittedFontForRun(const std::string& fontName, double size, double ascent);
    // The text views' step of the post-correction: their texts, outlines and spacing.
    void postCorrectTextViews();
    // end of texts

    // MARK: Resources (KXOldFormatDocument+ResourceRecreation.cpp)
    static HandlerList resourceHandlers();
    void processBy_blobHeader_typeLong(const KXOldFormatHandlerCall& call);
    void processBy_blobHeader_id(const KXOldFormatHandlerCall& call);
    void processBy_oneFont_ID(const KXOldFormatHandlerCall& call);
    void processBy_blobBody_icon(const KXOldFormatHandlerCall& call);
    void processBy_blobBody_buttonItemSoundData(const KXOldFormatHandlerCall& call);
    void processBy_blobBody_midi(const KXOldFormatHandlerCall& call);
    void processBy_blobBody_cursor(const KXOldFormatHandlerCall& call);
    // The WAVE file of a sound resource's samples: 44 bytes of header, then the samples (two
    // silent bytes for a compressed sound or none). Channels other than 1 and 2 are written as 1;
    // a sample rate (16.16) whose whole part is 0 as 44100.
    static plat::Data waveDataForSound(
        const plat::Data& samples, int64_t modInit, int64_t channels, uint32_t sampleRate16_16, int64_t sampleSize);
    // The cursor of a cursor resource's body: one image (kind 1) or its frames (kind 2); null for
    // a body shorter than 28 bytes, another kind or no image. Tables and frames must lie inside
    // the body; a frame goes at its position or, past the frames placed, after them.
    static plat::Ref<KXCursor> cursorForBlobBody(const plat::Data& body, plat::KXOldFormatGraphicsImport& pictures);
    // end of resources

    // MARK: Button items (KXOldFormatDocument+ButtonItemRecreation.cpp)
    static HandlerList buttonItemHandlers();
    void processBy_buttonConnStkItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonConnApplItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonConnUrlItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonSndDskItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonItem_SND_RES_ITEM_header_flags(const KXOldFormatHandlerCall& call);
    void processBy_buttonQtDskItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonItem_BTN_VIDEO_ITEM_header_rect(const KXOldFormatHandlerCall& call);
    void processBy_buttonNewRgnItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonScriptItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonNbaItem_body(const KXOldFormatHandlerCall& call);
    // A web address item's text as the address opened: trimmed; "http://" in front of a text
    // without a scheme that is no mail address; blanks removed from a mail address and "%20"
    // elsewhere. Empty when nothing is left.
    static std::string webAddressForItemText(const std::string& body);
    // What a movie file item's flags ask of its playback (0x01 controller, 0x04 first frame shown,
    // 0x08 erased when done, 0x10 over the objects, 0x20 played once).
    struct QuickTimeItemSettings {
        bool useMovieController = false, showFirstFrame = false, eraseWhenDone = false, playOverObjects = false;
        uint32_t playCount = 0;
    };
    static QuickTimeItemSettings quickTimeItemSettings(int flags);
    // A sound item's volume (0 to 7 in the record) as a sound's (0 to 1).
    static float soundItemVolume(int32_t soundVol);
    // The new transition name at an old number; the first name outside the list.
    static std::string newTransitionNameAt(int64_t index);
    // A sound of a button's sound item over `media`: its volume from the item's own header (the
    // values-buffer name `header`) and its synchronous flag from `flags`; null when the media
    // cannot be opened as a sound.
    plat::Ref<KXSoundItem> soundItemForMedia(
        KXNewMedia* media, KXOldFormatParser& parser, const std::string& header, int flags);
    void addSoundAction(KXSoundItem* sound, KXOldFormatParser& parser, bool stopsAllSounds);
    // end of button items

    // MARK: Plug-in actions (KXOldFormatDocument+PluginActions.cpp)
    static HandlerList pluginActionHandlers();
    // The plug-in actions' step of the post-correction: what refers to other objects by name or ID.
    void postCorrectPluginActions();
    // Whether the plug-in action of that name (a value of "OldFileFormatNbaById") has a handler.
    static bool hasNBAHandler(const std::string& name);
    // The action the plug-in action `name` makes of its parameter bytes for `button`; what it
    // names of other objects is kept on the button for the parser's event kind. Nothing for a
    // name without a handler, and for parameters some handlers cannot read.
    plat::Ref<KXAction> processNBAWithData(
        const std::string& name, const plat::Data& data, plat::Object* button, KXOldFormatParser& parser);
    // end of plug-in actions

    // MARK: Animations (KXOldFormatDocument+AnimationRecreation.cpp)
    static HandlerList animationHandlers();
    void processBy_buttonAnimStkItem_body(const KXOldFormatHandlerCall& call);
    // end of animations

    // MARK: Tools (KXOldFormatDocument+ToolsRecreation.cpp)

    // "_1", "_2", … in call order.
    std::string uniqueImportedIndexString();

    // Texts and paths.
    // The bytes up to the first zero byte, at most 255 of them, as Mac OS Roman; nothing for no
    // data or empty data.
    static std::optional<std::string> stringForImportedData(const plat::Data& data);
    // "Disk:Folder:File" → "/Volumes/Disk/Folder/File".
    static std::string pathForApplePath(const std::string& oldPath);
    // A regular file's bytes (files an old stack names: movies, sounds); nothing for another kind
    // of file or one that cannot be read.
    static plat::Data regularFileData(const std::string& path);
    // The file found for `path` with the old stack's folder as base; the path itself when none is.
    std::string actionObjectPathForPath(const std::string& path) const;
    std::string actionObjectPathForApplePath(const std::string& oldPath) const
    {
        return actionObjectPathForPath(pathForApplePath(oldPath));
    }
    // Trailing blanks and tabs removed.
    static std::string stringByTrimmingWhitespacesSuffixFromString(const std::string& text);
    // The form under which objects are found by their old names: trimmed at the end, upper case.
    static std::string recreationItemNameFromString(const std::string& text);

    // Font faces: the trait mask of an old face, with the underline, outline and shadow records
    // of the style-run handlers written into the parser's values buffer.
    static uint32_t fontTraitMaskForFaceStyle(int face, KXOldFormatParser& parser);

    // The key of a value kept per event kind: "<key>~<event kind>" with the parser's "~ActionType".
    static std::string userInfoWithActionKeyForKey(const std::string& key, const KXOldFormatParser& parser);

    // Actions and user info for the event kind being imported (the parser's "~ActionType":
    // "clicking", "arriving" or "leaving"; any other kind adds nothing). A target that is an array
    // gets the action on each of its objects.
    static void addQuorAction(KXAction* action, const plat::Value& target, const KXOldFormatParser& parser);
    static void addQuorActionOneItem(KXAction* action, plat::Object* object, const KXOldFormatParser& parser);
    static void removeQuorAction(KXAction* action, plat::Object* object, const KXOldFormatParser& parser);
    static void setUserInfoWithActionTypeForObject(
        plat::Object* object, const plat::Value& value, const std::string& key, const KXOldFormatParser& parser);
    static plat::Value userInfoWithActionTypeForObject(
        plat::Object* object, const std::string& key, const KXOldFormatParser& parser);

    // Gives `object` the old cursor `cursorID`: a built-in one of the table "OFFICursorsHotSpot"
    // (its image "OldCursors/<ID>.png" among the core's resources, its hot spot from the table), else the
    // stack's own, kept in the parser's values buffer under "CursorID_<ID>". ID 0 does nothing.
    void setOldCursorForObject(plat::Object* object, int64_t cursorID, const KXOldFormatParser& parser);

    // Transition names: old names, the same in lower case, and the new names at the old numbers.
    static const std::vector<std::string>& transitionsOld();
    static const std::vector<std::string>& transitionsOldLowCase();
    static const std::vector<std::string>& transitionsNew();
    static const std::vector<std::string>& quorLogoWords();

    // Little-endian forms for the WAVE writer.
    static uint32_t longSwapped(uint32_t value);
    static int32_t shortSwapped(int16_t value);

protected:
    // Values stop reaching the handlers once the import is cancelled.
    bool shouldDispatch() const override { return !isCanceledByUser_; }

private:
    // The passes (KXOldFormatDocument.cpp).
    std::unique_ptr<KXOldFormatParser> makeParser(const std::string& rootType);
    void showImportingWarnings();

    // Shared state.
    std::string fileName_;
    plat::Data fileContents_;
    KXOldFormatReading* reading_ = nullptr;
    plat::Ref<KXStack> stack_;
    std::unique_ptr<KXOldFormatParser> parser_;
    plat::Ref<plat::KXOldFormatGraphicsImport> graphicsImport_;
    plat::Ref<KXImportProgressDialog> progressDialog_;
    bool showsProgress_ = true;
    bool debugFlag_ = false;
    std::string debugFlagPath_;
    bool isCanceledByUser_ = false;
    bool isLegacyPlayerDetected_ = false;
    bool isFontWarning_ = false;
    bool isQuorLogoWarning_ = false;
    std::vector<std::string> importingWarnings_;
    std::vector<std::string> filesForWarnings1_;
    std::vector<std::string> filesForWarnings2_;
    std::optional<plat::Dictionary> nbaById_;
    std::optional<plat::Dictionary> oldCursorHotSpot_;
    std::optional<plat::Dictionary> keyMapDictionary_;
    plat::Value oldFileFormatStructures_;
    uint32_t uniqueImportedIndex_ = 0;
    std::map<std::string, plat::Ref<KXNewMedia>> pngRepresentationsToMediaMap_;
    std::vector<plat::Ref<KXTransition>> transitionsProcessedAsFromMac_;

    // Stacks and cards.
    KXOldFormatCardList cards_;
    KXOldFormatCardsById cardsById_;
    std::vector<plat::Ref<KXCard>> firstGroupCards_;
    int32_t currentCardIndex_ = 0;
    uint32_t offsetToBlobs_ = 0;
    int32_t presMode_ = 0x7fffffff;
    int32_t presColor_ = 0;
    int32_t presFlags_ = 0;
    bool isPresModeSet_ = false;
    bool isSharedItem_ = false;
    bool isHiddenItem_ = false;
    bool isLocked_ = false;
    bool isMasterCardIdExists_ = false;
    // end of stacks and cards

    // Post-correction.
    bool isPostCorrected_ = false;
    // end of post-correction

    // Buttons.
    // What the button, graphic and text handlers share (KXOldFormatDocument+ItemTools.cpp).
    // How a shared item becomes an object of its card's group when it is made.
    enum class SharedItemGroup { Later, WhenCardHeadsNoGroup, WheneverShared };
    static plat::Object* currentObject(const KXOldFormatParser& parser, const char* key);
    static std::optional<std::string> importedText(const plat::Value& value);
    void addItemObjectToCard(KXUserObject* object, const KXOldFormatParser& parser, SharedItemGroup group);
    void nameImportedObject(
        plat::Object* object, const plat::Value& value, const char* type, KXOldFormatParser& parser);
    static void enterClickingObject(plat::Object* object, int64_t itemID, int64_t actionID, KXOldFormatParser& parser);
    static void moveAndResizeFrame(plat::Object* object, const plat::Rect& rect, int32_t request = 0);
    void applyButtonFlags(KXButtonObject* button, uint16_t flags, const plat::Rect& rect);
    void finishButton(KXButtonObject* button, KXOldFormatParser& parser);
    bool importedFromWindows_ = false;
    // end of buttons

    // Graphics.
    // end of graphics

    // Texts.
    KXSystemTextView* currentTextView(const KXOldFormatParser& parser) const;
    // end of texts

    // Resources.
    void addSoundMedia(int id, const std::string& name, const plat::Data& bytes, const char* type);
    // end of resources

    // Button items.
    // end of button items

    // Plug-in actions.
    // end of plug-in actions

    // Animations.
    // end of animations
};
