// Buttons: the header of an old button becomes a button object on the card being filled (frame,
// title, colours, font and face, its style, icon, cursor, and the navigation action of its link
// with the link's transition). The same header heads the action records of stacks, cards and
// objects: there it makes no button and works on the object that owns the actions.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXChangeCardAction.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/effects/KXQTTransitionEffect.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/library/KXTestingFunctionsAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyFonts.h"
#include "platform/text/FontManager.h"

#include <cmath>

namespace {

constexpr const char* kButtonType = "BUTTON";
constexpr int64_t kButtonItemKind = 48;
constexpr int kTransitionCount = 28;

// A header of a button on a card: action records (read with "ButtonItems" "YES") make no button.
bool isButtonHeader(const KXOldFormatParser& parser)
{
    return parser.intForKey("itemButtonHeader.type.type") == kButtonItemKind
        && parser.valuesBufferObjectForKey("ButtonItems") != plat::Value("YES");
}

KXButtonObject* currentButton(const KXOldFormatParser& parser)
{
    return parser.valuesBufferObjectForKey("~Button").asObject<KXButtonObject>();
}

plat::Rect headerRect(const KXOldFormatParser& parser)
{
    const plat::Value& text = parser.valuesBufferObjectForKey("itemButtonHeader.type.rect");
    return text.isString() ? KXRectFromString(text.asString()) : plat::Rect();
}

// The background style and button type of an old button kind (the low 16 bits).
struct ButtonKind {
    const char* style;
    const char* type;
};

ButtonKind buttonKind(int64_t kind)
{
    switch (uint16_t(kind)) {
    case 1:
        return { KXButtonObjectSystemBackgroundStyle, KXRoundedDefaultOldstyleButtonType };
    case 2:
        return { KXButtonObjectSystemBackgroundStyle, KXRectangleSystemButtonType };
    case 3:
        return { KXButtonObjectSystemBackgroundStyle, KXDropShadowRectangleOldstyleButtonType };
    case 4:
        return { KXButtonObjectShapeBackgroundStyle, KXInvisibleShapeButtonType };
    case 5:
        return { KXButtonObjectShapeBackgroundStyle, KXFreehandAreaShapeButtonType };
    case 6:
        return { KXButtonObjectShapeBackgroundStyle, KXExpandingAreaShapeButtonType };
    case 7:
        return { KXButtonObjectShapeBackgroundStyle, KXLassoAreaShapeButtonType };
    default:
        return { KXButtonObjectSystemBackgroundStyle, KXRoundedOldstyleButtonType };
    }
}

KXTransition* transitionOf(const plat::Value& action)
{
    auto* change = plat::objectCast<KXChangeCardAction>(action.asObject());
    return change ? change->transition() : nullptr;
}

} // namespace

double KXOldFormatDocument::linkTransitionDuration(int64_t speed, bool* listAsFromMac, std::optional<double>* recorded)
{
    *listAsFromMac = false;
    switch (speed) {
    case 0:
        *recorded = 0.5;
        return 0.5;
    case 8:
        *recorded = 1.25;
        if (importedFromWindows_) return 0.5;
        *listAsFromMac = true;
        return 1.25;
    case 16:
        *recorded = 2.0;
        if (importedFromWindows_) return 1.25;
        *listAsFromMac = true;
        return 2.0;
    case 32:
        *recorded = 3.0;
        importedFromWindows_ = true;
        return 2.0;
    default:
        *recorded = std::nullopt;
        return 0;
    }
}

double KXOldFormatDocument::automaticActionDelay(unsigned delayTime)
{
    return delayTime < 4096 ? double(delayTime) : double(delayTime & 0x0FFF) / 10.0;
}

void KXOldFormatDocument::processBy_itemButtonHeader_type(const KXOldFormatHandlerCall& call)
{
    if (call.value.asInt() != kButtonItemKind
        || call.parser.valuesBufferObjectForKey("ButtonItems") == plat::Value("YES"))
        return;
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
    if (!button) return;
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background()))
        system->setSystemButtonType(KXRectangleSystemButtonType);
    button->setEnabled(true);
    button->setTitle("");
    button->setTransparent(false);
    button->setImagePosition(5);
    addItemObjectToCard(button.get(), call.parser, SharedItemGroup::Later);
    call.parser.setValuesBufferObject(plat::Value(button), "~Button");
    call.parser.setValuesBufferObject(plat::Value(button), "~ActionableObject");
}

void KXOldFormatDocument::processBy_itemButtonHeader_itemstatflags(const KXOldFormatHandlerCall& call)
{
    auto* info = dynamic_cast<KXImportUserInfoContainer*>(currentButton(call.parser));
    if (!info || !isButtonHeader(call.parser)) return;
    const uint16_t flags = uint16_t(call.value.asInt());
    if (flags & 0x100) info->setUserInfoForKey(plat::Value("YES"), "KXOldFormatDropOffKey");
    if (flags & 0x80) info->setUserInfoForKey(plat::Value("YES"), "KXOldFormatNoClickKey");
}

void KXOldFormatDocument::processBy_itemButtonHeader_name(const KXOldFormatHandlerCall& call)
{
    if (!isButtonHeader(call.parser)) return;
    KXButtonObject* button = currentButton(call.parser);
    if (!button) return;
    // The title does not resize the button.
    const plat::Size size = button->size();
    button->setTitle(importedText(call.value).value_or(std::string()));
    button->setSize(size);
    nameImportedObject(button, call.value, kButtonType, call.parser);
}

void KXOldFormatDocument::processBy_itemButtonHeader_rect(const KXOldFormatHandlerCall& call)
{
    if (!isButtonHeader(call.parser) || !call.value.isString()) return;
    if (KXButtonObject* button = currentButton(call.parser))
        moveAndResizeFrame(button, KXRectFromString(call.value.asString()));
}

void KXOldFormatDocument::processBy_itemButtonHeader_flags(const KXOldFormatHandlerCall& call)
{
    if (!isButtonHeader(call.parser)) return;
    KXButtonObject* button = currentButton(call.parser);
    if (!button) return;
    if (isSharedItem_)
        if (auto* info = dynamic_cast<KXImportUserInfoContainer*>(button))
            info->setUserInfoForKey(plat::Value("YES"), "~MasterObject");
    applyButtonFlags(button, uint16_t(call.value.asInt()), headerRect(call.parser));
}

void KXOldFormatDocument::applyButtonFlags(KXButtonObject* button, uint16_t flags, const plat::Rect& rect)
{
    button->setTitleVisible(flags & 0x08);
    moveAndResizeFrame(button, rect);
    button->setHasHighlight(!(flags & 0x04));
}

void KXOldFormatDocument::processBy_itemButtonHeader_textcolor(const KXOldFormatHandlerCall& call)
{
    if (!call.parser.valuesBufferObjectForKey("~ActionableObject").asObject<KXButtonObject>() || !graphicsImport())
        return;
    call.parser.setValuesBufferObject(
        plat::Value(graphicsImport()->backgroundColorAtIndex(unsigned(call.value.asInt()))), "~ButtonTextColor");
}

void KXOldFormatDocument::processBy_itemButtonHeader_backcolor(const KXOldFormatHandlerCall& call)
{
    if (!call.parser.valuesBufferObjectForKey("~ActionableObject").asObject<KXButtonObject>() || !graphicsImport())
        return;
    call.parser.setValuesBufferObject(
        plat::Value(graphicsImport()->backgroundColorAtIndex(unsigned(call.value.asInt()))), "~ButtonBackColor");
}

void KXOldFormatDocument::processBy_itemButtonHeader_iconID(const KXOldFormatHandlerCall& call)
{
    const int64_t id = call.value.asInt();
    if (id == 0) return;
    auto* icon = call.parser.valuesBufferObjectForKey("IconID_" + std::to_string(id)).asObject<plat::PlatformImage>();
    KXButtonObject* button = isButtonHeader(call.parser) ? currentButton(call.parser) : nullptr;
    if (!button || !icon) return;
    button->setIconVisible(true);
    button->setIcon(icon);
    button->setIconPosition(5);
}

void KXOldFormatDocument::processBy_itemButtonHeader_cursorID(const KXOldFormatHandlerCall& call)
{
    if (isButtonHeader(call.parser)) setOldCursorForObject(currentButton(call.parser), call.value.asInt(), call.parser);
    const int64_t testing = call.parser.intForKey("itemButtonHeader.type.testfun");
    if (testing == 0) return;
    auto action = plat::make<KXTestingFunctionsAction>();
    if (testing >= 1 && testing <= 3) action->setTestingFunctionType(int32_t(testing));
    addQuorAction(action.get(), call.parser.valuesBufferObjectForKey("~ActionableObject"), call.parser);
}

void KXOldFormatDocument::processBy_itemButtonHeader_linktocard(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const unsigned link = unsigned(uint16_t(call.value.asInt()));
    const std::string buttonID = std::to_string(parser.intForKey("itemButtonHeader.type.id"));
    plat::Ref<KXAction> action;
    plat::Value numberKey;
    if (link >= 1 && link <= 61439) {
        const std::string key = "~goToNumberButtonID_" + buttonID + "_" + std::to_string(link);
        parser.setValuesBufferObject(parser.valuesBufferObjectForKey("~ActionableObject"), key);
        numberKey = plat::Value(key);
    } else if (link == 0xFFFA) {
        auto first = plat::make<KXOtherCardAction>();
        KXStack* target = stack();
        if (target && !target->quorChildren().empty())
            if (auto* card = plat::objectCast<KXCard>(target->quorChildren().front().get()))
                first->setDestinationCardUID(card->UID());
        action = first;
        numberKey = plat::Value("~goToNumberButtonID_" + buttonID + "_" + std::to_string(link));
    } else if (link == 0xFFFB) {
        action = plat::make<KXGoToLastMarkedCardAction>();
    } else if (link == 0xFFFC) {
        action = plat::make<KXBackAction>();
    } else if (link == 0xFFFD) {
        action = plat::make<KXGoToHomeStackAction>();
    } else if (link == 0xFFFE) {
        action = plat::make<KXPreviousCardAction>();
    } else if (link == 0xFFFF) {
        action = plat::make<KXNextCardAction>();
    }
    parser.setValuesBufferObject(numberKey, "~goToNumberButtonKey");
    parser.setValuesBufferObject(action ? plat::Value(action) : plat::Value(), "~GoAction");
    if (action) addQuorAction(action.get(), parser.valuesBufferObjectForKey("~ActionableObject"), parser);
}

void KXOldFormatDocument::processBy_itemButtonHeader_transition(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const int64_t value = int16_t(call.value.asInt());
    const int number = value < 0 ? 0 : int(value % kTransitionCount);
    plat::Ref<KXTransition> transition;
    const std::vector<std::string>& names = transitionsNew();
    if (number != 0 && number != 3 && size_t(number) < names.size()) {
        transition = KXTransition::transitionWithName(names[size_t(number)]);
        if (transition) transition->setDuration(0.5);
    }
    if (!transition) {
        transition = KXTransition::transitionWithName("No Transition");
        if (transition) transition->setDuration(0);
    }
    if (auto* action = plat::objectCast<KXChangeCardAction>(parser.valuesBufferObjectForKey("~GoAction").asObject()))
        action->setTransition(transition.get());
    if (!parser.valuesBufferObjectForKey("~goToNumberButtonKey").isNull())
        parser.setValuesBufferObject(plat::Value(number), "~TransitionType");
}

void KXOldFormatDocument::processBy_itemButtonHeader_transspeed(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const int64_t speed = std::llround(double(int16_t(call.value.asInt())));
    bool listAsFromMac = false;
    std::optional<double> recorded;
    const double duration = linkTransitionDuration(speed, &listAsFromMac, &recorded);
    auto* action = plat::objectCast<KXChangeCardAction>(parser.valuesBufferObjectForKey("~GoAction").asObject());
    if (KXTransition* transition = action ? action->transition() : nullptr) {
        transition->setDuration(duration);
        action->setTransition(transition);
        if (listAsFromMac) transitionsProcessedAsFromMac_.push_back(plat::Ref<KXTransition>(transition));
    }
    if (!parser.valuesBufferObjectForKey("~goToNumberButtonKey").isNull())
        parser.setValuesBufferObject(recorded ? plat::Value(*recorded) : plat::Value(), "~TransitionSpeed");
}

void KXOldFormatDocument::processBy_itemButtonHeader_effectID(const KXOldFormatHandlerCall& call)
{
    const int64_t id = int16_t(call.value.asInt());
    if (id == 0) return;
    const plat::Value& data = call.parser.valuesBufferObjectForKey("KXTransitionEffect_" + std::to_string(id));
    KXTransition* transition = transitionOf(call.parser.valuesBufferObjectForKey("~GoAction"));
    if (!data.isData() || !transition) return;
    if (plat::Ref<KXQTTransitionEffect> effect = KXQTTransitionEffect::initWithAtomContainerData(data.asData()))
        transition->setEffect(effect.get());
}

void KXOldFormatDocument::processBy_itemButtonHeader_textFace(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    plat::Object* actionable = parser.valuesBufferObjectForKey("~ActionableObject").asObject();

    // Automatic actions.
    if (int16_t(parser.intForKey("itemButtonHeader.type.autoactflag")) > 0)
        if (KXActor* actor = plat::query<KXActor>(actionable))
            if (KXAutomaticTimer* timer = actor->automaticTimerForActionEvent(KXActionEvent::defaultEvent())) {
                const int16_t flag = int16_t(parser.intForKey("itemButtonHeader.type.autoactflag"));
                const double delay
                    = automaticActionDelay(unsigned(uint16_t(parser.intForKey("itemButtonHeader.type.delaytime"))));
                timer->setRunActionsAutomatically(true);
                timer->setDelayBeforeRunActionsAutomatically(delay);
                if (flag == 2) {
                    timer->setRepeating(true);
                    timer->setDelayBetweenRepeatingActions(delay);
                }
            }

    // A shared item of a card that names no master is an object of the card's group.
    if (auto* attributes = plat::query<KXMutableCardObjectAttributes>(actionable);
        attributes && isSharedItem_ && !isMasterCardIdExists_ && !attributes->isGroupObject())
        attributes->makeGroupObject();

    // An action record's head restyles no button, not even one that owns the actions.
    if (auto* button = plat::objectCast<KXButtonObject>(actionable); button && isButtonHeader(parser))
        finishButton(button, parser);

    const std::string id = std::to_string(parser.intForKey("itemButtonHeader.type.id"));
    parser.setValuesBufferObject(plat::Value(actionable), "~clickingActionObjectOnlyByID_" + id);
}

void KXOldFormatDocument::finishButton(KXButtonObject* button, KXOldFormatParser& parser)
{
    const plat::Rect rect = headerRect(parser);
    if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background()))
        system->setSystemButtonType(KXRoundedOldstyleButtonType);
    const ButtonKind kind = buttonKind(parser.intForKey("itemButtonHeader.type.kind"));
    if (kind.style == std::string(KXButtonObjectShapeBackgroundStyle)) {
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        if (auto* shape = plat::objectCast<KXButtonObjectShapeBackground>(button->background())) {
            shape->setShapeButtonType(kind.type);
            shape->setBorderPath(plat::BezierPath::bezierPathWithRect(plat::Rect(plat::Point(), rect.size)).get());
        }
        applyButtonFlags(button, uint16_t(parser.intForKey("itemButtonHeader.type.flags")), rect);
    } else if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background())) {
        system->setSystemButtonType(kind.type);
    }

    // Colours: black title and white tint where the palette gives none.
    auto* textColor = parser.valuesBufferObjectForKey("~ButtonTextColor").asObject<plat::Color>();
    button->setTitleColor(textColor ? textColor : plat::Color::black().get());
    if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(
            button->backgroundStyle() == KXButtonObjectSystemBackgroundStyle ? button->background() : nullptr)) {
        auto* tint = parser.valuesBufferObjectForKey("~ButtonBackColor").asObject<plat::Color>();
        system->setTintColor(tint ? tint : plat::Color::white().get());
        system->setIgnoreTintColor(false);
    }

    // Font: the stack's font of that ID at the size, else "Charcoal", else the current title font
    // at the size.
    const int size = int16_t(parser.intForKey("itemButtonHeader.type.textSize"));
    const plat::Value& name = parser.valuesBufferObjectForKey(
        "~fontByID_" + std::to_string(int16_t(parser.intForKey("itemButtonHeader.type.textFont"))));
    plat::Ref<plat::Font> font;
    if (name.isString() && !name.asString().empty()) font = plat::legacyFontWithFamily(name.asString(), size);
    if (!font) {
        setFontWarning(true);
        font = plat::legacyFontWithFamily("Charcoal", size > 0 ? size : 12);
    }
    if (!font) {
        setFontWarning(true);
        if (plat::Ref<plat::Font> current = button->quorFont())
            font = plat::FontManager::shared().convertFontToSize(*current, size);
    }
    if (font) button->setTitleFont(font.get());

    applyFaceStyleToObject(int(uint16_t(parser.intForKey("itemButtonHeader.type.textFace"))), button, parser);
}

KXOldFormatDocument::HandlerList KXOldFormatDocument::buttonHandlers()
{
    using D = KXOldFormatDocument;
    return {
        { "processBy_itemButtonHeader_type_WithParser:value:parameters:", &D::processBy_itemButtonHeader_type },
        { "processBy_itemButtonHeader_itemstatflags_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_itemstatflags },
        { "processBy_itemButtonHeader_name_WithParser:value:parameters:", &D::processBy_itemButtonHeader_name },
        { "processBy_itemButtonHeader_rect_WithParser:value:parameters:", &D::processBy_itemButtonHeader_rect },
        { "processBy_itemButtonHeader_flags_WithParser:value:parameters:", &D::processBy_itemButtonHeader_flags },
        { "processBy_itemButtonHeader_textcolor_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_textcolor },
        { "processBy_itemButtonHeader_backcolor_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_backcolor },
        { "processBy_itemButtonHeader_iconID_WithParser:value:parameters:", &D::processBy_itemButtonHeader_iconID },
        { "processBy_itemButtonHeader_cursorID_WithParser:value:parameters:", &D::processBy_itemButtonHeader_cursorID },
        { "processBy_itemButtonHeader_linktocard_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_linktocard },
        { "processBy_itemButtonHeader_transition_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_transition },
        { "processBy_itemButtonHeader_transspeed_WithParser:value:parameters:",
            &D::processBy_itemButtonHeader_transspeed },
        { "processBy_itemButtonHeader_effectID_WithParser:value:parameters:", &D::processBy_itemButtonHeader_effectID },
        { "processBy_itemButtonHeader_textFace_WithParser:value:parameters:", &D::processBy_itemButtonHeader_textFace },
    };
}
