/*
 * Catches key-downs ahead of the normal event route and turns the navigation keys into card
 * commands. `sendEvent` finds out whether the modal or key window is editing text,
 * `navigationForEvent` maps the key to an action, `navigationTargetForAction` picks the receiver,
 * and `performAction` validates and runs it. If the mapping or the target comes up empty, the
 * event goes on to `KXApplication::sendEvent`. The command's outcome plays no part in that: once a
 * target is found, the key is consumed.
 */
#include "stackrunner/KXPlayerApplication.h"

#include "deckcore/app/KXApplicationController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextField.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <exception>

QUOR_DEFINE_CLASS(KXPlayerValidateActionItem, "KXPlayerValidateActionItem")
QUOR_DEFINE_CLASS(KXPlayerApplication, "KXPlayerApplication")

KXPlayerApplication::~KXPlayerApplication() = default;

namespace {

// The keys of the function-key range, as events carry them.
enum : char32_t {
    UpArrowKey = 0xF700,
    DownArrowKey = 0xF701,
    LeftArrowKey = 0xF702,
    RightArrowKey = 0xF703,
    HomeKey = 0xF729,
    EndKey = 0xF72B,
    PageUpKey = 0xF72C,
    PageDownKey = 0xF72D,
};

// The one character of a UTF-8 text, or none when it holds no character or several.
std::optional<char32_t> onlyCharacter(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the sequence length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three,
    // 11110xxx four. Anything else, such as a stray continuation byte, gives 0 and so no
    // character.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || text.size() != length) return std::nullopt;
    // Strips the length bits, then each further byte adds six bits. The up arrow arrives as EF 9C
    // 80: 0xEF & 0x0F is 0xF, the second byte makes it 0x3DC and the third 0xF700.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    return c;
}

bool editsText(plat::Responder* responder)
{
    return plat::objectCast<KXNonOpaqueTextView>(responder) || plat::objectCast<KXTextFieldView>(responder);
}

// Whether the target refuses the command, through the validation it offers.
bool refuses(plat::Object* target, const plat::Sel& action)
{
    // Documents and application delegates are asked with the action itself, other objects through
    // the shared item if they respond to `validateUserInterfaceItem:`. A target that offers no
    // validation counts as willing.
    if (auto* document = plat::objectCast<plat::Document>(target)) return !document->validateUserInterfaceItem(action);
    if (auto* delegate = dynamic_cast<plat::ApplicationDelegate*>(target))
        return !delegate->validateUserInterfaceItem(action);
    static const plat::Sel validate("validateUserInterfaceItem:");
    if (target->respondsToSelector(validate)) {
        KXPlayerValidateActionItem* item = KXPlayerValidateActionItem::shared();
        // One item serves each check, so the action must be set right before the call. A receiver
        // that kept the item would later see another action in it.
        item->setAction(action);
        return !target->perform(validate, plat::Value(item)).asBool();
    }
    return false;
}

// Whether the object performs the command (the documents and the controller keep theirs in
// tables of their own).
bool performsCommand(plat::Object* target, const plat::Sel& action) { return target->respondsToSelector(action); }

} // namespace

KXPlayerValidateActionItem* KXPlayerValidateActionItem::shared()
{
    // Made once and kept for the process.
    static const plat::Ref<KXPlayerValidateActionItem> item = plat::make<KXPlayerValidateActionItem>();
    return item.get();
}

std::optional<KXPlayerApplication::Navigation> KXPlayerApplication::navigationForEvent(
    const plat::Event& event, bool editingText)
{
    if (event.type() != plat::EventType::KeyDown) return std::nullopt;
    const std::optional<char32_t> key = onlyCharacter(event.characters());
    if (!key) return std::nullopt;
    const uint64_t flags = event.modifierFlags();
    const bool command = flags & plat::EventModifier::Command;
    const bool optionCommand = command && (flags & plat::EventModifier::Option);
    // The Command keys are tested before `editingText`, so they change cards even while text is
    // being edited.
    if (command && (*key == ',' || *key == '<')) return Navigation { "goToPreviousCardWithoutLeaveActions:", true };
    if (command && (*key == '.' || *key == '>')) return Navigation { "goToNextCardWithoutLeaveActions:", true };
    // The remaining keys move the insertion point of the text being edited.
    if (editingText) return std::nullopt;
    switch (*key) {
    case LeftArrowKey:
    case PageUpKey:
    case UpArrowKey:
        // Option and Command together leave the key to the normal route; either one alone still
        // navigates.
        if (optionCommand) return std::nullopt;
        return Navigation { "goToPreviousCardWithoutLeaveActions:", true };
    case RightArrowKey:
    case PageDownKey:
    case DownArrowKey:
        if (optionCommand) return std::nullopt;
        return Navigation { "advanceToNextCardWithoutLeaveActions:", true };
    case HomeKey:
        return Navigation { "goToFirstCardWithoutLeaveActions:", false };
    case EndKey:
        return Navigation { "goToLastCardWithoutLeaveActions:", false };
    default:
        return std::nullopt;
    }
}

plat::Object* KXPlayerApplication::navigationTargetForAction(const plat::Sel& action)
{
    if (plat::Object* target = targetForAction(action, nullptr, this)) return target;
    // The documents answer the navigation commands through their own table, which the lookup
    // by name does not see: the front document is the one the keys navigate.
    auto* controller = plat::objectCast<EXDocumentController>(plat::DocumentController::sharedDocumentController());
    return controller ? plat::objectCast<KXDocument>(controller->currentDocument()) : nullptr;
}

void KXPlayerApplication::sendEvent(plat::Event* event)
{
    if (event && event->type() == plat::EventType::KeyDown) {
        plat::Window* window = modalWindow();
        if (!window) window = plat::Window::keyWindow();
        // With no window nothing is being edited, and the plain keys navigate.
        const bool editing = window && editsText(window->firstResponder());
        if (auto navigation = navigationForEvent(*event, editing)) {
            if (plat::Object* target = navigationTargetForAction(navigation->action)) {
                // Holds the target for the length of the command, which may close the very
                // document it runs on.
                plat::Ref<plat::Object> keep(target);
                performAction(navigation->action, target, navigation->validated);
                return;
            }
        }
    }
    KXApplication::sendEvent(event);
}

bool KXPlayerApplication::performAction(const plat::Sel& action, plat::Object* target, bool validate)
{
    if (!target) return false;
    if (validate && refuses(target, action)) return false;
    try {
        // Tries the document's command table, then the controller's, then a method registered
        // under the action's name. A table that answers false hands the command to the next step;
        // false comes back at the end only when no step took it.
        if (auto* document = plat::objectCast<KXDocument>(target); document && document->performCommand(action, this))
            return true;
        if (auto* controller = plat::objectCast<KXApplicationController>(target);
            controller && controller->performCommand(action, this))
            return true;
        if (performsCommand(target, action)) {
            target->perform(action, plat::Value(static_cast<const plat::Object*>(this)));
            return true;
        }
    } catch (const std::exception& exception) {
        // A failing command costs the key, not the program.
        plat::log(std::string("Navigation ") + action.name() + " failed: " + exception.what());
        // The command did reach its target, so this counts as sent although it failed.
        return true;
    }
    return false;
}
