/*
 * Moves text between a text object of the stack and a file, reading into the object or writing
 * from it. startInContext checks the target and hands over to read or write, which turn the stored
 * URL into a path, do the transfer and either announce the end or raise an alert. An alert's
 * answer may end the run, open a file panel or force the write; a chosen file is stored and
 * startInContext begins again. So a run can span several calls, with the closures holding the
 * action and textToWrite_ carrying the text across the locked-file alert. The file helpers work on
 * bytes and paths alone.
 */
#include "deckcore/library/KXReadWriteTextAction.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXSystemSharedAttributes.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RTF.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/SavePanel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_PROTOCOL(
    KXReadWriteTextActionTargetObjectAttribute, "KXReadWriteTextActionTargetObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXReadWriteTextActionFileURLAttribute, "KXReadWriteTextActionFileURLAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXReadWriteTextActionModeAttribute, "KXReadWriteTextActionModeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXReadWriteTextActionOperationAttribute, "KXReadWriteTextActionOperationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXReadWriteTextActionAttributes, "KXReadWriteTextActionAttributes",
    &KXReadWriteTextActionTargetObjectAttribute::protocol(), &KXReadWriteTextActionFileURLAttribute::protocol(),
    &KXReadWriteTextActionModeAttribute::protocol(), &KXReadWriteTextActionOperationAttribute::protocol())

namespace {

// Change codes sent around an undo or redo, as the will and did notices are sent around a direct
// change. registerUndo queues both.
constexpr uint32_t kWillUndoOrRedo = 256;
constexpr uint32_t kDidUndoOrRedo = 512;

// What a file system entry is.
enum class Entry { Missing, File, Folder, BrokenLink };

// stat follows links, so a link to a file counts as File and one to a folder as Folder. Whatever
// exists and is no folder is File here, devices included; readFile turns those away later. An
// entry that cannot be reached at all counts as Missing.
Entry entryAt(const std::string& path)
{
    if (path.empty()) return Entry::Missing;
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::File;
    // A link that leads nowhere or in a loop is there, but is no file to use.
    struct stat link { };
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return Entry::BrokenLink;
    return Entry::Missing;
}

// Folders count, because a rich text package is a folder. A broken link counts too, so reading one
// ends in the not-readable alert, not the not-found one.
bool textFileExists(const std::string& path) { return entryAt(path) != Entry::Missing; }

// Locked: the file may not be written by this user (its permission bits deny it, whoever the user
// is, the superuser too).
bool isLocked(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) return false;
    // One permission class decides, as in Unix: owner first, then group, then others. For a file
    // of mode 0464 owned by this user the owner's bit is tested and is clear, so it is locked
    // although its group may write.
    mode_t bit = S_IWOTH;
    if (info.st_uid == ::geteuid())
        bit = S_IWUSR;
    else if (info.st_gid == ::getegid())
        bit = S_IWGRP;
    // access adds what the bits do not show, such as a file system mounted read-only. The bit test
    // is still needed, since access lets the superuser through.
    return !(info.st_mode & bit) || ::access(path.c_str(), W_OK) != 0;
}

std::string lastComponent(const std::string& path)
{
    // Trailing slashes are dropped first: "/a/b.rtfd/" gives "b.rtfd", where a plain search for
    // the last slash would give an empty name. For "/" the result is empty.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string textFolderOf(const std::string& path)
{
    // "/a/b.txt" gives "/a", "/b.txt" gives "/", and a name without a slash gives an empty text,
    // which callers take to mean no folder.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string extensionOf(const std::string& path)
{
    const std::string name = lastComponent(path);
    const size_t dot = name.rfind('.');
    // A dot at the start marks a hidden file, not an extension: ".notes" has none, while "a.b.txt"
    // has "txt". Letter case is kept.
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string percentDecoded(const std::string& text)
{
    gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
    // GLib returns null for a malformed escape. The text is then used as it stands, so a file
    // named "50%" can still be found. A result that is not null belongs to this function and must
    // be freed.
    if (!decoded) return text;
    std::string result = decoded;
    g_free(decoded);
    return result;
}

// Reads a whole file of at most `limit` bytes (following links); false otherwise.
bool readFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes)
{
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat info { };
    // The check is made on the open descriptor, so it concerns the very file that is read below,
    // even if the path is replaced meanwhile.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (size_t(info.st_size) > limit) {
        plat::logFormat("The file %@ is too large to read as text.", { path });
        return false;
    }
    // The size is tested again after reading, because the file may have grown since fstat.
    return plat::readToEnd(fd.fd, bytes) && bytes.size() <= limit;
}

// Writes the bytes to a new file beside `path` and puts it in its place; errno tells a failure.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes)
{
    // The platform call returns the error number, 0 for success. It is put into errno so that the
    // caller can report it with strerror, as for the plain system calls.
    const int failure = plat::writeFileAtomically(path, bytes.data(), bytes.size());
    errno = failure;
    return failure == 0;
}

// The text of plain-text bytes, or null when they hold no text: NUL bytes outside UTF-16.
bool looksBinary(std::span<const uint8_t> bytes)
{
    // UTF-16 text is full of zero bytes, since "A" is 41 00 or 00 41, so a byte order mark exempts
    // the data from the NUL test. True means the bytes are not to be read as text.
    const bool utf16
        = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    return !utf16 && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

// A relative URL as stored: its path, percent escapes kept, without a leading slash.
std::string strictPathOf(const std::string& url)
{
    std::string path = url;
    if (path.rfind("file://", 0) == 0) {
        path = path.substr(7);
        const size_t slash = path.find('/');
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // The cut comes before any decoding. An escaped "%3F" in a file name therefore survives and
    // becomes a question mark only when the caller decodes the path.
    const size_t end = path.find_first_of("?#");
    if (end != std::string::npos) path.resize(end);
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return path;
}

plat::Ref<KXURL> URLOfStoredValue(const plat::Value& value, const char* key)
{
    // Accepts a URL object or a text that is not empty. Null and an empty text give null quietly;
    // only a value of another kind is logged.
    if (auto* url = value.asObject<KXURL>()) return plat::Ref<KXURL>(url);
    if (value.isString() && !value.asString().empty()) return KXURL::URLWithString(value.asString());
    if (!value.isNull() && !(value.isString()))
        plat::logFormat("A stored \"%s\" of the wrong kind (%s) is left out.", { key, value.kindName() });
    return nullptr;
}

KXReadWriteTextAction::FileFinder& fileFinder()
{
    // Held inside the function so that it is built on first use, whenever setFileFinder is called.
    // It stays empty until a finder is set, which read tests for before calling it.
    static KXReadWriteTextAction::FileFinder finder;
    return finder;
}

// Shows the open panel (one file, no folders, of `types`) or the save panel (new folders and
// other types allowed) as a sheet; `done` gets the code (1 for OK) and the chosen file.
void runPanel(KXActionExecutionContext* context, bool open, std::vector<std::string> types,
    std::function<void(int, const std::string&)> done)
{
    if (open) {
        plat::Ref<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(false);
        panel->setAllowedFileTypes(types);
        context->showOpenPanelSheetForDirectoryFileTypes(
            panel.get(), {}, {}, types, [done = std::move(done)](plat::OpenPanel* shown, int code) {
                // Only the first file is passed on. A missing panel or an empty selection becomes
                // an empty path, which panelDidEnd treats like a cancelled panel.
                done(code, shown && !shown->urls().empty() ? shown->urls().front() : std::string());
            });
        return;
    }
    plat::Ref<plat::SavePanel> panel = plat::SavePanel::savePanel();
    // This branch does not look at `types`: a save may use any extension, and the extension then
    // decides the format written.
    panel->setCanCreateDirectories(true);
    panel->setAllowsOtherFileTypes(true);
    context->showSavePanelSheetForDirectoryFile(
        panel.get(), {}, {}, [done = std::move(done)](plat::SavePanel* shown, int code) {
            done(code, shown ? shown->url() : std::string());
        });
}

} // namespace

struct KXReadWriteTextActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXReadWriteTextAction;
        c.adopt(KXReadWriteTextActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.key<A>(
            "targetObjectUID",
            [](const A& a) { return a.targetObjectUID_ ? plat::Value(a.targetObjectUID_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // Goes through the setter, unlike the two URL keys below, so the change is
                // announced and can be undone.
                a.setTargetObjectUID(KXCardActionUIDOfStoredValue(value, "targetObjectUID").get());
            });
        // Loading sets the URL and the flag without undo or notice.
        c.key<A>(
            "relativeFileURL", [](const A& a) { return a.fileURL_ ? plat::Value(a.fileURL_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // Both URL keys fill the same field, and the key under which the value arrives
                // decides the flag. A value that gives no URL leaves field and flag alone, so they
                // stay a matching pair.
                if (plat::Ref<KXURL> url = URLOfStoredValue(value, "relativeFileURL")) {
                    a.fileURL_ = url;
                    a.relativeToStack_ = true;
                }
            });
        c.key<A>(
            "fileURL", [](const A& a) { return a.fileURL_ ? plat::Value(a.fileURL_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                if (plat::Ref<KXURL> url = URLOfStoredValue(value, "fileURL")) {
                    a.fileURL_ = url;
                    a.relativeToStack_ = false;
                }
            });
        c.key<A>(
            "operationAsString", [](const A& a) { return plat::Value(a.operationAsString()); },
            [](A& a, const plat::Value& value) {
                // A value that is no text becomes an empty one, which matches neither word. It is
                // thus logged and the present operation stays; the mode below is read the same
                // way.
                const std::string text = value.isString() ? value.asString() : std::string();
                if (text == "read")
                    a.setOperation(A::Read);
                else if (text == "write")
                    a.setOperation(A::Write);
                else
                    plat::log("A stored read/write operation that is neither \"read\" nor \"write\" is left out.");
            });
        c.key<A>(
            "modeAsString", [](const A& a) { return plat::Value(a.modeAsString()); },
            [](A& a, const plat::Value& value) {
                const std::string text = value.isString() ? value.asString() : std::string();
                if (text == "append")
                    a.setMode(A::Append);
                else if (text == "replace")
                    a.setMode(A::Replace);
                else
                    plat::log("A stored read/write mode that is neither \"append\" nor \"replace\" is left out.");
            });
    }
};

QUOR_DEFINE_CLASS(KXReadWriteTextAction, "KXReadWriteTextAction", &KXReadWriteTextActionStoring::configure)

void KXReadWriteTextAction::setFileFinder(FileFinder finder) { fileFinder() = std::move(finder); }

// MARK: Attributes

void KXReadWriteTextAction::notifyUndoOrRedoChange(uint32_t change, const plat::Protocol& attribute)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, this);
}

void KXReadWriteTextAction::registerUndo(const plat::Protocol& attribute, std::function<void()> undo)
{
    // An action without an undo manager still changes; it just leaves no undo steps.
    plat::UndoManager* manager = undoManager();
    if (!manager) return;
    plat::Ref<KXReadWriteTextAction> keep(this);
    const plat::Protocol* which = &attribute;
    // Undone in the reverse order: 256, the old value, 512.
    manager->registerUndo(this, [keep, which] { keep->notifyUndoOrRedoChange(kDidUndoOrRedo, *which); });
    // `undo` calls the setter again, and that call registers three fresh steps for the opposite
    // direction. The two notice steps register nothing themselves.
    manager->registerUndo(this, std::move(undo));
    manager->registerUndo(this, [keep, which] { keep->notifyUndoOrRedoChange(kWillUndoOrRedo, *which); });
}

void KXReadWriteTextAction::setTargetObjectUID(KXUID* uid)
{
    // The test must come before registerUndo, or setting an equal identifier would leave undo
    // steps that change nothing.
    if (KXCardActionSameUID(uid, targetObjectUID_.get())) return;
    plat::Ref<KXReadWriteTextAction> keep(this);
    registerUndo(KXReadWriteTextActionTargetObjectAttribute::protocol(),
        [keep, old = targetObjectUID_] { keep->setTargetObjectUID(old.get()); });
    // isValid depends on the target, so the validation status is announced together with it. The
    // file, mode and operation do not enter into isValid, and their setters announce only their
    // own attribute.
    plat::Ref<NSEProtocolSet> attributes = plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXActionValidationStatusAttribute::protocol(), &KXReadWriteTextActionTargetObjectAttribute::protocol() });
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    // Listeners must see the old value at the first notice and the new one at the second, so the
    // assignment stays between the two.
    center->notifyChangeOfAttributeSetOfObjectWithUserInfo(KXAttributeWillChange, attributes.get(), this);
    targetObjectUID_ = uid;
    center->notifyChangeOfAttributeSetOfObjectWithUserInfo(KXAttributeDidChange, attributes.get(), this);
}

void KXReadWriteTextAction::setFileURLRelativeToStack(KXURL* url, bool relative)
{
    const bool sameURL = url == fileURL_.get() || (url && fileURL_ && url->isEqual(fileURL_.get()));
    // The same URL with the other flag is a real change, because absoluteFilePath then resolves it
    // differently.
    if (sameURL && relative == relativeToStack_) return;
    plat::Ref<KXReadWriteTextAction> keep(this);
    // URL and flag are captured together, as either one alone would restore a file that was never
    // set.
    registerUndo(
        KXReadWriteTextActionFileURLAttribute::protocol(), [keep, old = fileURL_, wasRelative = relativeToStack_] {
            keep->setFileURLRelativeToStack(old.get(), wasRelative);
        });
    KXCardActionAnnounce(this, KXAttributeWillChange, { &KXReadWriteTextActionFileURLAttribute::protocol() });
    fileURL_ = url;
    relativeToStack_ = relative;
    KXCardActionAnnounce(this, KXAttributeDidChange, { &KXReadWriteTextActionFileURLAttribute::protocol() });
}

void KXReadWriteTextAction::setMode(int32_t mode)
{
    // Any number is accepted. Running compares the mode with Append only, so every other value
    // acts as Replace.
    if (mode == mode_) return;
    plat::Ref<KXReadWriteTextAction> keep(this);
    registerUndo(KXReadWriteTextActionModeAttribute::protocol(), [keep, old = mode_] { keep->setMode(old); });
    KXCardActionAnnounce(this, KXAttributeWillChange, { &KXReadWriteTextActionModeAttribute::protocol() });
    mode_ = mode;
    KXCardActionAnnounce(this, KXAttributeDidChange, { &KXReadWriteTextActionModeAttribute::protocol() });
}

void KXReadWriteTextAction::setOperation(int32_t operation)
{
    // Any number is accepted here too, but startInContext ends at once for a value that is neither
    // Read nor Write.
    if (operation == operation_) return;
    plat::Ref<KXReadWriteTextAction> keep(this);
    registerUndo(
        KXReadWriteTextActionOperationAttribute::protocol(), [keep, old = operation_] { keep->setOperation(old); });
    KXCardActionAnnounce(this, KXAttributeWillChange, { &KXReadWriteTextActionOperationAttribute::protocol() });
    operation_ = operation;
    KXCardActionAnnounce(this, KXAttributeDidChange, { &KXReadWriteTextActionOperationAttribute::protocol() });
}

void KXReadWriteTextAction::storeAbsolutePathWithoutUndo(const std::string& path)
{
    // Used for files found or chosen during a run, which should not appear as edits to undo. The
    // change is still announced. Disabling and enabling must stay paired on the same manager, or
    // undo would remain off after the run.
    plat::UndoManager* manager = undoManager();
    if (manager) manager->disableUndoRegistration();
    setFileURLRelativeToStack(KXURL::fileURLWithPath(path).get(), false);
    if (manager) manager->enableUndoRegistration();
}

// MARK: Paths

std::string KXReadWriteTextAction::relativeStrictPath() const
{
    return fileURL_ ? strictPathOf(fileURL_->absoluteString()) : std::string();
}

std::string KXReadWriteTextAction::absoluteFilePath()
{
    if (!fileURL_) return {};
    if (!relativeToStack_) {
        const std::string& text = fileURL_->absoluteString();
        // A file URL goes through KXPathOfFileURL. A text that is neither a file URL nor begins
        // with a slash gives an empty path, which callers take as no file.
        if (text.rfind("file:", 0) == 0) return KXPathOfFileURL(text);
        // A bare absolute path, as older files may hold.
        return !text.empty() && text.front() == '/' ? percentDecoded(text) : std::string();
    }
    KXStackDocument* document = this->document();
    const std::string stackPath = document ? document->auxillaryPath() : std::string();
    // With the stack at "/home/me/My.stack" and the stored "notes%20a.txt", the folder is
    // "/home/me" and the result "/home/me/notes a.txt". A stack without a path has no folder, so
    // the result is empty.
    const std::string folder = textFolderOf(stackPath);
    const std::string relative = percentDecoded(relativeStrictPath());
    if (folder.empty() || relative.empty()) return {};
    // The root folder already ends in a slash; joining it like the others would give
    // "//notes.txt".
    return folder == "/" ? "/" + relative : folder + "/" + relative;
}

std::string KXReadWriteTextAction::filePath() const
{
    if (!fileURL_) return {};
    // A relative path is returned without the stack's folder, so there is a name to show in alerts
    // even when the stack has no path yet.
    if (relativeToStack_) return percentDecoded(relativeStrictPath());
    return const_cast<KXReadWriteTextAction*>(this)->absoluteFilePath();
}

std::string KXReadWriteTextAction::fileName() const { return lastComponent(filePath()); }

// MARK: Reading and writing files

plat::Ref<plat::AttributedString> KXReadWriteTextAction::readAttributedStringFromPath(
    const std::string& path, const plat::Dictionary& plainAttributes, bool* wasPlain)
{
    // Set at the start so that each failing return leaves a defined answer; it becomes true only
    // once the bytes have passed as plain text.
    if (wasPlain) *wasPlain = false;
    std::string file = path;
    if (entryAt(path) == Entry::Folder) {
        // A rich text package: its text is "TXT.rtf".
        file = path + "/TXT.rtf";
    }
    std::vector<uint8_t> bytes;
    if (!readFile(file, MaximumFileSize, bytes)) return nullptr;
    // The content decides, not the extension: rich text in a file named "a.txt" is read as rich
    // text, and a file named "a.rtf" without the signature is tried as plain text. plainAttributes
    // apply to plain text only.
    if (plat::hasRTFSignature(bytes)) {
        plat::Error error;
        plat::Ref<plat::AttributedString> text = plat::attributedStringFromRTF(bytes, &error);
        if (!text) plat::logFormat("The rich text of %@ cannot be read.", { file });
        return text;
    }
    // Refused before conversion, so that a picture or program does not end up in the text object
    // as garbage.
    if (looksBinary(bytes)) {
        plat::logFormat("The file %@ holds no text.", { file });
        return nullptr;
    }
    if (wasPlain) *wasPlain = true;
    return plat::attributedStringFromFileContents(bytes, plainAttributes);
}

bool KXReadWriteTextAction::writeAttributedStringToPath(
    const plat::AttributedString& text, const std::string& path, std::optional<mode_t> mode)
{
    // Caught here because the steps below would otherwise build names from an empty path. The
    // caller sees an ordinary failure and shows its alert.
    if (path.empty()) {
        plat::log("The text cannot be written: the action names no file (or a file beside a stack never saved).");
        return false;
    }
    // Taken from the path as named, before links are resolved. A link "a.rtf" that leads to
    // "b.txt" therefore puts rich text into "b.txt".
    const std::string extension = extensionOf(path);
    // A link to a file is written through: the file it leads to is replaced, the link stays.
    std::string writtenTo = path;
    // realpath fails for a file that does not exist yet, and the path is then used as given. The
    // buffer it returns comes from malloc and must be freed.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        writtenTo = resolved;
        std::free(resolved);
    }
    bool written = false;
    // A file with the extension "doc" receives the same RTF bytes as one with "rtf".
    if (extension == "rtf" || extension == "doc") {
        const plat::Data rtf = plat::RTFFromAttributedString(text, { 0, text.length() });
        written = writeFileAtomically(writtenTo, rtf.span());
    } else if (extension == "rtfd") {
        // The package is made beside the old one and takes its place.
        const plat::Data rtf = plat::RTFFromAttributedString(text, { 0, text.length() });
        // For "/d/a.rtfd" the pattern is "/d/.a.rtfd.XXXXXX". Staying in the same folder keeps the
        // renames below within one file system, where they need no copying.
        std::string made = textFolderOf(writtenTo) + "/." + lastComponent(writtenTo) + ".XXXXXX";
        // mkdtemp writes the chosen name into its argument, so it needs a changeable buffer that
        // ends in a zero byte.
        std::vector<char> pattern(made.begin(), made.end());
        pattern.push_back('\0');
        if (::mkdtemp(pattern.data())) {
            made = pattern.data();
            written = writeFileAtomically(made + "/TXT.rtf", rtf.span());
            if (written && entryAt(writtenTo) == Entry::Folder) {
                // A folder that is not empty cannot be replaced by rename, so the old package
                // first moves aside. If the new one then cannot take its place, the old one is
                // moved back; it is deleted only after the exchange has worked.
                const std::string old = made + ".old";
                written = ::rename(writtenTo.c_str(), old.c_str()) == 0;
                if (written) {
                    written = ::rename(made.c_str(), writtenTo.c_str()) == 0;
                    if (written)
                        (void)plat::filepath::removeTreeAt(AT_FDCWD, old, old, plat::filepath::TreeRemoval::Strict);
                    else
                        (void)::rename(old.c_str(), writtenTo.c_str());
                }
            } else if (written)
                written = ::rename(made.c_str(), writtenTo.c_str()) == 0;
            // Clears away the unfinished package. The text file goes first, because rmdir removes
            // only empty folders.
            if (!written) {
                ::unlink((made + "/TXT.rtf").c_str());
                ::rmdir(made.c_str());
            }
        }
    } else {
        std::string characters;
        // Lines end in CR LF in plain files: "a\nb" has three bytes here and four in the file,
        // "a\r\nb".
        for (char c : text.string()) {
            if (c == '\n') characters += '\r';
            characters += c;
        }
        written = writeFileAtomically(writtenTo,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(characters.data()), characters.size()));
    }
    if (!written) {
        plat::logFormat("The text cannot be written to %@: %s.", { writtenTo, std::strerror(errno) });
        return false;
    }
    // The file or package just put in place is a new one, so the permissions of the old one have
    // to be set again. A failure here does not undo a completed write.
    if (mode) (void)::chmod(writtenTo.c_str(), *mode);
    return true;
}

// MARK: Running

bool KXReadWriteTextAction::isValid() const
{
    // Only the target is looked at. A missing or unreadable file does not make the action invalid;
    // it shows up when the action runs.
    return targetObjectUID_
        && KXCardActionObjectInStack(const_cast<KXReadWriteTextAction*>(this), targetObjectUID_.get());
}

void KXReadWriteTextAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXReadWriteTextAction> keep(this);
    if (operation_ != Read && operation_ != Write) {
        notifyDidFinish();
        return;
    }
    KXNode* target = KXCardActionObjectInStack(this, targetObjectUID_.get());
    // write and read use KXTextAttributes of the target without testing it again, so this check
    // must come before both.
    if (!target || !plat::query<KXSystemTextViewAttribute>(target) || !plat::query<KXTextAttributes>(target)) {
        show(missingObjectAlert().get(), context, false);
        return;
    }
    if (operation_ == Write)
        write(context, target);
    else
        read(context, target);
}

void KXReadWriteTextAction::write(KXActionExecutionContext* context, plat::Object* target)
{
    // A stack never saved has no folder: the relative URL stays, and the write fails below.
    if (relativeToStack_ && !absoluteFilePath().empty()) storeAbsolutePathWithoutUndo(absoluteFilePath());
    const std::string path = absoluteFilePath();
    // Looked up once, and the decisions below rest on this answer. An empty path counts as
    // Missing.
    const Entry entry = entryAt(path);
    if (fileURL_ && entry == Entry::Missing) {
        // Every enclosing folder must be there.
        std::string prefix;
        // Starts behind the root slash. For "/a/b/c.txt" the loop tests "/a" and "/a/b" and stops
        // without testing the file itself. An empty path leaves at once, and
        // writeAttributedStringToPath refuses it further down.
        size_t from = 1;
        while (true) {
            const size_t slash = path.find('/', from);
            if (slash == std::string::npos) break;
            prefix = path.substr(0, slash);
            from = slash + 1;
            if (!prefix.empty() && entryAt(prefix) != Entry::Folder) {
                // The alert gets the context, so its first button can lead to a panel for choosing
                // another file.
                show(fileForWritingNotFoundAlert().get(), context, true);
                return;
            }
        }
    }
    if (entry == Entry::BrokenLink) {
        plat::logFormat("The file %@ is a link that leads nowhere.", { path });
        show(cannotWriteToFileAlert().get(), context, false);
        return;
    }
    std::optional<mode_t> mode;
    struct stat info { };
    // Keeps the permission bits along with the set-user, set-group and sticky bits. Without them
    // the replacement file would have the permissions of a new one.
    if (entry != Entry::Missing && ::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

    plat::Ref<plat::MutableAttributedString> text = plat::MutableAttributedString::create();
    // Appending to a missing file is no error; the file is simply made with the object's text.
    if (mode_ == Append && entry != Entry::Missing) {
        plat::Ref<plat::AttributedString> old = readAttributedStringFromPath(path, {});
        // Giving up here protects the old contents: going on would replace the file with the new
        // text alone.
        if (!old) {
            show((isLocked(path) ? cannotWriteToFileAlert() : cannotReadFromFileAlert()).get(), context, false);
            return;
        }
        text->appendAttributedString(*old);
    }
    // A target without text adds nothing, so in Replace mode the file becomes empty.
    if (plat::Ref<plat::AttributedString> own = plat::query<KXTextAttributes>(target)->quorText())
        text->appendAttributedString(*own);

    if (entry != Entry::Missing && isLocked(path)) {
        // The finished text waits in the member for the alert's answer. It is the text as it was
        // when the run began, whatever happens to the object while the alert is up.
        textToWrite_ = text;
        plat::Ref<KXReadWriteTextAction> keep(this);
        plat::Ref<KXActionExecutionContext> running(context);
        if (!context) {
            // Nobody can be asked without a context, so the answer is taken to be the second
            // button. That releases the waiting text and ends the run without writing.
            lockedFileAlertDidEnd(KXAlert::SecondButtonReturn, nullptr);
            return;
        }
        context->displayAlert(
            fileLockedAlert().get(), [keep, running](int code) { keep->lockedFileAlertDidEnd(code, running.get()); });
        return;
    }
    if (writeAttributedStringToPath(*text, path, mode))
        notifyDidFinish();
    else
        show(cannotWriteToFileAlert().get(), context, false);
}

void KXReadWriteTextAction::read(KXActionExecutionContext* context, plat::Object* target)
{
    // Tested before the file is searched for, so a read-only target neither opens a file panel nor
    // changes the stored URL.
    auto* editable = plat::query<KXSystemEditableAttribute>(target);
    if (!editable || !editable->isEditable()) {
        show(textViewIsReadOnlyAlert().get(), context, false);
        return;
    }
    std::string path = absoluteFilePath();
    if (!textFileExists(path)) path.clear();
    // Only an absolute URL is searched for, and only when a finder is set. A relative one already
    // points beside the stack.
    if (path.empty() && fileURL_ && !relativeToStack_ && fileFinder()) {
        // Looked for near the stack, as a moved stack link is.
        KXStackDocument* document = this->document();
        const std::string folder = textFolderOf(document ? document->auxillaryPath() : std::string());
        const std::string found
            = fileFinder()(fileURL_->absoluteString(), folder.empty() ? std::string() : KXFileURLWithPath(folder));
        // The finder returning the URL it was given means it found nothing new. Other answers are
        // still checked on disk before they are used.
        const std::string foundPath = found != fileURL_->absoluteString() ? KXPathOfFileURL(found) : std::string();
        if (textFileExists(foundPath)) path = foundPath;
    }
    if (path.empty()) {
        show(fileNotFoundAlert().get(), context, true);
        return;
    }
    // Remembers where the file was found, so the next run goes straight to it. This also turns a
    // relative URL into an absolute one; an absolute URL that worked is left alone.
    if (relativeToStack_ || path != absoluteFilePath()) storeAbsolutePathWithoutUndo(path);
    auto* textView = plat::query<KXTextAttributes>(target);
    // Passed along so that plain text, which has no look of its own, takes on that of the target.
    const plat::Dictionary attributes = textView->quorTextAttributes();
    plat::Ref<plat::AttributedString> read = readAttributedStringFromPath(path, attributes);
    if (!read) {
        show(fileIsNotReadableAlert().get(), context, false);
        return;
    }
    plat::Ref<plat::MutableAttributedString> text;
    // In Append mode the file's text goes behind the present text. In Replace mode, or when the
    // object has no text, the result starts empty. The object is changed once, with the complete
    // text.
    plat::Ref<plat::AttributedString> old = mode_ == Append ? textView->quorText() : nullptr;
    text = old ? plat::MutableAttributedString::createWithAttributedString(*old)
               : plat::MutableAttributedString::create();
    text->appendAttributedString(*read);
    textView->setQuorText(*text);
    notifyDidFinish();
}

void KXReadWriteTextAction::show(KXAlert* alert, KXActionExecutionContext* context, bool withContext)
{
    // No alert can appear without a context, so the run ends here; otherwise no answer would ever
    // come to end it.
    if (!context) {
        notifyDidFinish();
        return;
    }
    plat::Ref<KXReadWriteTextAction> keep(this);
    // With withContext false the answer arrives with a null context, and alertDidEnd then ends the
    // run whichever button was pressed. True is for the alerts whose first button offers a file
    // panel.
    plat::Ref<KXActionExecutionContext> running(withContext ? context : nullptr);
    context->displayAlert(alert, [keep, running](int code) { keep->alertDidEnd(code, running.get()); });
}

void KXReadWriteTextAction::alertDidEnd(int returnCode, KXActionExecutionContext* context)
{
    if (context && returnCode == KXAlert::FirstButtonReturn)
        askUserToLocateTheFileInContext(context);
    else
        notifyDidFinish();
}

void KXReadWriteTextAction::lockedFileAlertDidEnd(int returnCode, KXActionExecutionContext* context)
{
    plat::Ref<KXReadWriteTextAction> keep(this);
    // Taken out of the member first, so no way out of this method leaves an old text behind for a
    // later run.
    plat::Ref<plat::MutableAttributedString> text = std::move(textToWrite_);
    if (returnCode == KXAlert::FirstButtonReturn && context) {
        // The waiting text is not needed on this way: after the panel startInContext runs again
        // and builds the text anew for the chosen file.
        askUserToSaveAsInContext(context);
        return;
    }
    // The third button alone forces the write. The second button, an unknown code or a missing
    // text ends the run with the file untouched.
    if (returnCode != KXAlert::ThirdButtonReturn || !text) {
        notifyDidFinish();
        return;
    }
    // Written anyway: a new file takes the old one's place (which needs no write permission on
    // the file) and is given its permissions, so a locked file is locked again.
    const std::string path = absoluteFilePath();
    std::optional<mode_t> mode;
    struct stat info { };
    // Read afresh, because the file's permissions may have changed while the alert was showing.
    if (::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
    if (writeAttributedStringToPath(*text, path, mode))
        notifyDidFinish();
    else
        show(cannotWriteToFileAlert().get(), context, false);
}

void KXReadWriteTextAction::askUserToLocateTheFileInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXReadWriteTextAction> keep(this);
    plat::Ref<KXActionExecutionContext> running(context);
    // The same closure shape serves both panels, as panelDidEnd does not need to know which one
    // was shown. It owns the action and the context until the panel closes.
    runPanel(context, true, { "rtf", "txt", "doc", "rtfd" },
        [keep, running](int code, const std::string& path) { keep->panelDidEnd(code, path, running.get()); });
}

void KXReadWriteTextAction::askUserToSaveAsInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXReadWriteTextAction> keep(this);
    plat::Ref<KXActionExecutionContext> running(context);
    runPanel(context, false, {},
        [keep, running](int code, const std::string& path) { keep->panelDidEnd(code, path, running.get()); });
}

void KXReadWriteTextAction::panelDidEnd(
    int returnCode, const std::string& chosenPath, KXActionExecutionContext* context)
{
    plat::Ref<KXReadWriteTextAction> keep(this);
    // Anything but OK with a file ends the run, so cancelling the panel is the way out of repeated
    // attempts.
    if (returnCode != 1 || chosenPath.empty()) {
        notifyDidFinish();
        return;
    }
    storeAbsolutePathWithoutUndo(chosenPath);
    // The run begins again from the top with the new file, checks included. If that file fails as
    // well, the same alerts can appear again.
    startInContext(context);
}

// MARK: Alerts

namespace {

plat::Ref<KXAlert> cannotPerformAlert(const char* informativeKey)
{
    // Adds no buttons of its own. These alerts only inform, and the answer does not matter, since
    // they are shown without passing the context on.
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("KXCannotPerformActionAlertMessageText"));
    alert->setInformativeText(KXAlertsText(informativeKey));
    return alert;
}

plat::Ref<KXAlert> fileAlert(
    const char* informativeKey, const std::string& name, std::initializer_list<const char*> buttons)
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("ReadWriteTextFileMissingAlertMessage"));
    alert->setInformativeText(plat::format(KXAlertsText(informativeKey), { name }));
    // The order of the list matters: the answers are told apart by position, so the first title
    // belongs to FirstButtonReturn.
    for (const char* button : buttons) alert->addButtonWithTitle(KXAlertsText(button));
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    return alert;
}

} // namespace

plat::Ref<KXAlert> KXReadWriteTextAction::missingObjectAlert() const
{
    return cannotPerformAlert("KXObjectIsMissingAlertInformativeText");
}
plat::Ref<KXAlert> KXReadWriteTextAction::textViewIsReadOnlyAlert() const
{
    return cannotPerformAlert("KXTextViewIsReadOnlyAlertAlertInformativeText");
}
// For a file that cannot be read into the object. The next alert is for the old contents that
// cannot be read when text is to be appended.
plat::Ref<KXAlert> KXReadWriteTextAction::fileIsNotReadableAlert() const
{
    return cannotPerformAlert("KXFileIsNotReadableAlertInformativeText");
}
plat::Ref<KXAlert> KXReadWriteTextAction::cannotReadFromFileAlert() const
{
    return cannotPerformAlert("KXCannotReadFromFileAlertInformativeText");
}
plat::Ref<KXAlert> KXReadWriteTextAction::cannotWriteToFileAlert() const
{
    return cannotPerformAlert("KXCannotWriteToFileAlertInformativeText");
}
plat::Ref<KXAlert> KXReadWriteTextAction::fileNotFoundAlert() const
{
    return fileAlert("ReadWriteTextFileMissingAlertInformativeText", fileName(),
        { "ReadWriteTextFileMissingAlertFirstButtonTitle", "ReadWriteTextFileMissingAlertSecondButtonTitle" });
}
plat::Ref<KXAlert> KXReadWriteTextAction::fileForWritingNotFoundAlert() const
{
    return fileAlert("ReadWriteTextFileForWritingMissingAlertInformativeText", fileName(),
        { "ReadWriteTextFileForWritingMissingAlertFirstButtonTitle",
            "ReadWriteTextFileForWritingMissingAlertSecondButtonTitle" });
}
// Its three buttons match the branches of lockedFileAlertDidEnd in this order: save elsewhere,
// give up, write anyway.
plat::Ref<KXAlert> KXReadWriteTextAction::fileLockedAlert() const
{
    return fileAlert("ReadWriteTextFileLockedAlertInformativeText", fileName(),
        { "ReadWriteTextFileLockedAlertFirstButtonTitle", "ReadWriteTextFileLockedAlertSecondButtonTitle",
            "ReadWriteTextFileLockedAlertThirdButtonTitle" });
}

// MARK: Storing, merging

std::vector<std::string> KXReadWriteTextAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "targetObjectUID" });
    // The flag has no key of its own; the choice between the two names records it, and loading
    // sets it back from the name. Without a URL neither key is listed.
    if (fileURL_) extraAppendKeys(keys, { relativeToStack_ ? "relativeFileURL" : "fileURL" });
    extraAppendKeys(keys, { "operationAsString", "modeAsString" });
    return keys;
}

plat::Ref<KXAction> KXReadWriteTextAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    // An action whose target is among the replaced objects is not copied, and the caller gets
    // null. The list is brought into canonical form first, so different spellings of one
    // identifier still match.
    if (targetObjectUID_ && KXLibraryActionMerges::canonicalUIDs(replaced).contains(targetObjectUID_->stringValue()))
        return nullptr;
    return KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
}
