// A 2-D affine transform as a mutable object: what object geometry, clip paths, vector graphics
// and rendering compose in place, compare, write as text and store.
//
// Six 32-bit float components m11, m12, m21, m22, tX, tY (the same six values, in the same
// order, as plat::AffineTransform's a, b, c, d, tx, ty): a point (x, y) maps to
// (x·m11 + y·m21 + tX, x·m12 + y·m22 + tY).
//
// Composition: the "pre" operations make the new transform act on points before the
// receiver's (the receiver becomes N followed by itself), the "post" operations after it
// (itself followed by N). Each changes the receiver and answers it, so calls chain:
//   t->quorPretranslateBy({5, 0}).quorPostscaleBy({2, 2});
//
// Stored under the platform's class name "NSAffineTransform" with "m11", "m12", "m21", "m22",
// "tX", "tY" (double-precision numbers). A stored transform always loads as a new transform
// whose missing numbers read as 0 (not in place: loading in place would keep the old value of a
// missing number).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The platform's transform structure.
struct KXAffineTransformStruct {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
    friend bool operator==(const KXAffineTransformStruct&, const KXAffineTransformStruct&) = default;
};

class KXAffineTransform : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXAffineTransform, plat::Object)
public:
    using Ref = plat::Ref<KXAffineTransform>;

    // The identity.
    KXAffineTransform() = default;
    explicit KXAffineTransform(const KXAffineTransformStruct& m)
        : m_(m)
    {
    }
    explicit KXAffineTransform(const plat::AffineTransform& t) { setQuorCGAffineTransform(t); }

    // MARK: Constructors (sines and cosines in single precision)
    static Ref transform() { return plat::make<KXAffineTransform>(); }
    static Ref quorTranslationBy(plat::Size delta);
    static Ref quorScalingBy(plat::Size scale);
    static Ref quorScalingByAboutPoint(plat::Size scale, plat::Point about);
    static Ref quorRotationBy(double radians);
    static Ref quorRotationByAboutPoint(double radians, plat::Point about);
    static Ref quorXFlipWithWidth(double width);
    static Ref quorYFlipWithHeight(double height);
    static Ref quorXFlipInRect(const plat::Rect& rect);
    static Ref quorYFlipInRect(const plat::Rect& rect);
    // Maps rectangle `from` onto rectangle `to`. A side of `from` of zero length keeps that
    // axis unscaled (instead of dividing by zero).
    static Ref quorTransitionFromRectToRect(const plat::Rect& from, const plat::Rect& to);
    static Ref transformWithQuorTransformStruct(const KXAffineTransformStruct& m);
    static Ref transformWithQuorCGAffineTransform(const plat::AffineTransform& t);
    // The text form "m11 m12 m21 m22 tX tY": null for no text; the identity unless the text
    // splits into exactly six parts at single blanks; each part read as a float (its leading
    // number, 0 when there is none or it is not finite).
    static Ref transformWithQuorString(std::optional<std::string_view> text);

    // MARK: Components
    const KXAffineTransformStruct& transformStruct() const { return m_; }
    void setTransformStruct(const KXAffineTransformStruct& m) { m_ = m; }
    plat::AffineTransform quorCGAffineTransform() const { return { m_.m11, m_.m12, m_.m21, m_.m22, m_.tX, m_.tY }; }
    void setQuorCGAffineTransform(const plat::AffineTransform& t);
    // The text form read by transformWithQuorString (each number the shortest text of its float).
    std::string quorString() const;

    // MARK: Composition (each changes the receiver and answers it)
    KXAffineTransform& quorPretranslateBy(plat::Size delta);
    KXAffineTransform& quorPrescaleBy(plat::Size scale);
    KXAffineTransform& quorPrerotateBy(double radians);
    KXAffineTransform& quorPosttranslateBy(plat::Size delta);
    KXAffineTransform& quorPostscaleBy(plat::Size scale);
    KXAffineTransform& quorPostrotateBy(double radians);
    KXAffineTransform& quorPrescaleByAboutPoint(plat::Size scale, plat::Point about);
    KXAffineTransform& quorPostscaleByAboutPoint(plat::Size scale, plat::Point about);
    KXAffineTransform& quorPrerotateByAboutPoint(double radians, plat::Point about);
    KXAffineTransform& quorPostrotateByAboutPoint(double radians, plat::Point about);
    KXAffineTransform& quorPreflipXWithWidth(double width);
    KXAffineTransform& quorPreflipYWithHeight(double height);
    KXAffineTransform& quorPostflipXWithWidth(double width);
    KXAffineTransform& quorPostflipYWithHeight(double height);
    KXAffineTransform& quorPreflipXInRect(const plat::Rect& rect);
    KXAffineTransform& quorPreflipYInRect(const plat::Rect& rect);
    KXAffineTransform& quorPostflipXInRect(const plat::Rect& rect);
    KXAffineTransform& quorPostflipYInRect(const plat::Rect& rect);
    KXAffineTransform& quorPremultiplyBy(const KXAffineTransform& other);
    KXAffineTransform& quorPostmultiplyBy(const KXAffineTransform& other);
    // A singular transform (no inverse) is left as it is.
    KXAffineTransform& quorInvert();

    // MARK: Queries
    Ref quorInverseTransform() const;
    plat::Point transformPoint(plat::Point p) const;
    plat::Size transformSize(plat::Size s) const;
    void quorTransformPoints(std::span<plat::Point> points) const;
    // The smallest rectangle that holds the four transformed corners.
    plat::Rect quorTransformAndBoundRect(const plat::Rect& rect) const;
    // The lengths of the two axes: (hypot(m11, m12), hypot(m21, m22)).
    plat::Size quorScaleFactor() const;
    // Their reciprocals, a factor of exactly 0 giving 1.
    plat::Size quorInverseScaleFactor() const;
    // Pre-scales by the inverse scale factor and answers the scale factor it removed.
    plat::Size quorRemoveScale();
    // An object of the receiver's class (or a subclass) whose six components are each equal
    // within 5e-4 relative (a component of exactly 0 counting as 1).
    bool isQuorEqual(const plat::Object* other) const;

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    std::string extraClassNameForStoring() const override { return "NSAffineTransform"; }
    bool canBeExtraPostLoaded() const override { return false; }
    // A transform made from a stored dictionary starts from zeros: a missing number reads as 0.
    void extraInit() override { m_ = { 0, 0, 0, 0, 0, 0 }; }

    // Exact equality of the components (isQuorEqual compares within the tolerance).
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    plat::Ref<plat::Object> copyObject() const override { return plat::adopt(new KXAffineTransform(m_)); }
    std::string description() const override;

private:
    KXAffineTransform& pre(const plat::AffineTransform& n);
    KXAffineTransform& post(const plat::AffineTransform& n);

    KXAffineTransformStruct m_;
};
