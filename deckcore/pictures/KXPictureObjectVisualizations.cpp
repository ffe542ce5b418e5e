/*
 * Assembles the layer trees of image and vector objects and, at static initialization, registers
 * the picture layers that other code can ask for. Each visualization works through overridable
 * steps: one method names a layer, another may create it, and an "expanded" method returns the
 * content that goes inside the layer it is named after. The variants change the tree by giving
 * layers other names, wrapping the content of a step, or returning the content of an inner step in
 * place of an outer one. A null from a required step ends the subtree.
 */
#include "deckcore/pictures/KXPictureObjectVisualizations.h"

#include "deckcore/pictures/KXGenericVectorBrushRenderLayer.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/pictures/KXMutableClipPathsRenderLayer.h"
#include "deckcore/pictures/KXVectorBrushObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/pictures/KXVectorRenderLayers.h"
#include "deckcore/render/KXHighlightRenderLayer.h"
#include "deckcore/render/KXPictureLayerMakers.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"

QUOR_DEFINE_CLASS(KXImageObjectVisualization, "KXImageObjectVisualization")
QUOR_DEFINE_CLASS(KXImageObjectPlayerVisualization, "KXImageObjectPlayerVisualization")
QUOR_DEFINE_CLASS(KXImageObjectCropVisualization, "KXImageObjectCropVisualization")
QUOR_DEFINE_CLASS(KXHitTestingImageObjectVisualization, "KXHitTestingImageObjectVisualization")
QUOR_DEFINE_CLASS(KXVectorGraphicsObjectVisualization, "KXVectorGraphicsObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingVectorGraphicsObjectVisualization, "KXHitTestingVectorGraphicsObjectVisualization")

namespace {

// Appended to a layer's identifier so that a variant asks for its own layer rather than the one
// the plain visualization uses.
constexpr const char* kPlayerSuffix = "-KXPlayerVisualization";
constexpr const char* kHitTestingSuffix = "-KXHitTestingVisualization";
constexpr const char* kCropSuffix = "-KXImageObjectCropVisualization";

// The picture layers other kinds draw with.
[[maybe_unused]] const bool layerMakersInstalled = [] {
    // The lambda is called on the spot, and the bool exists only to make it run during static
    // initialization.
    KXPictureLayerMakers makers;
    // The caller's caching policy is passed on here, while the image visualization below calls
    // make with the object alone.
    makers.makeImageLayer = [](plat::Object* object, int32_t cachingPolicy) -> plat::Ref<KXRenderLayer> {
        return KXGenericImageRenderLayer::make(object, cachingPolicy);
    };
    makers.makeVectorLayer
        = [](plat::Object* object) -> plat::Ref<KXRenderLayer> { return KXGenericVectorRenderLayer::make(object); };
    KXSetPictureLayerMakers(makers);
    return true;
}();

// The layers that draw the shapes of pictures, vector graphics and vector brushes.
[[maybe_unused]] const bool shapeProvidersInstalled = [] {
    // The object class is taken at once, but the layer class is given as a function, so its
    // classObject() is called only when a provider is asked for it.
    KXAddUserObjectShapeProvider({ .objectClass = &KXImageObject::classObject(),
        .order = 0,
        .shapeRenderLayerClass = [] { return &KXGenericImageRenderLayer::classObject(); } });
    KXAddUserObjectShapeProvider({ .objectClass = &KXVectorGraphicsObject::classObject(),
        .order = 1,
        .shapeRenderLayerClass = [] { return &KXVectorGraphicsObjectRenderLayer::classObject(); } });
    KXAddUserObjectShapeProvider({ .objectClass = &KXVectorBrushObject::classObject(),
        .order = 3,
        .shapeRenderLayerClass = [] { return &KXGenericVectorBrushRenderLayer::classObject(); } });
    return true;
}();

} // namespace

// MARK: Picture objects

std::string KXImageObjectVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    // The crop visualization calls this and appends its suffix, so a change of the name carries
    // over to it.
    return "KXMultiClipRenderLayerIdentifier";
}

// Builds the content of the effect layer: the clip group at the root, with the image and then the
// border as its sublayers. Both lie inside the group, so the clip paths cut the border as well as
// the picture.
plat::Ref<KXRenderLayer> KXImageObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Object* object = quorObject();
    plat::Ref<KXGenericGroupRenderLayer> clip(expandableRenderLayerWithIdentifier(
        multiClipRenderLayerIdentifierForVisualizationOptions(options),
        [object](const plat::Value&) { return KXMutableClipPathsRenderLayer::make(object); }, options));
    // The clip group and the image are required, and without either there is no subtree. A missing
    // border is merely left out.
    if (!clip) return nullptr;
    plat::Ref<KXRenderLayer> image(renderLayerWithIdentifier(
        "KXImageRenderLayerIdentifier",
        [object](const plat::Value&) { return KXGenericImageRenderLayer::make(object); }, options));
    if (!image) return nullptr;
    clip->addRenderSublayer(image.get(), KXImageRenderLayerRole, false, true);
    // The border layer is not even asked for when drawsBorder() is false, as in the crop
    // visualization.
    if (drawsBorder())
        if (KXRenderLayer* border = renderLayerWithIdentifier(
                "KXImageBorderRenderLayerIdentifier",
                [object](const plat::Value&) {
                    return KXImageBorderRenderLayer::make(object, KXRenderLayerCachingPolicyAlwaysCache);
                },
                options))
            clip->addRenderSublayer(border, KXImageBorderRenderLayerRole, false, true);
    return clip;
}

std::string KXImageObjectPlayerVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    // The name is spelled out in full rather than taken from the base class, so a change of the
    // base name does not reach the player. The shadow and opacity name below works the same way.
    return std::string("KXShowHideTransitionRenderLayerIdentifier") + kPlayerSuffix;
}

std::string KXImageObjectPlayerVisualization::shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return std::string("KXShadowAndOpacityRenderLayerIdentifier") + kPlayerSuffix;
}

plat::Ref<KXRenderLayer> KXImageObjectPlayerVisualization::precreateHighlightRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXHighlightRenderLayer::make(quorObject());
}

// Puts the highlight around what the base class would have placed directly inside the shadow and
// opacity layer. The highlight becomes the root of that content and the base subtree its sublayer.
plat::Ref<KXRenderLayer>
KXImageObjectPlayerVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The factory goes through the virtual precreate method, so a subclass can supply another
    // highlight layer without rebuilding the tree.
    plat::Ref<KXGenericGroupRenderLayer> highlight(expandableRenderLayerWithIdentifier(
        "KXHighlightRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateHighlightRenderLayerForVisualizationOptions(o); }, options));
    if (!highlight) return nullptr;
    // The qualified call reaches the base version; an unqualified one would come back to this
    // method without end.
    plat::Ref<KXRenderLayer> effect
        = KXImageObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
    if (!effect) return nullptr;
    highlight->addRenderSublayer(effect.get(), KXEffectRenderLayerRole, false, true);
    return highlight;
}

// The crop tree has a clip group without a border, so the effect, its placeholder and the clip
// group all take the crop suffix to stay apart from the layers of the ordinary tree.
std::string KXImageObjectCropVisualization::effectRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(options) + kCropSuffix;
}

std::string KXImageObjectCropVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options)
        + kCropSuffix;
}

std::string KXImageObjectCropVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    // Gives "KXMultiClipRenderLayerIdentifier-KXImageObjectCropVisualization".
    return KXImageObjectVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(options) + kCropSuffix;
}

plat::Ref<KXRenderLayer>
KXImageObjectCropVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Returns the content of the shadow and opacity layer where that layer itself would normally
    // go, which leaves the shadow out of the crop tree.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

bool KXHitTestingImageObjectVisualization::canBeHidden()
{
    // The answer depends on the interface this visualization serves: false for hit testing in the
    // editor, true for other hit testing.
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

// Only this name differs from the plain visualization. The clip, image and border layers keep
// their names, since hit testing builds them in the same way.
std::string KXHitTestingImageObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingImageObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // As in the crop visualization, the shadow and opacity layer is passed over and its content
    // returned directly.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

// MARK: Vector graphics objects

std::string KXVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXVectorGraphicsObjectRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer> KXVectorGraphicsObjectVisualization::precreateVectorGraphicsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXVectorGraphicsObjectRenderLayer::make(quorObject());
}

// A vector object has no clip group or border here: its single layer is the whole content of the
// effect layer. Both the name and the factory are virtual, so the hit-testing variant replaces the
// layer without overriding this method.
plat::Ref<KXRenderLayer> KXVectorGraphicsObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        vectorGraphicsRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateVectorGraphicsRenderLayerForVisualizationOptions(o); },
        options));
}

bool KXHitTestingVectorGraphicsObjectVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string
KXHitTestingVectorGraphicsObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

// Hit testing creates a layer of another class, so it needs a name of its own; under the shared
// name the two kinds of layer could not be told apart.
std::string KXHitTestingVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

// The effect layer and its placeholder are renamed too, because the content they stand for is the
// hit-testing layer and not the drawing one.
std::string KXHitTestingVectorGraphicsObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

std::string
KXHitTestingVectorGraphicsObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingVectorGraphicsObjectVisualization::precreateVectorGraphicsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // Called from the factory in the base class's
    // expandedEffectRenderLayerSubtreeWithVisualizationOptions, under the suffixed name above.
    return KXHitTestingVectorGraphicsObjectRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXHitTestingVectorGraphicsObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Leaves out the shadow and opacity layer, as image hit testing does.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}
