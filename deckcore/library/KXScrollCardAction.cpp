/*
 * Holds one point of the card and asks the run context to glide the card there. startInContext
 * passes the action itself as the glide's animation delegate, so the finish is reported by the
 * delegate methods when a glide was made and by startInContext when none was. The point arrives as
 * a value or as stored text; the text is parsed and checked, then goes through the same undoable
 * setter. The exchange and web forms are written from the same point, with different rounding.
 */
#include "deckcore/library/KXScrollCardAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/runtime/Format.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(KXScrollCardActionAttribute, "KXScrollCardActionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXScrollCardActionAttributes, "KXScrollCardActionAttributes", &KXScrollCardActionAttribute::protocol())

namespace {

void configureScrollCardAction(plat::Class& c)
{
    using A = KXScrollCardAction;
    c.adopt(KXScrollCardActionAttributes::protocol());
    c.key<A>(
        "scrollPointRepresentation", [](const A& a) { return plat::Value(a.scrollPointRepresentation()); },
        [](A& a, const plat::Value& value) {
            // A value that gives no text leaves the point as it was.
            if (auto text = KXCardActionStringOfStoredValue(value, "scrollPointRepresentation"))
                a.setScrollPointRepresentation(*text);
        });
}

} // namespace

QUOR_DEFINE_CLASS(KXScrollCardAction, "KXScrollCardAction", &configureScrollCardAction)

void KXScrollCardAction::setScrollPoint(plat::Point point)
{
    // Stored single precision.
    point = plat::Point(float(point.x), float(point.y));
    // The comparison follows the rounding, so setting 0.1 twice meets the same float and the
    // second call registers no undo.
    if (point.x == scrollPoint_.x && point.y == scrollPoint_.y) return;
    plat::Ref<KXScrollCardAction> keep(this);
    KXChangeActionSetting(
        this, "KXScrollCardAction", [keep, old = scrollPoint_] { keep->setScrollPoint(old); },
        { &KXScrollCardActionAttribute::protocol() }, [&] { scrollPoint_ = point; });
}

std::string KXScrollCardAction::scrollPointRepresentation() const { return KXStringFromPoint(scrollPoint_); }

void KXScrollCardAction::setScrollPointRepresentation(const std::string& text)
{
    std::optional<plat::Point> point = KXParsePoint(text);
    // Infinite and NaN coordinates are refused along with unreadable text. A NaN is unequal even
    // to itself, so the setter would see a change each time.
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) {
        plat::logFormat("A stored scroll point that is no point (%@) is left out.", { text });
        return;
    }
    setScrollPoint(*point);
}

void KXScrollCardAction::startInContext(KXActionExecutionContext* context)
{
    // The finish can be reported inside this call, and whoever hears it may drop the last
    // reference to the action.
    plat::Ref<KXScrollCardAction> keep(this);
    // The glide runs to its end before the context answers; with nothing to glide there is no end
    // report to wait for.
    if (!context || !context->scrollCardToPointWithAnimationDelegate(scrollPoint_, this)) notifyDidFinish();
}

std::vector<std::string> KXScrollCardAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "scrollPointRepresentation" });
    return keys;
}

KXXMLElement KXScrollCardAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    // Two decimals here and one in the web form: 12.346 is written as "12.35" and as "12.3".
    element.setAttribute("scrollPoint_X", plat::format("%.2f", { double(scrollPoint_.x) }));
    element.setAttribute("scrollPoint_Y", plat::format("%.2f", { double(scrollPoint_.y) }));
    return element;
}

bool KXScrollCardAction::canBeExportedToHTML5DocumentType(const std::string& type)
{
    return type != "KXiBooksAuthorDocumentType";
}

plat::Value KXScrollCardAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // Without a dictionary from the base there is nothing to add to, and an empty value is
    // returned.
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("xCoord", plat::format("%.1f", { double(scrollPoint_.x) }));
    dictionary.set("yCoord", plat::format("%.1f", { double(scrollPoint_.y) }));
    return representation;
}
