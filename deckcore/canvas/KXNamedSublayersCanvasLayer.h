// A composite whose sublayers are named: a fixed, ordered list of supported identifiers (bottom to
// top), a factory giving the class of the sublayer for each, and the set of identifiers whose
// sublayers are in the tree. A sublayer, once made, lives as long as the named layer: disabling
// keeps it aside and enabling brings back the same object.
//
// While the layer uses the default identifier set (made with no enabled identifiers, or given
// none later), the enabled identifiers follow the defaults.
#pragma once

#include "deckcore/canvas/KXCompositeCanvasLayer.h"

#include <map>
#include <set>
#include <string>

class KXNamedSublayersCanvasLayer : public KXCompositeCanvasLayer {
    QUOR_OBJECT(KXNamedSublayersCanvasLayer, KXCompositeCanvasLayer)
public:
    using IdentifierSet = std::set<std::string>;
    // Identifier → the class of its sublayer (a KXCanvasSublayer that can be made by name).
    using SublayerFactory = std::map<std::string, const plat::Class*>;

    KXNamedSublayersCanvasLayer()
        : KXNamedSublayersCanvasLayer(Role::Composite, {}, nullptr, {})
    {
    }
    // `enabled` null: follow the default set (empty until defaults are given), nothing made; an
    // empty set: nothing made; else the supported identifiers it holds, in supported order.
    KXNamedSublayersCanvasLayer(
        std::vector<std::string> supported, const IdentifierSet* enabled = nullptr, SublayerFactory factory = {})
        : KXNamedSublayersCanvasLayer(Role::Composite, std::move(supported), enabled, std::move(factory))
    {
    }

    virtual const std::vector<std::string>& supportedIdentifiers() const { return supported_; }
    virtual const SublayerFactory& sublayerFactory() const { return factory_; }

    // A new sublayer of the factory's class for `identifier`; null when the factory has none or
    // the class makes no canvas sublayer.
    virtual plat::Ref<KXCanvasSublayer> querySublayerWithIdentifier(const std::string& identifier);
    plat::Ref<KXCanvasSublayer> queryAndVerifySublayerWithIdentifier(const std::string& identifier)
    {
        return querySublayerWithIdentifier(identifier);
    }

    // `identifier` must not be enabled yet. With the order check the sublayer goes to its supported
    // place among the enabled ones, without it on top.
    void enableSublayerForIdentifier(const std::string& identifier)
    {
        enableSublayerForIdentifierWithOrderCheck(identifier, true);
    }
    void enableSublayerForIdentifierWithOrderCheck(const std::string& identifier, bool orderCheck);
    void enableSublayerForIdentifierIfNeeded(const std::string& identifier);
    // `identifier` must be enabled; its sublayer leaves the tree and is kept for reuse.
    void disableSublayerForIdentifier(const std::string& identifier);
    bool isEnabledSublayerForIdentifier(const std::string& identifier) const { return enabled_.contains(identifier); }
    KXCanvasSublayer* enabledSublayerForIdentifier(const std::string& identifier) const;
    // The enabled sublayer, else the kept one, else a new one kept aside (not in the tree).
    KXCanvasSublayer* sublayerForIdentifier(const std::string& identifier);

    // Null: follow the default set from now on.
    void setEnabledSublayerIdentifiers(const IdentifierSet* identifiers);
    IdentifierSet enabledSublayerIdentifiers() const;

    const IdentifierSet& defaultSublayerIdentifiers() const { return defaults_; }
    void setDefaultSublayerIdentifiers(const IdentifierSet& identifiers);
    bool isSublayerIdentifierEnabledByDefault(const std::string& identifier) const
    {
        return defaults_.contains(identifier);
    }
    void setSublayerIdentifierIsEnabledByDefault(const std::string& identifier, bool enabled);
    bool usesDefaultSublayerIdentifiers() const { return usingDefaults_; }

    const std::map<std::string, plat::Ref<KXCanvasSublayer>>& enabledSublayers() const { return enabled_; }
    const std::map<std::string, plat::Ref<KXCanvasSublayer>>& disabledSublayers() const { return disabled_; }

    // How many enabled identifiers come before `identifier` in the supported list (all enabled
    // supported ones for an unsupported identifier).
    size_t indexToInsertSublayerForIdentifier(const std::string& identifier) const;
    // Puts the enabled sublayers back in supported order when they are not.
    void updateSublayersOrder();

protected:
    KXNamedSublayersCanvasLayer(
        Role role, std::vector<std::string> supported, const IdentifierSet* enabled, SublayerFactory factory);
    ~KXNamedSublayersCanvasLayer() override = default;

private:
    std::vector<std::string> supported_;
    std::map<std::string, plat::Ref<KXCanvasSublayer>> enabled_;
    std::map<std::string, plat::Ref<KXCanvasSublayer>> disabled_;
    IdentifierSet defaults_;
    SublayerFactory factory_;
    bool usingDefaults_ = false;
};
