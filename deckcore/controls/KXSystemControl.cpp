/*
 * Keeps a control's state as named values and mirrors it into a native widget. A value set through
 * setControlValue is stored first and then passed to the widget, if there is one, by a table of
 * setters; nativeView makes the widget on first demand and replays the stored values into it, so
 * values may be set before or after. The border type and title position of a box take a detour
 * through rules that tie them together. A forwarding control spreads writes over several controls,
 * and the loader builds new controls from cached template dictionaries.
 */
#include "deckcore/controls/KXSystemControl.h"

#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "deckcore/util/text/NSFont+EXFont.h"
#include "deckcore/util/ui/KXBox.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/Assert.h"
#include "platform/ui/NativeControlView.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace {

// Reads go to the first control and writes to all of them, not to the base's own property
// dictionary. controlKind needs no override, since it reads through the virtual controlValue.
class KXForwardingSystemControl : public KXSystemControl {
    QUOR_OBJECT(KXForwardingSystemControl, KXSystemControl)
public:
    explicit KXForwardingSystemControl(std::vector<plat::Ref<KXSystemControl>> controls)
        : controls_(std::move(controls))
    {
    }
    plat::Value controlValue(const std::string& property) const override
    {
        return controls_.front()->controlValue(property);
    }
    void setControlValue(const std::string& property, const plat::Value& value) override
    {
        // Each control handles the value by itself, so a box among them applies its own title
        // rules and updates its own widget.
        for (const auto& control : controls_) control->setControlValue(property, value);
    }
    plat::Dictionary properties() const override { return controls_.front()->properties(); }
    plat::NativeControlView* nativeView() override { return controls_.front()->nativeView(); }

private:
    // Has at least two entries when made by forwarding, which asserts against an empty list and
    // hands a single control back; the front() calls above depend on there being one.
    std::vector<plat::Ref<KXSystemControl>> controls_;
};

} // namespace

QUOR_DEFINE_CLASS(KXSystemControl, "KXSystemControl", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })
QUOR_DEFINE_CLASS(KXForwardingSystemControl, "KXForwardingSystemControl")

KXSystemControl::KXSystemControl() = default;
KXSystemControl::KXSystemControl(plat::Dictionary properties)
    : properties_(std::move(properties))
{
}
KXSystemControl::~KXSystemControl() = default;

plat::Ref<KXSystemControl> KXSystemControl::forwarding(std::vector<plat::Ref<KXSystemControl>> controls)
{
    QUOR_ASSERT(!controls.empty(), "a forwarding control needs a control to read from");
    // One control needs no wrapper: the caller gets that control itself, not a copy.
    if (controls.size() == 1) return controls.front();
    return plat::make<KXForwardingSystemControl>(std::move(controls));
}

plat::Value KXSystemControl::controlValue(const std::string& property) const
{
    const plat::Value* value = properties_.find(property);
    return value ? *value : plat::Value();
}

namespace {

// Names are matched exactly, case included; any other name gives no kind, and the control then has
// no widget.
std::optional<plat::NativeControlKind> kindNamed(const std::string& name)
{
    if (name == "pushButton") return plat::NativeControlKind::PushButton;
    if (name == "squareButton") return plat::NativeControlKind::SquareButton;
    if (name == "textField") return plat::NativeControlKind::TextField;
    if (name == "box") return plat::NativeControlKind::Box;
    if (name == "imageWell") return plat::NativeControlKind::ImageWell;
    return std::nullopt;
}

// A stored number as the widget's unsigned property: negative values as 0, huge ones as the
// largest (the widget shows the nearest meaning of a value out of range).
unsigned unsignedOf(const plat::Value& value)
{
    // Anything but a number, a missing property included, reads as 0. The clamp is done in 64 bits
    // before narrowing, so with a 32-bit unsigned 5000000000 gives 4294967295 instead of wrapping.
    if (!value.isNumber()) return 0;
    int64_t n = value.asInt();
    return unsigned(std::clamp<int64_t>(n, 0, std::numeric_limits<unsigned>::max()));
}

// Only numbers count: a string such as "1" reads as false.
bool boolOf(const plat::Value& value) { return value.isNumber() && value.asBool(); }

std::string stringOf(const plat::Value& value) { return value.isString() ? value.asString() : std::string(); }

plat::Ref<plat::Font> fontOf(const plat::Value& value)
{
    // A live font object is used as it is; any other value is taken as a stored description and
    // converted.
    if (auto* font = plat::objectCast<plat::Font>(value.isObject() ? value.asObject() : nullptr))
        return plat::Ref<plat::Font>(font);
    return fontWithExtraDictionary(value);
}

plat::Ref<plat::Color> colorOf(const plat::Value& value)
{
    // As with fonts, a live colour passes straight through and the rest is read as the stored
    // form.
    if (auto* color = plat::objectCast<plat::Color>(value.isObject() ? value.asObject() : nullptr))
        return plat::Ref<plat::Color>(color);
    return colorWithExtraDictionary(value);
}

plat::PlatformImage* imageOf(const plat::Value& value)
{
    // Pictures have no stored form to convert from, so only a live image object counts; anything
    // else gives null.
    return value.isObject() ? plat::objectCast<plat::PlatformImage>(value.asObject()) : nullptr;
}

using WidgetSetter = std::function<void(plat::NativeControlView&, const plat::Value&)>;

// The widget's setter for each property a control keeps; properties without one (the control's
// kind, a box's remembered title visibility) do not reach the widget.
const std::map<std::string, WidgetSetter, std::less<>>& widgetSetters()
{
    using V = plat::NativeControlView;
    using P = const plat::Value&;
    // Built on the first call and never freed, so it stays usable while static objects are
    // destroyed at exit. The number, switch and text setters turn a value of the wrong type into
    // 0, false or empty text, and "state" is held between -1 and 1, so 5 becomes 1.
    static const auto* table = new std::map<std::string, WidgetSetter, std::less<>> {
        { "title",
            [](V& v, P p) {
                // A box takes its title through a setter of its own, so the widget's kind decides
                // here.
                if (v.kind() == plat::NativeControlKind::Box)
                    v.setBoxTitle(stringOf(p));
                else
                    v.setTitle(stringOf(p));
            } },
        { "titleAttributes",
            [](V& v, P p) {
                v.setTitleAttributes(
                    p.isDictionary() ? quorAttributesFromDictionaryRepresentation(p) : plat::Dictionary());
            } },
        { "font", [](V& v, P p) { v.setFont(fontOf(p).get()); } },
        { "titleFont", [](V& v, P p) { v.setFont(fontOf(p).get()); } },
        { "textColor", [](V& v, P p) { v.setTextColor(colorOf(p).get()); } },
        { "backgroundColor", [](V& v, P p) { v.setBackgroundColor(colorOf(p).get()); } },
        { "controlSize", [](V& v, P p) { v.setControlSize(unsignedOf(p)); } },
        { "enabled", [](V& v, P p) { v.setEnabled(boolOf(p)); } },
        { "bordered", [](V& v, P p) { v.setBordered(boolOf(p)); } },
        { "transparent", [](V& v, P p) { v.setTransparent(boolOf(p)); } },
        { "state", [](V& v, P p) { v.setState(p.isNumber() ? int(std::clamp<int64_t>(p.asInt(), -1, 1)) : 0); } },
        { "highlighted", [](V& v, P p) { v.setHighlighted(boolOf(p)); } },
        { "continuous", [](V& v, P p) { v.setContinuous(boolOf(p)); } },
        { "image", [](V& v, P p) { v.setImage(imageOf(p)); } },
        { "alternateImage", [](V& v, P p) { v.setAlternateImage(imageOf(p)); } },
        { "imagePosition", [](V& v, P p) { v.setImagePosition(unsignedOf(p)); } },
        { "bezelStyle", [](V& v, P p) { v.setBezelStyle(unsignedOf(p)); } },
        { "stringValue", [](V& v, P p) { v.setStringValue(stringOf(p)); } },
        { "placeholderString", [](V& v, P p) { v.setPlaceholderString(stringOf(p)); } },
        { "editable", [](V& v, P p) { v.setEditable(boolOf(p)); } },
        { "selectable", [](V& v, P p) { v.setSelectable(boolOf(p)); } },
        { "bezeled", [](V& v, P p) { v.setBezeled(boolOf(p)); } },
        { "alignment", [](V& v, P p) { v.setTextAlignment(unsignedOf(p)); } },
        { "titlePosition", [](V& v, P p) { v.setTitlePosition(unsignedOf(p)); } },
        { "boxType", [](V& v, P p) { v.setBoxType(unsignedOf(p)); } },
        { "borderType", [](V& v, P p) { v.setBorderType(unsignedOf(p)); } },
        { "imageAlignment", [](V& v, P p) { v.setImageAlignment(unsignedOf(p)); } },
        { "imageFrameStyle", [](V& v, P p) { v.setImageFrameStyle(unsignedOf(p)); } },
        { "imageScaling", [](V& v, P p) { v.setImageScaling(unsignedOf(p)); } },
    };
    return *table;
}

void applyToWidget(plat::NativeControlView* widget, const std::string& property, const plat::Value& value)
{
    // Having no widget is normal until nativeView is called: the value is already stored and
    // reaches the widget when that is made.
    if (!widget) return;
    const auto& table = widgetSetters();
    auto found = table.find(property);
    if (found != table.end()) found->second(*widget, value);
}

} // namespace

std::string KXSystemControl::controlKind() const { return stringOf(controlValue("controlKind")); }

void KXSystemControl::setControlValue(const std::string& property, const plat::Value& value)
{
    // These two properties of a box depend on each other, so setBoxValue stores and applies them;
    // the plain path below would bypass its rules.
    if (controlKind() == "box" && (property == "borderType" || property == "titlePosition")) {
        setBoxValue(property, value);
        return;
    }
    // Null removes the property, so a later controlValue answers null. The widget still receives
    // the null, which the setter turns into its own empty value, for example false for "enabled".
    if (value.isNull())
        properties_.remove(property);
    else
        properties_.set(property, value);
    applyToWidget(widget_.get(), property, value);
}

// A box shows its title only where its border allows: a line border (an old-style box) shows
// none, while the box remembers whether the title is wanted ("titleVisible") and shows it again
// under another border. Border types out of range are ignored, as are title positions other than
// none and at top.
void KXSystemControl::setBoxValue(const std::string& property, const plat::Value& value)
{
    // Stores and shows a value without going through setControlValue, which would send a box's
    // "borderType" and "titlePosition" back here without end.
    auto set = [this](const std::string& name, plat::Value v) {
        properties_.set(name, v);
        applyToWidget(widget_.get(), name, v);
    };
    int64_t number = value.isNumber() ? value.asInt() : 0;
    if (property == "borderType") {
        // The range is checked on the 64-bit number, before the cast to int could turn it into an
        // accepted border type.
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return;
        int boxType = KXBox::boxTypeForBorderType(int(number));
        // A negative box type marks a border type that is not accepted; returning before the first
        // write leaves the box unchanged.
        if (boxType < 0) return;
        // The wish is the shown title until a position is asked for: keep it across the change.
        if (!properties_.contains("titleVisible"))
            properties_.set(
                "titleVisible", plat::Value(unsignedOf(controlValue("titlePosition")) == plat::TitlePosition::AtTop));
        set("borderType", plat::Value(number));
        set("boxType", plat::Value(int64_t(boxType)));
    } else {
        if (number < 0 || number > std::numeric_limits<int>::max() || !KXBox::isAcceptedTitlePosition(int(number)))
            return;
        // Records only the wish here; the position to show is worked out below from the wish and
        // the border, which may not allow a title.
        properties_.set("titleVisible", plat::Value(number == plat::TitlePosition::AtTop));
    }
    int boxType = int(unsignedOf(controlValue("boxType")));
    // A box without a stored "boxType" gets one derived from its border type, so the title rule
    // has a type to work with.
    if (!properties_.contains("boxType"))
        boxType = KXBox::boxTypeForBorderType(int(unsignedOf(controlValue("borderType"))));
    const plat::Value* wish = properties_.find("titleVisible");
    bool visible = wish ? boolOf(*wish) : unsignedOf(controlValue("titlePosition")) == plat::TitlePosition::AtTop;
    // Take a box with its title at top and no "titleVisible" that gets a line border: the wish is
    // recorded as true and the shown position becomes none. When another border follows,
    // "titlePosition" says none but the wish still says true, so the title returns to the top.
    int shown = KXBox::shownTitlePosition(boxType, visible);
    set("titlePosition", plat::Value(int64_t(shown)));
}

plat::NativeControlView* KXSystemControl::nativeView()
{
    // The widget is tried for once. After a call without a known kind, setting "controlKind" makes
    // no widget any more, and a widget already made keeps its kind.
    if (widget_ || triedWidget_) return widget_.get();
    triedWidget_ = true;
    std::optional<plat::NativeControlKind> kind = kindNamed(controlKind());
    if (!kind) return nullptr;
    widget_ = plat::NativeControlView::create(*kind);
    // The values go straight to the setters as they are stored, without another pass through the
    // box rules.
    for (const auto& [property, value] : properties_) applyToWidget(widget_.get(), property, value);
    return widget_.get();
}

void KXSystemControl::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Pictures are objects of the moment, not values: they stay behind.
    plat::Dictionary stored;
    // Every value held as an object is skipped, so a font or colour set as a live object is left
    // out as well; these have to be in their stored form to be archived.
    for (const auto& [property, value] : properties_)
        if (!value.isObject()) stored.set(property, value);
    coder.encodeValue(plat::Value(stored), "properties");
}

bool KXSystemControl::initWithCoder(plat::KeyedUnarchiver& coder)
{
    plat::Value properties = coder.decodeValue("properties");
    // Without a dictionary the decoding fails and the properties stay as they were. The widget is
    // not part of the archive; a decoded control makes its own in nativeView.
    if (!properties.isDictionary()) return false;
    properties_ = properties.asDictionary();
    return true;
}

plat::Ref<KXSystemControl> KXVisualSystemViewLoader::cocoaViewWithNibName(const std::string& name)
{
    if (name.empty()) return {};
    // Every control is new, but the resource is read once: a stack of many buttons would
    // otherwise read the same file for each of them. (Controls live on the main thread.)
    // Keyed by the resource folder too: another folder (a test's) has its own templates.
    static std::map<std::string, plat::Value> read;
    plat::Bundle* bundle = DeckcoreID::bundle();
    // The line break keeps the folder and the name apart within the key.
    std::string key = (bundle ? bundle->resourcePath() : std::string()) + "\n" + name;
    auto found = read.find(key);
    // The result is kept even when it is no dictionary, so a missing resource is looked for once
    // per key and answers null from then on.
    if (found == read.end()) found = read.emplace(key, DeckcoreID::extraDictionaryNamed(name)).first;
    if (!found->second.isDictionary()) return {};
    return plat::make<KXSystemControl>(found->second.asDictionary());
}

plat::View* KXSystemViewDrawableView(plat::Object* systemView)
{
    // A view is its own answer. For a control this call may make the widget, so it can change the
    // control's state on first use.
    if (auto* view = plat::objectCast<plat::View>(systemView)) return view;
    if (auto* control = plat::objectCast<KXSystemControl>(systemView)) return control->nativeView();
    return nullptr;
}
