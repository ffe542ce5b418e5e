// Text boxes and hypertext links: each old text box becomes a system text view; its text records
// (one per card that shows the box) keep one styled text per card, put on the card and the stack
// under a placeholder that the post-correction replaces; links become links of a text view or of
// the stack.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/graphics/Shadow.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyFonts.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kFieldType = "FIELD";
// Sizes past what text is laid out at end the fitting.
constexpr double kLargestFittedSize = 100000;

// The id of the text box being read, as text. It ends every per-box key in the values buffer, so
// the handlers and the post-correction have to build it the same way.
std::string boxID(const KXOldFormatParser& parser)
{
    return std::to_string(parser.intForKey("itemTextStackHeader.type.id"));
}

// Gives the buffered text under the key, or an empty string when the value is unset or not a
// string. Comparing the result with "YES" is therefore false for a style that no run has set yet.
std::string yes(const KXOldFormatParser& parser, const char* key)
{
    const plat::Value& value = parser.valuesBufferObjectForKey(key);
    return value.isString() ? value.asString() : std::string();
}

// Only an exact 0 becomes 1. Other values lose just their sign, so 0.5 stays 0.5 and -3 becomes 3.
double atLeastOne(double x) { return x == 0 ? 1 : std::fabs(x); }

// The whole of a text file read as Mac OS Roman, or nothing.
std::optional<std::string> macRomanFileText(const std::string& path)
{
    std::optional<plat::Data> bytes = KXOldFormatReadRegularFile(path);
    if (!bytes) return std::nullopt;
    return KXOldFormatMacRomanString(bytes->bytes(), bytes->size());
}

} // namespace

// The box that the item handlers work on: the rect handler puts it in the buffer, and the link
// header handler later replaces it with the box that owns the links. It is null when the entry is
// empty or holds another kind of object, so callers that use the view directly test it first.
KXSystemTextView* KXOldFormatDocument::currentTextView(const KXOldFormatParser& parser) const
{
    return parser.valuesBufferObjectForKey("~TextView").asObject<KXSystemTextView>();
}

// Creates the view of a box and makes it the current one. The other item handlers only change what
// they find under "~TextView", so this one has to run before them for each box.
void KXOldFormatDocument::processBy_itemTextStackHeader_rect(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    // The line height and ascent of the previous box are dropped here. Otherwise a run of this box
    // that brings no sizes of its own would be fitted to the old ones.
    parser.setValuesBufferObject(plat::Value(), "~TextViewFontSize");
    parser.setValuesBufferObject(plat::Value(), "~TextViewFontSize1");
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    if (!view) return;
    view->setRotatableText(false);
    view->setTextColor(plat::Color::black().get());
    if (plat::Ref<plat::Font> font = plat::legacyFontWithFamily("Arial", 12)) view->setFont(font.get());
    // A single space stands in as the text until a run is styled. If none is, it stays, and the
    // post-correction passes the view over because it doesn't start with the placeholder prefix.
    view->setQuorPlainText(" ");
    view->setScrollBarSize(0);
    addItemObjectToCard(view.get(), parser, SharedItemGroup::WheneverShared);
    parser.setValuesBufferObject(plat::Value(view), "~TextView");
    if (call.value.isString()) moveAndResizeFrame(view.get(), KXRectFromString(call.value.asString()));
    const std::string id = boxID(parser);
    // Two lookups by id outlast the "current" entry: linkHeader_fieldID reads the first, with the
    // id written twice, and the face and colour handlers read the second while they go through the
    // text records.
    parser.setValuesBufferObject(plat::Value(view), "~hyperlinkObjectByID_" + id + "_" + id);
    parser.setValuesBufferObject(plat::Value(view), "~TextViewByID_" + id);
}

void KXOldFormatDocument::processBy_itemTextStackHeader_itemstatflags(const KXOldFormatHandlerCall& call)
{
    // Bit 0x80 of the item flags marks a clear box. The textflags and contentcolor handlers read
    // the same bit again from the parser rather than from the view.
    if (KXSystemTextView* view = currentTextView(call.parser); view && (uint16_t(call.value.asInt()) & 0x80))
        view->setTransparent(true);
}

void KXOldFormatDocument::processBy_itemTextStackHeader_textflags(const KXOldFormatHandlerCall& call)
{
    KXSystemTextView* view = currentTextView(call.parser);
    if (!view) return;
    // Only the low byte counts. For example 0x02 is a locked box without scroller or border, and
    // 0x09 is an editable one with both. Bit 0x02 means locked, hence the negation.
    const uint8_t flags = uint8_t(call.value.asInt());
    const bool editable = !(flags & 0x02), scroller = flags & 0x01, border = flags & 0x08;
    // Taken from the parser's values, so the item flags must have been read before the text flags;
    // otherwise a clear box would count as opaque and not turn its text.
    const bool clear = uint16_t(call.parser.intForKey("itemTextStackHeader.type.itemstatflags")) & 0x80;
    view->setEditable(editable);
    view->setHasVerticalScroller(scroller);
    // Whether the text can scroll is a separate bit from whether a scroller shows: 0x80 switches
    // scrolling off, so a box with flags 0x01 has a scroller and scrolls, while one with 0x81 has
    // a scroller and doesn't.
    view->setScrollable(!(flags & 0x80));
    view->setBorderType(border ? 1 : 0);
    // Only a plain box (locked, no border, no scroller, clear) turns its text with it.
    view->setRotatableText(!editable && !border && !scroller && clear);
}

void KXOldFormatDocument::processBy_itemTextStackHeader_contentcolor(const KXOldFormatHandlerCall& call)
{
    KXSystemTextView* view = currentTextView(call.parser);
    const bool clear = uint16_t(call.parser.intForKey("itemTextStackHeader.type.itemstatflags")) & 0x80;
    // A clear box gets no background colour, since filling it would undo the transparency set from
    // the item flags.
    if (!view || clear || !graphicsImport()) return;
    // The index is read as an unsigned 16-bit number, so a value stored as -1 asks for colour
    // 65535 and not for a negative index.
    if (plat::Ref<plat::Color> color = graphicsImport()->backgroundColorAtIndex(unsigned(uint16_t(call.value.asInt()))))
        view->setBackgroundColor(color.get());
}

void KXOldFormatDocument::processBy_itemTextStackHeader_name(const KXOldFormatHandlerCall& call)
{
    KXSystemTextView* view = currentTextView(call.parser);
    if (!view) return;
    const std::optional<std::string> text = importedText(call.value);
    // The name is trimmed at its end and upper-cased, so "Notes " is kept under
    // "~textBoxByName_NOTES". Whoever looks a box up by name has to pass the name through
    // recreationItemNameFromString too.
    const std::string key = "~textBoxByName_" + recreationItemNameFromString(text.value_or(std::string()));
    // The first box of a name on a card keeps it; a later one with the same name doesn't replace
    // the entry.
    if (auto* card = dynamic_cast<KXImportUserInfoContainer*>(currentCard());
        card && card->userInfoForKey(key).isNull())
        card->setUserInfoForKey(plat::Value(view), key);
    // The buffer keeps its own first box of that name, whichever card it is on. The entry on the
    // card can therefore point to another view than this one.
    if (call.parser.valuesBufferObjectForKey(key).isNull()) call.parser.setValuesBufferObject(plat::Value(view), key);
    nameImportedObject(view, call.value, kFieldType, call.parser);
}

void KXOldFormatDocument::processBy_itemTextStackHeader_actionID(const KXOldFormatHandlerCall& call)
{
    enterClickingObject(currentTextView(call.parser), call.parser.intForKey("itemTextStackHeader.type.id"),
        call.value.asInt(), call.parser);
}

void KXOldFormatDocument::processBy_itemTextStackHeader_cursorID(const KXOldFormatHandlerCall& call)
{
    // Without a current view this sets nothing, because setOldCursorForObject gives a cursor only
    // to an object that casts to KXUserObject.
    setOldCursorForObject(currentTextView(call.parser), call.value.asInt(), call.parser);
}

// Remembers which card the coming text belongs to. scrpColor looks this id up in cardsById_ when
// it stores the styled text, so it has to be set before the runs of the record.
void KXOldFormatDocument::processBy_tbTextHeader_TBcard(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~TextViewTBCardId");
}

void KXOldFormatDocument::processBy_tbItem_tbTextText(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    std::optional<std::string> text;
    if (call.value.isString()) text = call.value.asString();
    // Bit 0x40 of the item flags marks a box whose text lies in a file of its own; the record then
    // holds a path instead of the text.
    const bool linked = uint16_t(parser.intForKey("itemTextStackHeader.type.itemstatflags")) & 0x40;
    if (linked && text) {
        // The text, without its first character, is the old path of the file that holds it.
        const std::string oldPath = text->empty() ? std::string() : text->substr(1);
        text = macRomanFileText(actionObjectPathForApplePath(oldPath));
    }
    // If there is no text, or the linked file can't be read, both entries become null. That also
    // clears the text of the record before, and scrpColor then returns without styling anything.
    plat::Value plain;
    if (text) plain = plat::Value(plat::AttributedString::createWithUTF8(*text));
    // The same text starts out in two roles: "~ClearTextViewText" stays unstyled and is the base
    // for each run, while "~TextViewText" is replaced after each run and gathers the styles so
    // far.
    parser.setValuesBufferObject(plain, "~ClearTextViewText");
    parser.setValuesBufferObject(plain, "~TextViewText");
}

// The position of the run's first character. Only the start is kept: scrpColor styles from here to
// the end of the text, and the next run takes over from its own start.
void KXOldFormatDocument::processBy_tbAttributes_scrpStartChar(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~HTextViewAttributesStartChar");
}

// Despite the key's name this is the line height of the run, used as the first guess for the font
// size. The ascent goes under "~TextViewFontSize1". scrpFont reads both, so they must come before
// it.
void KXOldFormatDocument::processBy_tbAttributes_scrpHeight(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~TextViewFontSize");
}

void KXOldFormatDocument::processBy_tbAttributes_scrpAscent(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~TextViewFontSize1");
}

// Finds a font for the run in three steps: the named face, then Arial, then the system font at 12
// points. It then changes the size until the ascender fits the ascent stored in the old file. It
// returns null only if no font can be had at all.
plat::Ref<plat::Font> KXOldFormatDocument::fittedFontForRun(const std::string& fontName, double size, double ascent)
{
    const std::string name = fontName.empty() ? std::string("Arial") : fontName;
    plat::Ref<plat::Font> font = plat::legacyFontWithFamily(name, size);
    if (!font) {
        font = plat::legacyFontWithFamily("Arial", size);
        // The warning is raised as soon as the named face isn't found, even when Arial then stands
        // in for it.
        setFontWarning(true);
    }
    if (!font) {
        size = 12;
        font = plat::FontManager::shared().systemFontOfSize(12);
    }
    if (!font) return nullptr;
    // Without a positive ascent there is nothing to fit to: the size stays the line height.
    if (!(ascent > 0)) return font;
    // The size whose ascender comes nearest the run's ascent from below: grown while the
    // ascender is short of it, then shrunk while it is past it. A face's ascender grows with its
    // size, so the sizes are tried on the ascender per point rather than by making each font.
    double s = font->size() > 0 ? font->size() : 12;
    // Example: a 12-point font with an ascender of 9 has 0.75 per point. For an ascent of 13, the
    // first loop grows to 18 points (13.5), and the second goes back to 17 (12.75), the largest
    // whole step that isn't past 13.
    const double perPoint = font->ascent() / s;
    // A face that reports no ascender can't be scaled to one: the growing loop would run on to
    // kLargestFittedSize without getting any nearer.
    if (!(perPoint > 0)) return font;
    const double t = atLeastOne(ascent);
    double a = font->ascent();
    double fitted = s;
    do {
        s += 1;
        const double candidate = perPoint * s;
        if (std::max(t, atLeastOne(candidate)) >= std::max(t, atLeastOne(a))) {
            a = candidate;
            fitted = s;
        }
    } while (ascent > a && s < kLargestFittedSize);
    // The shrinking loop starts from the size the growing loop accepted. A font that was too tall
    // from the start is brought down here, point by point.
    s = fitted;
    do {
        // Stops before the size reaches 0, so a very small ascent ends at the last positive size.
        if (s - 1 <= 0) break;
        s -= 1;
        const double candidate = perPoint * s;
        if (std::max(t, atLeastOne(a)) >= std::max(t, atLeastOne(candidate))) {
            a = candidate;
            fitted = s;
        }
    } while (a > ascent);
    plat::Ref<plat::Font> sized = plat::FontManager::shared().convertFontToSize(*font, fitted);
    // If the size can't be converted, the font is returned at the size it was first made with.
    return sized ? sized : font;
}

void KXOldFormatDocument::processBy_tbAttributes_scrpFont(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    // An id that names no known font leaves the name empty, which fittedFontForRun turns into
    // Arial without a warning as long as Arial exists.
    const plat::Value& name = parser.valuesBufferObjectForKey("~fontByID_" + std::to_string(int(call.value.asInt())));
    const plat::Value& height = parser.valuesBufferObjectForKey("~TextViewFontSize");
    const plat::Value& ascent = parser.valuesBufferObjectForKey("~TextViewFontSize1");
    plat::Ref<plat::Font> font = fittedFontForRun(name.isString() ? name.asString() : std::string(),
        height.isNumber() ? double(int16_t(height.asInt())) : 0,
        ascent.isNumber() ? double(int16_t(ascent.asInt())) : 0);
    // When no font is found, the one of the run before stays in the buffer and scrpColor uses
    // that.
    if (font) parser.setValuesBufferObject(plat::Value(font), "~TextViewFont");
}

void KXOldFormatDocument::processBy_tbAttributes_scrpFace(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const std::string id = boxID(parser);
    auto* view = parser.valuesBufferObjectForKey("~TextViewByID_" + id).asObject<KXSystemTextView>();
    const uint32_t mask = applyFaceStyleToObject(int(uint16_t(call.value.asInt())), view, parser);
    // This handler writes only "YES", so a single condensed run marks the whole box and a later
    // plain run doesn't take it back. The post-correction turns the mark into letter spacing for
    // the entire view.
    if (mask & CondensedTrait) parser.setValuesBufferObject(plat::Value("YES"), "~TextViewCondensedByID_" + id);
    if (mask & ExpandedTrait) parser.setValuesBufferObject(plat::Value("YES"), "~TextViewExpandedByID_" + id);
}

// Puts one run together. It reads the start, font, traits and styles that the other attribute
// handlers left in the buffer, so it has to be the last of them for each run. The result goes back
// into the buffer as the base for the next run and, under the placeholder, onto the card and the
// stack.
void KXOldFormatDocument::processBy_tbAttributes_scrpColor(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const std::string id = boxID(parser);
    auto* view = parser.valuesBufferObjectForKey("~TextViewByID_" + id).asObject<KXSystemTextView>();
    auto* clear = parser.valuesBufferObjectForKey("~ClearTextViewText").asObject<plat::AttributedString>();
    if (!view || !clear) return;
    plat::Ref<plat::Font> font = parser.valuesBufferObjectForKey("~TextViewFont").asObject<plat::Font>();
    const uint32_t traits = uint32_t(parser.intForKey("~HTextViewAttributesTraitMask"));
    // The traits are added only now because the font and the face arrive in separate handlers. If
    // the conversion yields no font, the run is styled without a font attribute.
    if (font && traits) font = plat::FontManager::shared().convertFontToHaveTrait(*font, traits);

    plat::Ref<plat::MutableAttributedString> text = plat::MutableAttributedString::createWithAttributedString(*clear);
    const int64_t start = parser.intForKey("~HTextViewAttributesStartChar");
    const int64_t length = int64_t(text->length());
    // A run is applied only if the record counts at least one and its start lies inside the text.
    // A start equal to the length would leave no characters to style.
    if (int16_t(parser.intForKey("tbItem.type.attributesCount")) > 0 && start >= 0 && start < length) {
        plat::Dictionary attributes;
        if (plat::Object* color = call.value.asObject())
            attributes.set(plat::ForegroundColorAttributeName, plat::Value(color));
        if (font) attributes.set(plat::FontAttributeName, plat::Value(font));
        attributes.set(plat::UnderlineStyleAttributeName,
            plat::Value(yes(parser, "~HTextViewAttributesUnderlineStyle") == "YES" ? 1 : 0));
        int64_t alignment = plat::TextAlignmentNatural;
        // Read as signed 16 bits, so a stored 65535 is -1 and aligns right. Codes other than 0,
        // -2, 1 and -1 keep the natural alignment.
        switch (int16_t(parser.intForKey("itemTextStackHeader.type.just"))) {
        case 0:
        case -2:
            alignment = plat::TextAlignmentLeft;
            break;
        case 1:
            alignment = plat::TextAlignmentCenter;
            break;
        case -1:
            alignment = plat::TextAlignmentRight;
            break;
        default:
            break;
        }
        plat::Ref<plat::MutableParagraphStyle> paragraph = plat::MutableParagraphStyle::create();
        paragraph->setAlignment(alignment);
        attributes.set(plat::ParagraphStyleAttributeName, plat::Value(paragraph->copyObject()));
        // The view takes the alignment as well as the run, so the last run to be applied decides
        // it for the box.
        view->setQuorAlignment(alignment);
        if (yes(parser, "~HTextViewAttributesShadowStyle") == "YES") {
            attributes.set(plat::ShadowAttributeName,
                plat::Value(plat::Shadow::create(plat::Size(3, 3), 7, plat::Color::black())));
            // The shadow is used up by this run. Without the reset a following run that sets no
            // face of its own would inherit it.
            parser.setValuesBufferObject(plat::Value("NO"), "~HTextViewAttributesShadowStyle");
        }
        // Styles everything from the start to the end, not just this run. With "Hello world" and
        // runs at 0 and 6, the first styles all 11 characters; the second styles the last 5 and
        // then copies the first 6 back from the earlier result.
        text->setAttributes(attributes, plat::Range { size_t(start), size_t(length - start) });
        // The characters before the run keep what the earlier runs gave them.
        if (auto* earlier = parser.valuesBufferObjectForKey("~TextViewText").asObject<plat::AttributedString>();
            earlier && start > 0 && size_t(start) <= earlier->length())
            text->replaceCharactersInRange(plat::Range { 0, size_t(start) },
                *earlier->attributedSubstringFromRange(plat::Range { 0, size_t(start) }));
    }

    const plat::Value styled { plat::Ref<plat::AttributedString>(text) };
    const std::string textKey = "~TextViewTextByID_" + id;
    parser.setValuesBufferObject(styled, textKey);
    parser.setValuesBufferObject(styled, "~TextViewText");
    view->setUserInfoForKey(styled, textKey);
    const std::string outline = yes(parser, "~HTextViewAttributesOutlineStyle");
    // Written for each run, so the last run decides whether the box is outlined. This differs from
    // the condensed and expanded marks, which stay once set.
    parser.setValuesBufferObject(plat::Value(outline), "~TextViewOutlineByID_" + id);

    // The view shows the placeholder until the post-correction puts in the text of its card.
    const std::string placeholder = "~TextViewTextByTextBoxID_" + id;
    view->setQuorPlainText(placeholder);
    // The card may be unknown, or not recreated yet; then neither the card nor the stack receives
    // the text.
    auto entry = cardsById_.find(parser.intForKey("~TextViewTBCardId"));
    KXCard* card = entry == cardsById_.end() ? nullptr : entry->second->recreatedCard();
    auto* cardInfo = dynamic_cast<KXImportUserInfoContainer*>(card);
    if (cardInfo) {
        const plat::Value kept = cardInfo->userInfoForKey(placeholder);
        auto* keptText = kept.asObject<plat::AttributedString>();
        // Text on the card is replaced only if it is absent, empty or has the same characters.
        // That lets the second run of a record overwrite the first with more styles, while a
        // record with different words for the same box and card leaves the stored one alone.
        if (kept.isNull() || (keptText && (keptText->length() == 0 || keptText->characters() == text->characters()))) {
            cardInfo->setUserInfoForKey(styled, placeholder);
            // Each text that a card accepts also goes to the stack, so the latest one becomes the
            // fallback for cards that show the box without a text of their own.
            if (auto* stackInfo = dynamic_cast<KXImportUserInfoContainer*>(stack()))
                stackInfo->setUserInfoForKey(styled, placeholder);
        }
    }
    if (outline == "YES") view->setQuorOutlineEnabled(true);
}

void KXOldFormatDocument::processBy_linkHeader_fieldID(const KXOldFormatHandlerCall& call)
{
    const std::string id = std::to_string(int32_t(call.value.asInt()));
    // Id 0 means that the links belong to the stack. Clearing "~TextView" is what tells
    // link_linkText so; leaving the last box there would hand it the stack's links.
    const plat::Value view = call.value.asInt() == 0
        ? plat::Value()
        : call.parser.valuesBufferObjectForKey("~hyperlinkObjectByID_" + id + "_" + id);
    call.parser.setValuesBufferObject(view, "~TextView");
}

void KXOldFormatDocument::processBy_link_linkText(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    // Cleared before the checks, so that when a link is skipped nothing that follows can attach
    // itself to the link before it.
    parser.setValuesBufferObject(plat::Value(), "~ActionableObject");
    plat::Object* owner = currentTextView(parser);
    if (!owner) owner = stack();
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(owner);
    const std::string title = call.value.isString() ? call.value.asString() : std::string();
    // A title is added once per container. A repeated title creates no second link and doesn't
    // make the existing one the actionable object.
    if (!links || title.empty() || links->linkWithTitle(title)) return;
    if (KXHypertextLink* link = links->addLinkWithTitle(title))
        parser.setValuesBufferObject(plat::Value(link), "~ActionableObject");
}

// Pairs each handler with a string built from the record and the field, as in
// processBy_link_linkText_. The strings aren't derived from the member names, so renaming a member
// leaves its string as it was, and a new handler needs its own entry.
KXOldFormatDocument::HandlerList KXOldFormatDocument::textHandlers()
{
    using D = KXOldFormatDocument;
    return {
        { "processBy_itemTextStackHeader_rect_WithParser:value:parameters:", &D::processBy_itemTextStackHeader_rect },
        { "processBy_itemTextStackHeader_itemstatflags_WithParser:value:parameters:",
            &D::processBy_itemTextStackHeader_itemstatflags },
        { "processBy_itemTextStackHeader_textflags_WithParser:value:parameters:",
            &D::processBy_itemTextStackHeader_textflags },
        { "processBy_itemTextStackHeader_contentcolor_WithParser:value:parameters:",
            &D::processBy_itemTextStackHeader_contentcolor },
        { "processBy_itemTextStackHeader_name_WithParser:value:parameters:", &D::processBy_itemTextStackHeader_name },
        { "processBy_itemTextStackHeader_actionID_WithParser:value:parameters:",
            &D::processBy_itemTextStackHeader_actionID },
        { "processBy_itemTextStackHeader_cursorID_WithParser:value:parameters:",
            &D::processBy_itemTextStackHeader_cursorID },
        { "processBy_tbTextHeader_TBcard_WithParser:value:parameters:", &D::processBy_tbTextHeader_TBcard },
        { "processBy_tbItem_tbTextText_WithParser:value:parameters:", &D::processBy_tbItem_tbTextText },
        { "processBy_tbAttributes_scrpStartChar_WithParser:value:parameters:",
            &D::processBy_tbAttributes_scrpStartChar },
        { "processBy_tbAttributes_scrpHeight_WithParser:value:parameters:", &D::processBy_tbAttributes_scrpHeight },
        { "processBy_tbAttributes_scrpAscent_WithParser:value:parameters:", &D::processBy_tbAttributes_scrpAscent },
        { "processBy_tbAttributes_scrpFont_WithParser:value:parameters:", &D::processBy_tbAttributes_scrpFont },
        { "processBy_tbAttributes_scrpFace_WithParser:value:parameters:", &D::processBy_tbAttributes_scrpFace },
        { "processBy_tbAttributes_scrpColor_WithParser:value:parameters:", &D::processBy_tbAttributes_scrpColor },
        { "processBy_linkHeader_fieldID_WithParser:value:parameters:", &D::processBy_linkHeader_fieldID },
        { "processBy_link_linkText_WithParser:value:parameters:", &D::processBy_link_linkText },
    };
}

// Swaps the placeholders for the real texts and applies the styles that hold for a whole view. It
// has to run after all the text records, because the texts and the marks by box id are complete
// only then.
void KXOldFormatDocument::postCorrectTextViews()
{
    KXStack* target = stack();
    if (!target) return;
    auto* stackInfo = dynamic_cast<KXImportUserInfoContainer*>(target);
    const KXOldFormatParser* values = parser();
    // True only for a stored "YES"; an unset mark, another value or an absent parser all count as
    // no.
    auto buffered = [&](const std::string& key) {
        const plat::Value& value = values ? values->valuesBufferObjectForKey(key) : plat::Value::null();
        return value.isString() && value.asString() == "YES";
    };
    for (const auto& cardNode : target->quorChildren()) {
        auto* cardInfo = dynamic_cast<KXImportUserInfoContainer*>(cardNode.get());
        for (const auto& child : cardNode->quorChildren()) {
            auto* view = plat::objectCast<KXSystemTextView>(child.get());
            if (!view) continue;
            // The view's text is the placeholder of its card's text, or else the stack's.
            const std::string placeholder = view->quorPlainText();
            if (placeholder.rfind("~TextViewTextByTextBoxID_", 0) != 0) continue;
            plat::Value text = cardInfo ? cardInfo->userInfoForKey(placeholder) : plat::Value();
            // A card without its own text for this box shows the one kept on the stack.
            if (!text.asObject<plat::AttributedString>() && stackInfo) text = stackInfo->userInfoForKey(placeholder);
            if (auto* styled = text.asObject<plat::AttributedString>()) view->setQuorText(*styled);
            // The prefix holds a single underscore, at its end, so the rest is the box id:
            // "~TextViewTextByTextBoxID_42" gives "42".
            const std::string id = placeholder.substr(placeholder.find('_') + 1);
            if (buffered("~TextViewOutlineByID_" + id)) {
                // The colour has to be read before the text is made clear below. It moves to the
                // outline, so the letters keep their colour as contours with nothing filled in.
                plat::Ref<plat::Color> color = view->quorSolidColor();
                view->setQuorOutlineEnabled(true);
                if (color) view->setQuorOutlineColor(color.get());
                view->setQuorOutlineWidth(-7.0f);
                view->setTextColor(plat::Color::clear().get());
            }
            const bool condensed = buffered("~TextViewCondensedByID_" + id);
            const bool expanded = buffered("~TextViewExpandedByID_" + id);
            // If runs have marked the box both condensed and expanded, the two cancel out and the
            // spacing stays as it is.
            if (condensed != expanded) {
                auto* fonts = plat::query<KXGenericFontAttributes>(view);
                const double size = fonts ? fonts->quorFontSize() : 12;
                // The spacing is 5 percent of the font size, negative for condensed: at 20 points
                // that is -1, and expanded text at 12 points gets 0.6.
                view->setQuorSpaceBetweenCharacters(float((condensed ? -5 : 5) * size / 100));
            }
        }
    }
}
