/*
 * Collects quiz answers per stack in memory and, on storing, appends them as text lines to a
 * results file. Both recording calls meet in recordAnswer, whose map is keyed by card UID, so a
 * later answer on a card replaces the earlier one. Storing works out the path from the stack's
 * document, reads the old file, joins old and new text through the kxtestresults functions, writes
 * the result as a whole and then clears the answers. The lines come from walking the stack's
 * children, so they must be built while the stack is alive.
 */
#include "deckcore/scripting/KXTestingFunctionsManager.h"

#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXTestingFunctionsManager, "KXTestingFunctionsManager",
    [](plat::Class& c) { c.adopt(KXTestingFunctions::protocol()); })

namespace {

// Held in a function-local static, so the clock is constructed on first use whatever the order of
// static initialization.
std::function<double()>& testingClock()
{
    static std::function<double()> clock;
    return clock;
}

double now()
{
    if (testingClock()) return testingClock()();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The key under which a stack keeps its manager.
const void* managerKey() { return &KXTestingFunctionsManager::classObject(); }

// Every stack answers its own manager; other objects have none.
[[maybe_unused]] const bool managerInstalled = [] {
    // Runs during static initialization as the initializer of managerInstalled; the returned true
    // only gives that constant a value.
    KXUserObject::registerInterfaceMaker(KXTestingFunctions::protocol(), [](KXUserObject* object) -> plat::Object* {
        auto* stack = plat::objectCast<KXStack>(object);
        return stack ? KXTestingFunctionsManager::managerOfStack(stack) : nullptr;
    });
    return true;
}();

std::string UIDText(const KXUID* uid) { return uid ? uid->stringValue() : std::string(); }

// MARK: Dates in the user's styles

struct DateFormatterCloser {
    void operator()(UDateFormat* formatter) const { udat_close(formatter); }
};
using DateFormatter = std::unique_ptr<UDateFormat, DateFormatterCloser>;

// The null locale and time zone select ICU's defaults. A failed open gives a null formatter, which
// formatted() turns into an empty field instead of stopping the whole store.
DateFormatter makeFormatter(UDateFormatStyle time, UDateFormatStyle date)
{
    UErrorCode status = U_ZERO_ERROR;
    DateFormatter formatter(udat_open(time, date, nullptr, nullptr, -1, nullptr, 0, &status));
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::string utf8Of(const UChar* text, int32_t length)
{
    // Converts in two passes: the first has no buffer and only measures, for which ICU reports an
    // overflow that is expected here. The status must be reset before the second pass, because ICU
    // functions do nothing when handed a failed status.
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8(nullptr, 0, &needed, text, length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string out(size_t(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), needed, nullptr, text, length, &status);
    return U_FAILURE(status) ? std::string() : out;
}

std::string formatted(UDateFormat* formatter, double seconds)
{
    if (!formatter) return {};
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts dates in milliseconds, so 1.5 seconds is passed as 1500. A text longer than the
    // 256 units of the buffer yields an empty field, not a cut one.
    const int32_t length = udat_format(formatter, seconds * 1000.0, buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256) return {};
    return utf8Of(buffer, length);
}

// MARK: The file

// Whether `path` lies inside the folder `folder` (or is it), comparing whole components.
bool isInsideFolder(const std::string& path, const std::string& folder)
{
    // A bare prefix is not enough: "/A/Foo.app2/x" starts with "/A/Foo.app", but the next
    // character is "2" and not a slash, so it counts as outside.
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// Missing allows a new file to be started, while Unreadable makes the caller leave whatever is
// there alone; the two must not be merged.
enum class ReadOutcome { Read, Missing, Unreadable };

// The file's bytes, read without following a link and without waiting on a pipe.
ReadOutcome readResultsFile(const std::string& path, std::string& bytes, int& mode)
{
    struct stat status;
    // lstat looks at a link itself, so a symbolic link fails the regular-file test below. Only
    // ENOENT counts as missing; a denied folder, for one, is unreadable.
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    if (!S_ISREG(status.st_mode) || uint64_t(status.st_size) > kxtestresults::MaximumFileBytes)
        return ReadOutcome::Unreadable;
    // The path may have changed since lstat: O_NOFOLLOW refuses a link put there meanwhile, and
    // O_NONBLOCK keeps the open from waiting on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ReadOutcome::Unreadable;
    struct stat opened;
    // Type and size are checked again on the descriptor, which is certain to be the file that gets
    // read.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)
        || uint64_t(opened.st_size) > kxtestresults::MaximumFileBytes) {
        ::close(fd);
        return ReadOutcome::Unreadable;
    }
    // Hands back the permission bits, so that the caller can pass them on when it writes the file
    // anew.
    mode = int(opened.st_mode & 07777);
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return ReadOutcome::Unreadable;
        }
        if (got == 0) break;
        bytes.append(buffer, size_t(got));
        // The file may grow while it is read, so the limit is tested after each chunk; the buffer
        // passes it by less than one chunk of 64 KiB.
        if (bytes.size() > kxtestresults::MaximumFileBytes) {
            ::close(fd);
            return ReadOutcome::Unreadable;
        }
    }
    ::close(fd);
    return ReadOutcome::Read;
}

} // namespace

// MARK: The text

namespace kxtestresults {

std::optional<std::u16string> decodeText(std::string_view bytes)
{
    if (bytes.size() > MaximumFileBytes) return std::nullopt;
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        // Two bytes per unit after a two-byte mark means an even total; 5 bytes would leave half a
        // unit.
        if (bytes.size() % 2) return std::nullopt;
        std::u16string text;
        text.reserve(bytes.size() / 2 - 1);
        // Starts after the mark. In little-endian order the bytes 41 00 give 0x0041, "A"; in
        // big-endian order 00 41 give the same.
        for (size_t i = 2; i < bytes.size(); i += 2)
            text.push_back(little ? char16_t(byte(i) | byte(i + 1) << 8) : char16_t(byte(i) << 8 | byte(i + 1)));
        // A high surrogate must be followed directly by a low one, and the extra step skips that
        // partner. A low surrogate met on its own is therefore unpaired, and the text is refused.
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            }
        }
        return text;
    }
    // The mark is dropped here so that it does not become a character of the decoded text.
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) bytes.remove_prefix(3);
    if (bytes.empty()) return std::u16string();
    if (bytes.size() > size_t(INT32_MAX)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // Measures first, then converts, as utf8Of does in the other direction. Malformed UTF-8 fails
    // here, which makes the result none rather than text with replacement characters.
    u_strFromUTF8(nullptr, 0, &needed, bytes.data(), int32_t(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string text(size_t(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(text.data()), needed, nullptr, bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return text;
}

// Splits each unit by arithmetic, so the bytes are the same on any host: "A" becomes 41 00 after
// the mark FF FE.
std::string encodeText(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes.push_back(char(0xFF));
    bytes.push_back(char(0xFE));
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

std::optional<std::string> appending(std::string_view existing, std::string_view lines)
{
    // Both parts are decoded and then encoded together, so the result has a single mark and a
    // single encoding: an old UTF-8 or big-endian file comes out little-endian. Empty `existing`
    // decodes to empty text, which is how a new file starts.
    std::optional<std::u16string> text = decodeText(existing);
    if (!text) return std::nullopt;
    // The new lines travel without a byte-order mark of their own.
    if (lines.size() >= 3 && uint8_t(lines[0]) == 0xEF && uint8_t(lines[1]) == 0xBB && uint8_t(lines[2]) == 0xBF)
        return std::nullopt;
    std::optional<std::u16string> added = decodeText(lines);
    if (!added) return std::nullopt;
    text->append(*added);
    return encodeText(*text);
}

// Replaces byte for byte: "A\tB" becomes "A B". This cannot damage UTF-8, where bytes of
// multi-byte characters all lie above the control characters.
std::string fieldText(std::string_view name)
{
    std::string text(name);
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

} // namespace kxtestresults

// MARK: The manager

plat::Ref<KXTestingFunctionsManager> KXTestingFunctionsManager::initWithStack(KXStack* stack)
{
    auto manager = plat::make<KXTestingFunctionsManager>();
    manager->stack_ = stack;
    return manager;
}

KXTestingFunctionsManager* KXTestingFunctionsManager::managerOfStack(KXStack* stack)
{
    if (!stack) return nullptr;
    if (auto* existing = plat::objectCast<KXTestingFunctionsManager>(NSEAssociatedObjectForKey(stack, managerKey())))
        return existing;
    plat::Ref<KXTestingFunctionsManager> manager = initWithStack(stack);
    // The association retains the manager before the local reference ends, so the raw pointer
    // returned stays valid while the stack holds it.
    NSESetAssociatedObjectForKeyWithPolicy(stack, manager.get(), managerKey(), CFEAssociationPolicyRetainNonatomic);
    return manager.get();
}

void KXTestingFunctionsManager::setClockForTesting(std::function<double()> clock) { testingClock() = std::move(clock); }

plat::Object* KXTestingFunctionsManager::quorObject() { return stack_; }

void KXTestingFunctionsManager::recordAnswer(KXUID* object, KXUID* card, bool correct)
{
    // Without a card there is no key, so nothing is recorded. The key is the UID's text, which
    // lets separate UID objects with the same text meet in one entry. The time is taken now, not
    // when the results are stored.
    if (!card) return;
    answers_[UIDText(card)] = Answer { plat::Ref<KXUID>(object), correct, now() };
}

void KXTestingFunctionsManager::recordCorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card)
{
    recordAnswer(object, card, true);
}

void KXTestingFunctionsManager::recordIncorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card)
{
    recordAnswer(object, card, false);
}

void KXTestingFunctionsManager::setUserName(const std::string& name)
{
    if (name != userName_) userName_ = name;
}

size_t KXTestingFunctionsManager::numberOfCorrectAnswers() const
{
    size_t correct = 0;
    for (const auto& [card, answer] : answers_)
        if (answer.correct) ++correct;
    return correct;
}

void KXTestingFunctionsManager::resetTestingInformation()
{
    answers_.clear();
    userName_.clear();
}

namespace {

plat::Object* documentOfStack(KXStack* stack)
{
    auto* support = plat::query<KXUserObjectSupport>(stack);
    return support ? support->document() : nullptr;
}

std::string documentPath(KXStack* stack)
{
    auto* document = plat::query<KXStackDocument>(documentOfStack(stack));
    return document ? document->auxillaryPath() : std::string();
}

std::string nameOf(KXNode* node)
{
    auto* attributes = plat::query<KXObjectAttributes>(node);
    return attributes ? attributes->quorName() : std::string();
}

} // namespace

std::string KXTestingFunctionsManager::stringForStoring() const
{
    if (answers_.empty() || !stack_) return {};
    const std::string path = documentPath(stack_);
    // A saved stack goes by its file name without the extension, an unsaved one by its own name.
    const std::string stackName
        = path.empty() ? stack_->name() : plat::filepath::deletingExtension(plat::filepath::lastComponent(path));
    const std::string prefix = plat::format("%@\t%@\t",
        { plat::Value(kxtestresults::fieldText(stackName)), plat::Value(kxtestresults::fieldText(userName_)) });
    // Counts all recorded answers and is repeated on every line. An answer whose card is not found
    // among the stack's children gets no line but is still counted.
    const unsigned count = unsigned(answers_.size());
    DateFormatter dates = makeFormatter(UDAT_NONE, UDAT_FULL);
    DateFormatter times = makeFormatter(UDAT_FULL, UDAT_NONE);

    std::string lines;
    // Walks the children rather than the map, whose order is that of the UID texts and not of the
    // cards.
    for (const auto& child : stack_->quorChildren()) {
        auto* card = plat::query<KXObjectAttributes>(child.get());
        if (!card) continue;
        auto found = answers_.find(UIDText(card->quorUID()));
        if (found == answers_.end()) continue;
        const Answer& answer = found->second;
        KXNode* object = answer.objectUID ? stack_->childInTreeWithUID(answer.objectUID.get()) : nullptr;
        // With three answers recorded, a right one on "Card 2" given through "Button" ends in:
        // Card 2, Button, 1, 3.
        lines += prefix
            + plat::format("%@\t%@\t%@\t%@\t%d\t%u\n",
                { plat::Value(formatted(dates.get(), answer.date)), plat::Value(formatted(times.get(), answer.date)),
                    plat::Value(kxtestresults::fieldText(card->quorName())),
                    plat::Value(kxtestresults::fieldText(nameOf(object))), plat::Value(int64_t(answer.correct ? 1 : 0)),
                    plat::Value(int64_t(count)) });
    }
    return lines;
}

std::string KXTestingFunctionsManager::resultsFilePath() const
{
    std::string path = documentPath(stack_);
    if (path.empty()) return {};
    // A stack inside the application's bundle (the standalone player's) writes beside the
    // application: the bundle is not the user's to fill.
    if (plat::Bundle* bundle = plat::Bundle::mainBundle()) {
        // Replacing the path by the bundle's own makes the parent folder the one holding the
        // application: a stack within /Apps/Player.app leads to /Apps.
        const std::string& bundlePath = bundle->bundlePath();
        if (isInsideFolder(path, bundlePath)) path = bundlePath;
    }
    // A bare file name has no parent folder, so the current directory stands in.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return plat::filepath::appending(folder.empty() ? "." : folder, KXTestResultsFileName);
}

void KXTestingFunctionsManager::storeTestingInformation()
{
    // With no answers the file is not touched, and the user name is kept too, since the reset at
    // the end is not reached.
    if (answers_.empty()) return;
    // The failure alert runs modally before the final reset; this reference keeps the manager
    // alive if its owner lets go of it meanwhile.
    plat::Ref<KXTestingFunctionsManager> keep(this);
    const std::string path = resultsFilePath();
    if (!path.empty()) {
        std::string existing;
        int mode = -1; // a new file: the umask decides
        // Of the three outcomes, Unreadable sets no bytes, so it takes the same refusal branch as
        // a file that was read but is not text.
        const ReadOutcome read = readResultsFile(path, existing, mode);
        std::optional<std::string> bytes;
        if (read == ReadOutcome::Missing)
            bytes = kxtestresults::appending({}, stringForStoring());
        else if (read == ReadOutcome::Read)
            bytes = kxtestresults::appending(existing, stringForStoring());
        if (!bytes) {
            // Earlier results that cannot be read are kept as they are.
            plat::log("The quiz results file " + path + " cannot be read as text: it is left as it is and "
                + std::to_string(answers_.size()) + " answers are not written");
            // No system call need have failed here; EACCES merely selects the permissions wording
            // over the disk space one.
            showWriteFailure(EACCES);
        } else if (const int failure = plat::writeFileAtomically(path, bytes->data(), bytes->size(), mode)) {
            plat::log("The quiz results cannot be written to " + path + ": " + std::strerror(failure));
            showWriteFailure(failure);
        }
    }
    // Reached after a write, a failure and an empty path alike, so the next round starts without
    // answers or user name.
    resetTestingInformation();
}

void KXTestingFunctionsManager::showWriteFailure(int errorCode) const
{
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    if (errorCode == ENOSPC || errorCode == EDQUOT) {
        alert->setMessageText(KXAlertsText("Not enough disk space to save testing results"));
        alert->setInformativeText(KXAlertsText("Free some disk space."));
    } else {
        alert->setMessageText(plat::format(
            KXAlertsText("CantSaveTestResultsPermissionsMessage"), { plat::Value(KXTestResultsFileName) }));
        alert->setInformativeText(KXAlertsText("CantSaveTestResultsPermissionsInfoText"));
    }
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->runModal();
}
