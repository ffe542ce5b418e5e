// export_stack STACK --html5 OUTDIR: the stack's web form, as a web player of our own reads it.
//
// OUTDIR receives:
//   stack.json      the stack's dictionary (the model's answer) with, per card, "unsupported":
//                   the texts of what the web player does not show of that card
//   Resources/      every media item the dictionaries refer to, under its JSON-safe name, and each
//                   card's "background_<UID>.png" and "preview_<UID>.png"
//   index.html      a viewer: index.html?card=N shows card N at the card's size, with no margins,
//                   every object placed by the dictionary's numbers in CSS pixels
//
// The export's context answers the model as the web export does: one document type for the plain
// web player, no linked stacks, the group records that let the objects of a card group share one
// picture, and the media it is handed, written once each.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "tools/export_stack/ExportStack.h"

#include <cstdio>
#include <fstream>
#include <json-glib/json-glib.h>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Used both for the driver's answer to the model and for the questions about unsupported features,
// so that the dictionaries and the "unsupported" lists speak of the same document type.
constexpr const char* kWebDocumentType = "KXHTML5DocumentType";

// Stands between the model and this tool while the stack builds its dictionary. The model records
// names, converted media and media items here and can look the first two up again;
// exportStackHTML5 reads the media list afterwards and writes the files. Media are held by
// reference, so they last as long as the driver.
class HTML5ExportDriver : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(HTML5ExportDriver, plat::Object)
public:
    const std::string& documentType() const override { return type_; }
    KXDocument* document() const override { return document_; }
    // An empty name goes with the refusal in shouldAddLinkedStacks: links to other stacks get no
    // name and are not collected.
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool flag) override { terminate_ = flag; }
    bool shouldTerminateExport() const override { return terminate_; }

    // Null means that the UID is null or has no name yet. The pointer leads into the table itself;
    // entries are not erased, so it stays good while the driver lives, but a later name for the
    // same UID changes the string behind it.
    const std::string* mediaNameForUID(const KXUID* uid) const override
    {
        auto found = uid ? names_.find(uid->stringValue()) : names_.end();
        return found == names_.end() ? nullptr : &found->second;
    }
    // The pointer is borrowed: the table's reference keeps the item alive until the key is given
    // another item or is erased.
    KXNewMedia* convertedMediaForKey(const std::string& key) const override
    {
        auto found = converted_.find(key);
        return found == converted_.end() ? nullptr : found->second.get();
    }
    // Null removes the entry, so a later lookup answers null just as for a key that was never set.
    void setConvertedMediaForKey(KXNewMedia* media, const std::string& key) override
    {
        if (media)
            converted_[key] = media;
        else
            converted_.erase(key);
    }
    // A second name for the same UID replaces the first, and a null UID is ignored.
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) override
    {
        if (uid) names_[uid->stringValue()] = name;
    }
    // Keeps the order of arrival and does not look for repeats; exportStackHTML5 drops them by
    // export name when it writes the files.
    void addMedia(KXNewMedia* media) override
    {
        if (media) media_.emplace_back(media);
    }
    // The two group lookups answer an empty string for a group with no record, where
    // mediaNameForUID answers null. Pictures and shapes have separate tables, so one group can
    // have a name in each.
    std::string mediaNameForGroupUID(const KXUID* uid) override { return find(groupImages_, uid); }
    std::string shapeNameForGroupUID(const KXUID* uid) override { return find(groupShapes_, uid); }
    void addGroupUIDWithMediaName(const KXUID* uid, const std::string& name) override
    {
        if (uid) groupImages_[uid->stringValue()] = name;
    }
    void addGroupUIDWithShapeName(const KXUID* uid, const std::string& name) override
    {
        if (uid) groupShapes_[uid->stringValue()] = name;
    }

    void setDocument(KXDocument* document) { document_ = document; }
    const std::vector<plat::Ref<KXNewMedia>>& media() const { return media_; }

protected:
    ~HTML5ExportDriver() override = default;

private:
    // A null UID is treated as one that is not in the table, so callers need no check of their
    // own.
    static std::string find(const std::map<std::string, std::string>& table, const KXUID* uid)
    {
        auto found = uid ? table.find(uid->stringValue()) : table.end();
        return found == table.end() ? std::string() : found->second;
    }

    const std::string type_ = kWebDocumentType;
    // A plain pointer that does not keep the document alive. In exportStackHTML5 the document is
    // declared before the driver and so outlives it.
    KXDocument* document_ = nullptr;
    bool terminate_ = false;
    std::map<std::string, plat::Ref<KXNewMedia>> converted_;
    std::vector<plat::Ref<KXNewMedia>> media_;
    // Keyed by the UID's string value, not its address, so two UID objects with the same text find
    // the same entry.
    std::map<std::string, std::string> names_, groupImages_, groupShapes_;
};

// Replaces what the file held before. A file that cannot be opened leaves the stream failed, and
// writing does not clear that, so the one test at the end covers the open as well.
bool writeBytes(const fs::path& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    return bool(out);
}

// A missing picture or an empty PNG answers false before the file is opened, so a file already at
// that path stays as it was.
bool writePNG(const fs::path& path, plat::PlatformImage* picture)
{
    if (!picture) return false;
    const plat::Data png = quorPNGRepresentation(*picture);
    return png.size() > 0 && writeBytes(path, png.bytes(), png.size());
}

// The item's bytes under its export name in `resources`: its file copied, else its bytes, else
// its picture as PNG. False when it has none of them.
bool writeMedia(KXNewMedia* media, const fs::path& resources)
{
    const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media);
    if (name.empty()) return false;
    const fs::path target = resources / name;
    // A failed copy is not the end: the error is dropped and the item's bytes are tried next. An
    // existing target is overwritten, so a second export into the same folder works.
    if (std::optional<std::string> file = media->fullPathToMediaFile()) {
        std::error_code error;
        fs::copy_file(*file, target, fs::copy_options::overwrite_existing, error);
        if (!error) return true;
    }
    // Once there are bytes to write, the result of writing them is final; the PNG below is tried
    // only when the item has no bytes or an empty block.
    if (std::optional<plat::Data> bytes = media->mediaData(); bytes && bytes->size() > 0)
        return writeBytes(target, bytes->bytes(), bytes->size());
    const plat::Data png = media->imagePNGRepresentation();
    return png.size() > 0 && writeBytes(target, png.bytes(), png.size());
}

// Builds the JSON tree depth first, calling itself for each member and element. The caller owns
// the node returned: for nested values json-glib takes it over when it is added to its object or
// array, and writeJSON releases the outermost one.
JsonNode* jsonOf(const plat::Value& value)
{
    JsonNode* node = json_node_alloc();
    if (value.isDictionary()) {
        JsonObject* object = json_object_new();
        for (const auto& [key, member] : value.asDictionary())
            json_object_set_member(object, key.c_str(), jsonOf(member));
        json_node_init_object(node, object);
        // The node took its own reference to the object when it was initialised, so the one from
        // json_object_new is given up here. The array below is handled in the same way.
        json_object_unref(object);
    } else if (value.isArray()) {
        JsonArray* array = json_array_new();
        for (const plat::Value& element : value.asArray()) json_array_add_element(array, jsonOf(element));
        json_node_init_array(node, array);
        json_array_unref(array);
    } else if (value.isString()) {
        json_node_init_string(node, value.asString().c_str());
    } else if (value.isBool()) {
        // Tested before numbers, so a value that answers to both kinds is written as true or
        // false, not as a number.
        json_node_init_boolean(node, value.asBool());
    } else if (value.isNumber()) {
        // Numbers of every kind go out as doubles, so a whole 7 becomes 7.0. The viewer passes its
        // coordinates and sizes through parseFloat, which reads both forms alike.
        json_node_init_double(node, value.asDouble());
    } else {
        json_node_init_null(node);
    }
    return node;
}

bool writeJSON(const plat::Value& value, const fs::path& path)
{
    // The generator does not take over this reference, so both the generator and the root are
    // released below, on success and on failure alike.
    JsonNode* root = jsonOf(value);
    JsonGenerator* generator = json_generator_new();
    json_generator_set_root(generator, root);
    json_generator_set_pretty(generator, true);
    GError* error = nullptr;
    const bool written = json_generator_to_file(generator, path.c_str(), &error);
    if (error) {
        std::fprintf(stderr, "export_stack: cannot write %s: %s\n", path.c_str(), error->message);
        g_error_free(error);
    }
    g_object_unref(generator);
    json_node_unref(root);
    return written;
}

// The set decides whether a text is new and the array keeps the order of first appearance: "A",
// "B", "A" gives "A", "B". Empty texts are dropped.
void addText(plat::Array& texts, std::set<std::string>& seen, const std::string& text)
{
    if (!text.empty() && seen.insert(text).second) texts.push_back(plat::Value(text));
}

// The card as the player draws it with none of its objects (its colour or gradient and its
// painting); the painting alone when the player's drawing is not to be had.
plat::Ref<plat::PlatformImage> cardBackdrop(KXCard* card)
{
    // Each object is kept with the flag it had, because some may be hidden already. With flags
    // false, true, false, all three are hidden for the drawing and then get false, true, false
    // back; showing everything again would reveal the second.
    std::vector<std::pair<plat::Ref<KXConcreteCardObject>, bool>> objects;
    for (const plat::Ref<KXNode>& child : card->quorChildren())
        if (auto* object = plat::objectCast<KXConcreteCardObject>(child.get())) {
            objects.emplace_back(object, object->isHiddenInPlayer());
            object->setHiddenInPlayer(true);
        }
    plat::Ref<plat::PlatformImage> drawn = KXUserObjectVisualExtensions::imageForPlayerOfSize(card, card->cardSize());
    // The flags go back before the function returns, because the preview and the list of
    // unsupported features are made from the same card right afterwards.
    for (auto& [object, hidden] : objects) object->setHiddenInPlayer(hidden);
    return drawn ? drawn : KXHTML5ExporterHelper::defaultCardBackgroundImageForCard(card);
}

// What the web player does not show of the card: the texts of the objects it leaves out, and the
// features the objects it takes report.
plat::Array unsupportedOfCard(KXCard* card, const std::string& documentType)
{
    plat::Array texts;
    std::set<std::string> seen;
    for (const plat::Ref<KXNode>& child : card->quorChildren()) {
        if (child->isTemporary()) continue;
        // The try is inside the loop, so an object that throws costs only its own description and
        // the remaining children are still asked.
        try {
            // An object left out altogether gives one description and is not asked for single
            // features; those are asked only of objects that the player does take.
            if (!child->canBeExportedToHTML5DocumentType(documentType)) {
                addText(texts, seen, child->HTML5UnsupportedFunctionalityDescription());
                continue;
            }
            if (!child->hasUnsupportedHTML5FeaturesForDocumentType(documentType)) continue;
            // The answer is used only when it is an array, and only its strings are taken;
            // anything else adds nothing to the list.
            plat::Value features = child->HTML5UnsupportedFeaturesForDocumentType(documentType);
            if (features.isArray())
                for (const plat::Value& feature : features.asArray())
                    if (feature.isString()) addText(texts, seen, feature.asString());
        } catch (const plat::Exception&) {
            // A kind that describes nothing of itself is named by its class.
            addText(texts, seen, child->className());
        }
    }
    return texts;
}

// The viewer: one card of stack.json at the card's size, each object placed by its numbers.
constexpr const char* kViewerPage = R"html(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Stack</title>
<style>
html, body { margin: 0; padding: 0; background: #ffffff; }
#card { position: relative; overflow: hidden; margin: 0; background-color: #ffffff; }
#card > * { position: absolute; margin: 0; padding: 0; border: 0; box-sizing: border-box; }
/* The player's glyphs are hinted onto whole pixels and carry more ink than the engine's: a thin
   stroke brings the engine's to the same weight. */
#card .text { overflow: hidden; white-space: pre-wrap; -webkit-text-stroke: 0.3px; }
#unsupported { font: 12px sans-serif; }
</style>
</head>
<body>
<div id="card"></div>
<ul id="unsupported"></ul>
<script>
'use strict';
function number(value) { return value === undefined ? 0 : parseFloat(value); }
function place(element, object) {
  element.style.left = number(object.xCoord) + 'px';
  element.style.top = number(object.yCoord) + 'px';
  element.style.width = number(object.xSize) + 'px';
  element.style.height = number(object.ySize) + 'px';
  const angle = number(object.rotationAngle);
  if (angle !== 0) element.style.transform = 'rotate(' + angle + 'deg)';
}
// Pictures of objects are their drawing at its own size (rounded up to whole pixels): shown
// unscaled, so that their pixels stay the player's. Frames and posters fill the object's frame.
function picture(src, object, unscaled) {
  const image = document.createElement('img');
  image.src = src;
  place(image, object);
  if (unscaled) {
    image.style.width = 'auto';
    image.style.height = 'auto';
  }
  return image;
}
function elementFor(object) {
  if (object.isVisible === '0') return null;
  if (object.type === 'text') {
    if (object.textImage) return picture(object.textImage, object, true);
    const text = document.createElement('div');
    text.className = 'text';
    place(text, object);
    if (object.textType === 'scrollable') {
      // The player's text view: its text 5 pixels in from the left edge, a framed view inside a
      // 2-pixel grey frame.
      text.style.padding = '0 5px';
      if (object.drawFrame === '1') text.style.border = '2px solid #999999';
    }
    if (object.text) text.innerHTML = '<div style="position: relative; top: -1px">' + object.text + '</div>';
    if (object.cssString) text.setAttribute('style', text.getAttribute('style') + ';' + object.cssString);
    if (object.background) text.style.backgroundImage = 'url(' + object.background + ')';
    else if (object.backgroundColor) text.style.backgroundColor = object.backgroundColor;
    return text;
  }
  if (object.type === 'imageSequence' && object.frames && object.frames.length)
    return picture(object.frames[0].src, object);
  if (object.type === 'video' || object.type === 'youtube') {
    const source = object.posterFrame || (object.isPNGMap === '1' && object.mapData && object.mapData[0].src);
    return source ? picture(source, object) : null;
  }
  if (object.src) return picture(object.src, object, true);
  return null;
}
async function show() {
  const stack = await (await fetch('stack.json')).json();
  const index = parseInt(new URLSearchParams(location.search).get('card') || '0', 10);
  const card = stack.cards[index];
  const view = document.getElementById('card');
  view.style.width = number(stack.xSize) + 'px';
  view.style.height = number(stack.ySize) + 'px';
  if (card.images && card.images.background)
    view.style.backgroundImage = 'url(Resources/' + card.images.background + ')';
  const pending = [];
  for (const object of card.objects || []) {
    const element = elementFor(object);
    if (!element) continue;
    if (element.tagName === 'IMG')
      pending.push(new Promise(done => { element.onload = element.onerror = done; }));
    view.appendChild(element);
  }
  const list = document.getElementById('unsupported');
  for (const text of card.unsupported || []) {
    const item = document.createElement('li');
    item.textContent = text;
    list.appendChild(item);
  }
  await Promise.all(pending);
  document.title = 'Card ' + index;
  document.body.setAttribute('data-ready', '1');
}
show().catch(error => { document.title = 'Error: ' + error; });
</script>
</body>
</html>
)html";

} // namespace

// Registers the driver with the runtime under its own name and has it adopt the context protocol
// there too, beside the C++ base class it derives from.
QUOR_DEFINE_CLASS(
    HTML5ExportDriver, "ExportStackHTML5Driver", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

int exportStackHTML5(const fs::path& stackPath, const fs::path& outputFolder)
{
    // Comes ahead of the dictionary, the backdrops and the previews, so that each picture made
    // below is drawn with the toolkit already running if there is a display.
    exportstack::startToolkitIfDisplayed();
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = exportstack::openStack(stackPath);
    if (!document) return 1;
    KXStack* stack = document->stack();
    if (!stack) {
        std::fprintf(stderr, "export_stack: %s holds no stack\n", stackPath.c_str());
        return 1;
    }
    const fs::path resources = outputFolder / "Resources";
    std::error_code error;
    // Makes the output folder too, as the parent of Resources, so stack.json and index.html need
    // no step of their own. A folder that already exists is no error.
    fs::create_directories(resources, error);
    if (error) {
        std::fprintf(stderr, "export_stack: cannot make %s: %s\n", resources.c_str(), error.message().c_str());
        return 1;
    }

    plat::Ref<HTML5ExportDriver> driver = plat::make<HTML5ExportDriver>();
    // The driver's document is null until this call, so it has to come before the stack is asked
    // for its dictionary, when the model may ask for it.
    driver->setDocument(document.get());
    // Does two things at once: it returns the stack's dictionary and fills the driver with the
    // media items met on the way. The media loop further down depends on this having run.
    plat::Value representation = stack->HTML5DictionaryRepresentationInContext(driver.get());
    if (!representation.isDictionary()) {
        std::fprintf(stderr, "export_stack: the stack answered no dictionary\n");
        return 1;
    }
    plat::Dictionary root = representation.asDictionary();

    // The cards' pictures, and what each card cannot show.
    plat::Array cards;
    // Points into root, so "cards" must not be replaced while the loop still reads from it; the
    // new array is collected apart and set after the loop.
    const plat::Value* written = root.find("cards");
    const KXNode::NodeArray nodes = stack->quorChildren();
    // Entry i of the dictionary belongs to child i of the stack, and the loop ends with the
    // shorter list: 5 entries and 4 children give 4 cards. If "cards" is missing or is no array,
    // the loop does not run and the new array stays empty.
    for (size_t i = 0; written && written->isArray() && i < written->asArray().size() && i < nodes.size(); ++i) {
        // Emptied at the end of each turn, so autoreleased objects from one card's drawing do not
        // pile up over a long stack.
        plat::AutoreleasePool cardPool;
        auto* card = plat::objectCast<KXCard>(nodes[i].get());
        plat::Dictionary entry
            = written->asArray()[i].isDictionary() ? written->asArray()[i].asDictionary() : plat::Dictionary {};
        // A child that is no card gets no pictures and no "unsupported" list, but its entry is
        // still added below, so the positions stay in step with the N of index.html?card=N.
        if (card) {
            const plat::Value* images = entry.find("images");
            // Answers an empty string when "images", the key or a string value is missing; the
            // code below then writes no file for that picture. It reads through a pointer into
            // entry, so it is used before entry is changed.
            auto nameOf = [&](const char* key) {
                const plat::Value* name = images && images->isDictionary() ? images->asDictionary().find(key) : nullptr;
                return name && name->isString() ? name->asString() : std::string();
            };
            plat::Ref<plat::PlatformImage> background = cardBackdrop(card);
            // With neither the player's drawing nor the painting to be had, the card gets a plain
            // white picture of its own size. The focus is unlocked only if locking it succeeded.
            if (!background) {
                background = plat::PlatformImage::create(card->cardSize());
                if (background->lockFocus()) {
                    background->focusContext()->setRGBFillColor(1, 1, 1, 1);
                    background->focusContext()->fillRect({ { 0, 0 }, card->cardSize() });
                    background->unlockFocus();
                }
            }
            const std::string backgroundName = nameOf("background");
            // Only the last part of the name is used, so "a/b.png" would be written as
            // Resources/b.png. A picture that fails is reported and the export goes on.
            if (!backgroundName.empty() && !writePNG(resources / fs::path(backgroundName).filename(), background.get()))
                std::fprintf(stderr, "export_stack: card %zu: no background picture written\n", i);
            const std::string previewName = nameOf("preview");
            // Drawn after cardBackdrop has put the hidden flags back, so the objects appear in it
            // as they are set in the stack.
            plat::Ref<plat::PlatformImage> preview = KXUserObjectVisualExtensions::previewForHTML5Export(card);
            if (!previewName.empty() && !writePNG(resources / fs::path(previewName).filename(), preview.get()))
                std::fprintf(stderr, "export_stack: card %zu: no preview picture written\n", i);
            plat::Array unsupported = unsupportedOfCard(card, kWebDocumentType);
            // These lines go to standard output, apart from the error messages, and carry the same
            // zero-based number that the viewer takes. They are printed before the list is moved
            // into the entry.
            for (const plat::Value& text : unsupported) std::printf("card %zu: %s\n", i, text.asString().c_str());
            entry.set("unsupported", plat::Value(std::move(unsupported)));
        }
        cards.push_back(plat::Value(std::move(entry)));
    }
    // Replaces the array that written points into, so written must not be used from here on.
    root.set("cards", plat::Value(std::move(cards)));
    // The stack's own list is added only when it has something in it, whereas each card gets its
    // "unsupported" list even when that is empty.
    plat::Value stackFeatures = stack->HTML5UnsupportedFeaturesForDocumentType(kWebDocumentType);
    if (stackFeatures.isArray() && !stackFeatures.asArray().empty()) root.set("unsupported", stackFeatures);

    // The media, each file once.
    std::set<std::string> writtenNames;
    for (const plat::Ref<KXNewMedia>& media : driver->media()) {
        const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get());
        // The first item with a given export name is written and later ones are skipped: three
        // items named x.png, y.png, x.png make two files. Items without a name are passed over.
        if (name.empty() || !writtenNames.insert(name).second) continue;
        if (!writeMedia(media.get(), resources)) std::fprintf(stderr, "export_stack: no bytes for %s\n", name.c_str());
    }

    // Without stack.json the viewer has nothing to show, so the export ends here with no page
    // written; writeJSON has already printed the reason.
    if (!writeJSON(plat::Value(std::move(root)), outputFolder / "stack.json")) return 1;
    const std::string page = kViewerPage;
    // The page fetches stack.json by a relative name, so both files have to be in the same folder.
    // Unlike writeJSON, writeBytes prints nothing itself, so the message is given here.
    if (!writeBytes(outputFolder / "index.html", page.data(), page.size())) {
        std::fprintf(stderr, "export_stack: cannot write %s\n", (outputFolder / "index.html").c_str());
        return 1;
    }
    return 0;
}
