// The alert panel under the window description name "KXDefaultCancelAlert": a default and a
// Cancel button; everything else is KXAlert's.
#pragma once

#include "deckcore/util/interface/KXAlert.h"

#include <string>

class KXDefaultCancelAlert : public KXAlert {
    QUOR_OBJECT(KXDefaultCancelAlert, KXAlert)
public:
    KXDefaultCancelAlert() = default;
    std::string nibName() const { return "KXDefaultCancelAlert"; }
};
