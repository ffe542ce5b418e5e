// What an element of ours (a view drawn inside a window of ours) tells assistive technologies, and
// the ATK object that speaks for it (ATK is what GTK's windows answer the accessibility bus with).
//
//   class Slide : public plat::View, public plat::AccessibleElement {
//       std::string accessibilityRole() const override { return plat::AccessibilityButtonRole; }
//       std::vector<std::string> accessibilityActionNames() const override { return { plat::AccessibilityPressAction };
//       } void accessibilityPerformAction(const std::string&) override { start(); }
//   };
//   AtkObject* atk = static_cast<AtkObject*>(slide->accessibleObject());   // in process
//
// Roles and actions carry the original's names. On ATK: the role as ATK's (window, push button,
// image, else panel), the title as the name, the help as the description, the role description as
// the "roledescription" attribute, and each action with ATK's name for it ("click" for the press
// action), its description as both the description and the localized name, the parent and the
// children as the element answers them. An action asked for
// through ATK runs from the main loop, as ATK asks (its call returns at once). An ignored element
// has no ATK object.
//
// Main thread only. The element owns its ATK object; after the element goes, the object answers
// no name and no actions.
#pragma once

#include <string>
#include <vector>

namespace plat {

inline constexpr const char* AccessibilityWindowRole = "AXWindow";
inline constexpr const char* AccessibilityButtonRole = "AXButton";
inline constexpr const char* AccessibilityImageRole = "AXImage";
inline constexpr const char* AccessibilityGroupRole = "AXGroup";
inline constexpr const char* AccessibilityPressAction = "AXPress";

class AccessibleElement {
public:
    AccessibleElement() = default;
    AccessibleElement(const AccessibleElement&) = delete;
    AccessibleElement& operator=(const AccessibleElement&) = delete;

    virtual bool accessibilityIsIgnored() const { return false; }
    virtual std::string accessibilityRole() const { return AccessibilityGroupRole; }
    virtual std::string accessibilityRoleDescription() const { return {}; }
    virtual std::string accessibilityTitle() const { return {}; }
    virtual std::string accessibilityHelp() const { return {}; }
    virtual std::vector<std::string> accessibilityActionNames() const { return {}; }
    virtual std::string accessibilityActionDescription(const std::string&) const { return {}; }
    virtual void accessibilityPerformAction(const std::string&) { }
    // The element above this one and those below it, as assistive technologies walk them (ATK's
    // parent and children); none by default. Ignored elements are left out of both.
    virtual AccessibleElement* accessibilityParent() const { return nullptr; }
    virtual std::vector<AccessibleElement*> accessibilityChildren() const { return {}; }

    // The ATK object (an AtkObject*) for this element, made on first need; null when ignored.
    void* accessibleObject();

protected:
    virtual ~AccessibleElement();

private:
    void* atk_ = nullptr;
};

// ATK's name of one of our actions ("click" for the press action; others as they are).
std::string atkActionName(const std::string& action);

} // namespace plat
