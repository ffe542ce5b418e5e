// The toolbar item of described toolbars: validates as the platform's item does, except while
// the toolbar's customization palette is shown, when it stays as it is.
//
// Main thread only.
#pragma once

#include "platform/ui/Toolbar.h"

class KXCustomValidationToolbarItem : public plat::ToolbarItem {
    QUOR_OBJECT(KXCustomValidationToolbarItem, plat::ToolbarItem)
public:
    explicit KXCustomValidationToolbarItem(std::string identifier = {});

    void validate() override;

protected:
    ~KXCustomValidationToolbarItem() override = default;
};
