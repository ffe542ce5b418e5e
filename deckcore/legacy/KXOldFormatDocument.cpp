/*
 * Drives the import of an old stack file from raw bytes to a filled stack. readFromFile refuses a
 * bad header first, then createContents parses the same bytes in up to three passes: a problems
 * check, a pass that lists the cards, and the recreation, with this object as the parser's
 * delegate. The recreation's finish report starts the post-correction, so that work happens inside
 * the last parse and not after it. The passes share the card list, the parser with its values
 * buffer, and a cancel flag that is tested between steps and decides which error the caller gets.
 */
#include "deckcore/legacy/KXOldFormatDocument.h"

#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/legacy/KXOldFormatDebug.h"
#include "deckcore/legacy/KXOldFormatDocumentValidation.h"
#include "deckcore/legacy/KXOldFormatImportProblemsChecker.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatPreViewer.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXOldFormatReading.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UndoManager.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"

#include <algorithm>
#include <cstdio>

namespace {

// A resource that cannot be read becomes an empty dictionary, so the cached tables below count as
// loaded and are not looked up again at each call.
plat::Dictionary resourceDictionary(const char* name)
{
    std::optional<plat::Dictionary> read = extraDictionaryNamedInBundle(name, DeckcoreID::bundle());
    return read ? std::move(*read) : plat::Dictionary();
}

// The document reads older stacks through the import once the library is loaded.
const bool registered = (KXOldFormatDocument::registerReader(), true);

} // namespace

// MARK: The card list

QUOR_DEFINE_CLASS(KXOldFormatCard, "KXOldFormatCard")

KXOldFormatCard::KXOldFormatCard() = default;
KXOldFormatCard::~KXOldFormatCard() = default;

void KXOldFormatCard::setRecreatedCard(KXCard* card) { recreatedCard_ = plat::Ref<KXCard>(card); }

void KXOldFormatCard::setRecreatedMasterCard(KXCard* card) { recreatedMasterCard_ = plat::Ref<KXCard>(card); }

std::string KXOldFormatCard::description() const
{
    // An entry the card pass has listed but makeCards has not yet served prints "(null)" for its
    // card.
    return plat::Object::description() + " {cardId: " + std::to_string(cardId_) + ", master: " + std::to_string(master_)
        + ", index: " + std::to_string(index_)
        + ", recreatedCard: " + (recreatedCard_ ? recreatedCard_->description() : std::string("(null)")) + "}";
}

// MARK: The document

KXOldFormatDocument::KXOldFormatDocument() = default;

KXOldFormatDocument::~KXOldFormatDocument()
{
    // The parser is destroyed with the members, after this body has run, so it must let go of its
    // delegate while this object is still whole.
    if (parser_) parser_->setDelegate(nullptr);
}

void KXOldFormatDocument::registerReader()
{
    (void)registered;
    KXRegisterOldFormatReader(&KXOldFormatDocument::readOldFormatStack);
}

// The import lives only for this call and keeps a plain pointer to the reading. The cancel flag is
// copied back on success and failure alike, because the import object is gone once the caller
// looks at the outcome.
bool KXOldFormatDocument::readOldFormatStack(KXOldFormatReading& reading, plat::Error* error)
{
    KXOldFormatDocument import;
    import.setReading(&reading);
    const bool ok = import.readFromFile(reading.path, error);
    reading.isCanceledByUser = import.isCanceledByUser();
    return ok;
}

void KXOldFormatDocument::setReading(KXOldFormatReading* reading)
{
    reading_ = reading;
    // A null reading clears the pointer but leaves the stack, path and progress setting as they
    // were.
    if (!reading) return;
    setStack(reading->stack);
    fileName_ = reading->path;
    showsProgress_ = reading->showsProgress;
}

void KXOldFormatDocument::setStack(KXStack* stack) { stack_ = plat::Ref<KXStack>(stack); }

const KXOldFormatDocument::Handlers& KXOldFormatDocument::handlers()
{
    // Built at the first call and shared by all imports; the entries keep the order of the lists
    // named here, so a new concern has to be added to this row to take part.
    static const Handlers table = [] {
        HandlerList all;
        for (HandlerList (*list)() : { &stackAndCardHandlers, &buttonHandlers, &graphicHandlers, &textHandlers,
                 &resourceHandlers, &buttonItemHandlers, &pluginActionHandlers, &animationHandlers }) {
            HandlerList part = list();
            all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
        return Handlers(all);
    }();
    return table;
}

// MARK: Reading

bool KXOldFormatDocument::readFromFile(const std::string& path, plat::Error* error)
{
    fileName_ = path;
    std::optional<plat::Data> contents = KXOldFormatReadRegularFile(path);
    // An unreadable file is treated as empty data and left to the header check, so there is one
    // path for refusing a file.
    fileContents_ = contents ? std::move(*contents) : plat::Data();
    debugFlag_ = KXOldFormatDebugFlagIsSet(debugFlagPath_.empty() ? KXOldFormatDebugFlagPath : debugFlagPath_);
    // Refusal comes before a stack is made or a window opened, so nothing has to be undone on this
    // return.
    if (plat::Ref<KXError> refused = validationErrorForData(fileContents_, path)) {
        if (error) *error = refused->error();
        return false;
    }
    if (!stack_) stack_ = KXUserObject::defaultObject<KXStack>();

    if (showsProgress_) {
        progressDialog_
            = plat::make<KXImportProgressDialog>(KXImportProgressDialog::importText("OldFileFormatImportCoverting"));
        progressDialog_->setImporter(this);
        // Without a running session the dialog is dropped; the later steps test the pointer and
        // simply go on without progress.
        if (!progressDialog_->runModalSession()) progressDialog_ = nullptr;
    }
    const bool ok = createContents();
    if (progressDialog_) {
        progressDialog_->stopModalSession();
        // The dialog holds a pointer to this object for its cancel button, so the link is cut
        // before the reference is released.
        progressDialog_->setImporter(nullptr);
        progressDialog_ = nullptr;
    }

    if (!ok) {
        // Both outcomes arrive here as false; the flag separates a cancel (10001) from a parse
        // that failed (20520).
        if (error)
            *error = isCanceledByUser_ ? cancelledImportError()->error()
                                       : KXError::fileErrorWithKXCodeFilePath(20520, path)->error();
        return false;
    }
    showImportingWarnings();
    stack_->cleanupUserInfo();
    return true;
}

// Each pass gets a parser of its own, so it starts at the root type it names with a fresh values
// buffer and no break left over from an earlier pass.
std::unique_ptr<KXOldFormatParser> KXOldFormatDocument::makeParser(const std::string& rootType)
{
    auto parser = std::make_unique<KXOldFormatParser>(fileContents_);
    parser->setPath(fileName_);
    parser->setTypesTree(oldFileFormatStructures());
    parser->setParsingType(rootType);
    return parser;
}

bool KXOldFormatDocument::createContents()
{
    // Lasts until the method returns and so covers the post-correction too, which changes the
    // stack from inside the recreation's parse.
    plat::UndoRegistrationDisabled noUndo(reading_ ? reading_->undoManager : nullptr);
    graphicsImport_ = plat::make<plat::KXOldFormatGraphicsImport>();

    if (!debugFlag_) {
        KXOldFormatImportProblemsChecker checker(this);
        // This parser stays local and is not put in parser_, so on a fresh import a cancel at this
        // stage just sets the flag, which is tested before the card pass. Declared after the
        // checker, it is also destroyed before it and does not outlive its delegate.
        std::unique_ptr<KXOldFormatParser> checking = makeParser("_Stack");
        checker.setParser(checking.get());
        checking->setDelegate(&checker);
        (void)checking->resultDictionary();
        isLegacyPlayerDetected_ = checker.isLegacyPlayerDetected();
        const bool suppressAlerts = reading_ && reading_->suppressAlerts;
        // The order of the tests matters: shouldImportStack is asked last, and only when alerts
        // are allowed and no legacy player was found.
        if (!suppressAlerts && !isLegacyPlayerDetected_ && !checker.shouldImportStack()) cancelImport();
    }

    if (!isCanceledByUser_) {
        // Fills cards_ and cardsById_, which must be complete before the recreation because
        // makeCards builds the new cards and their groups from them.
        KXOldFormatPreViewer preViewer(cards_, cardsById_);
        parser_ = makeParser("_StackForward");
        parser_->setDelegate(&preViewer);
        (void)parser_->resultDictionary();
        // The previewer is a local of this block, so the parser must not keep pointing to it.
        parser_->setDelegate(nullptr);

        parser_ = makeParser("_Stack");
        // From here values reach the handlers. The post-correction runs before resultDictionary
        // returns, so the debug output below sees its effects.
        parser_->setDelegate(this);
        (void)parser_->resultDictionary();

        if (debugFlag_ && !isCanceledByUser_) {
            // A failed write is only logged; the debug files do not decide whether the import
            // succeeds.
            if (!plat::PropertyList::writeFile(
                    parser_->resultDictionary(), fileName_ + ".0.plist", plat::PropertyListFormat::XML))
                std::fprintf(stderr, "KXOldFormatDocument: could not write %s.0.plist\n", fileName_.c_str());
            if (!plat::PropertyList::writeFile(plat::Value(parser_->valuesBufferForSave()), fileName_ + ".result.plist",
                    plat::PropertyListFormat::XML))
                std::fprintf(stderr, "KXOldFormatDocument: could not write %s.result.plist\n", fileName_.c_str());
            debugStackCreation();
        }
    }

    // parser_ is still null when a fresh import was cancelled before the card pass.
    const bool fault = parser_ && parser_->hasKernelError();
    // The parser itself is kept, so currentCard and cardForOldID can still read its values buffer
    // after the passes.
    if (parser_) parser_->setDelegate(nullptr);
    graphicsImport_ = nullptr;
    return !fault && !isCanceledByUser_;
}

void KXOldFormatDocument::debugStackCreation()
{
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    if (!stack_ || !card) return;
    stack_->addChild(card.get());
    struct Style {
        const char* background;
        const char* type;
    };
    const Style styles[] = {
        { KXButtonObjectSystemBackgroundStyle, KXRoundedOldstyleButtonType },
        { KXButtonObjectSystemBackgroundStyle, KXRoundedDefaultOldstyleButtonType },
        { KXButtonObjectSystemBackgroundStyle, KXRectangleOldstyleButtonType },
        { KXButtonObjectSystemBackgroundStyle, KXDropShadowRectangleOldstyleButtonType },
        { KXButtonObjectShapeBackgroundStyle, KXInvisibleShapeButtonType },
        { KXButtonObjectShapeBackgroundStyle, KXFreehandAreaShapeButtonType },
        { KXButtonObjectShapeBackgroundStyle, KXExpandingAreaShapeButtonType },
        { KXButtonObjectShapeBackgroundStyle, KXLassoAreaShapeButtonType },
    };
    // Rows are 30 high and 40 apart: the eight buttons start at y 30, 70, 110 and so on to 310,
    // with a gap of 10 between them.
    double y = 30;
    for (const Style& style : styles) {
        plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
        if (!button) return;
        button->setBackgroundStyle(style.background);
        // Each cast picks out the background it fits and skips the other, so one loop serves both
        // kinds of style.
        if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background()))
            system->setSystemButtonType(style.type);
        if (auto* shape = plat::objectCast<KXButtonObjectShapeBackground>(button->background()))
            shape->setShapeButtonType(style.type);
        button->setTitle(style.type);
        card->addChild(button.get());
        moveAndResizeFrame(button.get(), plat::Rect(plat::Point { 50, y }, plat::Size { 240, 30 }));
        y += 40;
    }
}

// The break stops the parser that is running, while the flag keeps further values from the
// handlers, skips the post-correction and makes createContents return false. Nothing here clears
// the flag, so a new import needs a new object.
void KXOldFormatDocument::cancelImport()
{
    if (parser_) parser_->setKernelBreak(true);
    isCanceledByUser_ = true;
}

// MARK: Parser reports

unsigned KXOldFormatDocument::answeredReports() const
{
    // Progress and finish are answered by the two methods below; the start and simple-value
    // reports have no override in this class and are left to the dispatching base.
    return StartReport | SimpleValueReport | ProgressReport | FinishReport;
}

// The parser's identity is compared because nested parses report here as well. A stopped parse is
// passed over too, since the post-correction needs the whole stack.
void KXOldFormatDocument::oldFormatParserDidFinishParsingWithTypesTree(
    KXOldFormatParser& parser, const plat::Value&, const std::string& parsingType)
{
    // Only the recreation's own parse ends in the post-correction; the records it parses again
    // on the way (actions, links) report their own ends too.
    if (isCanceledByUser_ || &parser != parser_.get() || parsingType != "_Stack" || parser.isStopped()) return;
    // The whole file was read.
    if (progressDialog_) progressDialog_->setValue(1.0);
    processPostCorrection();
}

void KXOldFormatDocument::oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser&, double offset)
{
    // The offset is 0 until the stack header has been read, and dividing by it would give no
    // usable position.
    if (!progressDialog_ || offsetToBlobs_ == 0) return;
    // The recreation fills the upper half of the bar. With the resources at 1000, offset 400 gives
    // 0.2 + 0.5 = 0.7 and offset 1000 gives 1.0; later offsets, inside the resources, are held at
    // 1.0.
    progressDialog_->setValue(std::min(1.0, offset * 0.5 / double(offsetToBlobs_) + 0.5));
}

// MARK: Shared state

plat::KXOldFormatGraphicsImport* KXOldFormatDocument::graphicsImport()
{
    // Serves a handler called outside createContents, which makes the decoder before its passes
    // and drops it afterwards.
    if (!graphicsImport_) graphicsImport_ = plat::make<plat::KXOldFormatGraphicsImport>();
    return graphicsImport_.get();
}

KXCard* KXOldFormatDocument::currentCard() const
{
    return parser_ ? parser_->valuesBufferObjectForKey("~Card").asObject<KXCard>() : nullptr;
}

KXCard* KXOldFormatDocument::cardForOldID(int64_t cardID) const
{
    // Old ID 12 is looked up as "~cardID_12". The buffer belongs to the current parser, so cards
    // entered under an earlier parser are not found.
    return parser_ ? parser_->valuesBufferObjectForKey("~cardID_" + std::to_string(cardID)).asObject<KXCard>()
                   : nullptr;
}

KXNewMedia* KXOldFormatDocument::mediaForImage(plat::PlatformImage* image)
{
    if (!image) return nullptr;
    plat::Data png = quorPNGRepresentation(*image);
    return png.size() ? mediaForPNGData(png) : nullptr;
}

KXNewMedia* KXOldFormatDocument::mediaForPNGData(const plat::Data& png)
{
    if (!png.size()) return nullptr;
    // The length is passed explicitly because PNG data contains zero bytes. Matching is by exact
    // bytes, so the same picture encoded in another way becomes a second media item.
    std::string key(reinterpret_cast<const char*>(png.bytes()), png.size());
    auto found = pngRepresentationsToMediaMap_.find(key);
    if (found != pngRepresentationsToMediaMap_.end()) return found->second.get();
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(png, std::string("Image"), "png");
    if (!media) return nullptr;
    // Taken before the reference is moved into the map. The map then keeps the media alive, so the
    // plain pointer stays good for as long as this import object exists.
    KXNewMedia* made = media.get();
    pngRepresentationsToMediaMap_.emplace(std::move(key), std::move(media));
    return made;
}

namespace {

void addQuoted(std::vector<std::string>& list, const std::string& name)
{
    std::string quoted = "\"" + name + "\"";
    // The quoted forms are compared, case included, and first-come order is kept: Intro, Theme,
    // Intro leaves two entries.
    if (std::find(list.begin(), list.end(), quoted) == list.end()) list.push_back(std::move(quoted));
}

} // namespace

void KXOldFormatDocument::addFilesForWarnings1(const std::string& name) { addQuoted(filesForWarnings1_, name); }
void KXOldFormatDocument::addFilesForWarnings2(const std::string& name) { addQuoted(filesForWarnings2_, name); }

// Both flags lead to the same single error. With no reading or no callback it goes unreported, and
// the import still counts as successful.
void KXOldFormatDocument::showImportingWarnings()
{
    if (!isFontWarning_ && !isQuorLogoWarning_) return;
    if (reading_ && reading_->setOpenWarning)
        reading_->setOpenWarning(plat::make<KXError>(KXSpecificErrorDomain, 20006, plat::Dictionary())->error());
}

plat::Value KXOldFormatDocument::oldFileFormatStructures()
{
    // Loaded once per import object; a load that yields null is tried again at the next call.
    if (oldFileFormatStructures_.isNull()) oldFileFormatStructures_ = KXOldFormatLoadStructures();
    return oldFileFormatStructures_;
}

const plat::Dictionary& KXOldFormatDocument::nbaById()
{
    // The optional tells "not loaded yet" from "loaded but empty", and a table given through
    // setNbaById beforehand prevents the load.
    if (!nbaById_) nbaById_ = resourceDictionary("OldFileFormatNbaById");
    return *nbaById_;
}

const plat::Dictionary& KXOldFormatDocument::oldCursorHotSpot()
{
    if (!oldCursorHotSpot_) oldCursorHotSpot_ = resourceDictionary("OFFICursorsHotSpot");
    return *oldCursorHotSpot_;
}

const plat::Dictionary& KXOldFormatDocument::keyMappings()
{
    if (!keyMapDictionary_) keyMapDictionary_ = resourceDictionary("keymapper");
    return *keyMapDictionary_;
}

// The counter belongs to this object, so the suffixes are unique within one import but start again
// at "_1" in the next.
std::string KXOldFormatDocument::uniqueImportedIndexString() { return "_" + std::to_string(++uniqueImportedIndex_); }

plat::Ref<KXError> KXOldFormatDocument::validationErrorForData(const plat::Data& data, const std::string& path)
{
    KXOldFormatDocumentValidation validation;
    if (validation.isOldFileFormatValidForData(data)) return nullptr;
    const plat::Value& version = validation.validationErrors()["version"];
    // A version of 4 gives 20021. A missing or non-numeric version, 0, or the expected 5 gives
    // 20520, since the version is then not what can be reported as wrong.
    const bool wrongVersion = version.isNumber() && version.asInt() != 0 && version.asInt() != 5;
    return KXError::fileErrorWithKXCodeFilePath(wrongVersion ? 20021 : 20520, path);
}

plat::Ref<KXError> KXOldFormatDocument::cancelledImportError()
{
    return plat::make<KXError>(
        KXSpecificErrorDomain, 10001, plat::Dictionary { { KXUserCancelledImportKey, plat::Value(true) } });
}
