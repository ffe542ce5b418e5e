// What a document asks of the application controller of the program it runs in: whether the
// format-version checks are off (and turning them off while "Open It Anyway" reopens a document),
// and whether the program is the standalone player. The application controller adopts it;
// documents find it as the shared document controller, with `plat::query<KXDocumentApplication>`.
//
// Main thread only.
#pragma once

#include "platform/runtime/Protocol.h"

#include <optional>
#include <string>

class KXDocumentApplication {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXDocumentApplication() = default;

    virtual bool ignoreVersioning() const = 0;
    virtual void setIgnoreVersioning(bool flag) = 0;
    // Only in the standalone player, which saves in place and opens any version.
    virtual bool isStackTakeawayController() const = 0;
    // The product name web addresses carry ("prod"); none leaves it out.
    virtual std::optional<std::string> productName() const { return std::nullopt; }
};
