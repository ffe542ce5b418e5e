// Pictures of stacks, cards and card objects, as thumbnails, printing, slideshows and the
// exports ask for them (the operations are KXUserObjectVisualExtensions', in
// KXUserObject+KXUserObjectVisualExtensions.h).
//
// Asking any stack, card or card object for KXUserObjectImageProvider answers a new
// KXUserObjectImageProviderImplementation serving that object: the model classes do not derive
// from the interface, so that the header every model file includes stays as it is.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

class KXPresentationContext;
class KXUserObject;

class KXUserObjectImageProvider {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXUserObjectImageProvider() = default;

    virtual plat::Ref<plat::PlatformImage> imageForPresentationContext(KXPresentationContext* context) = 0;
    virtual plat::Ref<plat::PlatformImage> imageWithVisualizationProtocol(const plat::Protocol* interface) = 0;
    virtual plat::Ref<plat::PlatformImage> imageOfSizeVisualizationProtocol(
        plat::Size size, const plat::Protocol* interface)
        = 0;
    virtual plat::Rect boundsForIPadExport() = 0;
    virtual plat::Ref<plat::PlatformImage> imageForIPadExport() = 0;
    virtual plat::Ref<plat::PlatformImage> imageForHTML5Export() = 0;
    virtual plat::Ref<plat::PlatformImage> previewForHTML5Export() = 0;
    virtual plat::Rect affineFrameBoundingRectIncludingShadow() = 0;
    virtual plat::AffineTransform affineTransformIncludingShadowOffset() = 0;
    virtual plat::Ref<plat::PlatformImage> shapeImageWithSize(plat::Size size) = 0;
};

class KXUserObjectImageProviderImplementation : public plat::Object, public KXUserObjectImageProvider {
    QUOR_OBJECT(KXUserObjectImageProviderImplementation, plat::Object)
public:
    explicit KXUserObjectImageProviderImplementation(KXUserObject* object);

    KXUserObject* userObject() const { return object_.get(); }

    plat::Ref<plat::PlatformImage> imageForPresentationContext(KXPresentationContext* context) override;
    plat::Ref<plat::PlatformImage> imageWithVisualizationProtocol(const plat::Protocol* interface) override;
    plat::Ref<plat::PlatformImage> imageOfSizeVisualizationProtocol(
        plat::Size size, const plat::Protocol* interface) override;
    plat::Rect boundsForIPadExport() override;
    plat::Ref<plat::PlatformImage> imageForIPadExport() override;
    plat::Ref<plat::PlatformImage> imageForHTML5Export() override;
    plat::Ref<plat::PlatformImage> previewForHTML5Export() override;
    plat::Rect affineFrameBoundingRectIncludingShadow() override;
    plat::AffineTransform affineTransformIncludingShadowOffset() override;
    plat::Ref<plat::PlatformImage> shapeImageWithSize(plat::Size size) override;

protected:
    ~KXUserObjectImageProviderImplementation() override;

private:
    plat::Ref<KXUserObject> object_;
};
