// Size snap requests: a size to snap within its limits (a shape being drawn out, a selection
// being resized). The proportion factor and the show transform mean whatever the context makes
// of them; the tools only carry them. A size-to-point source maps the snapped size back to the
// point the tool guides: the base point scaled about the resizing centre, then reflected.
#pragma once

#include "paintkit/core/BTPointSnapSource.h"

const plat::Protocol& BTSizeSnapSourceProtocol();
const plat::Protocol& BTSizeToPointReflectingProtocol();

class BTSizeSnapSource : public plat::Object {
    QUOR_OBJECT(BTSizeSnapSource, plat::Object)
public:
    BTSizeSnapSource() = default;
    // `options` is null or a dictionary; anything else makes no source.
    static plat::Ref<BTSizeSnapSource> create(plat::Size size, plat::Size minSize, plat::Size maxSize,
        double proportionFactor, const plat::AffineTransform& showTransform, const plat::Value& options);

    plat::Size size() const { return size_; }
    plat::Size minSize() const { return minSize_; }
    plat::Size maxSize() const { return maxSize_; }
    double proportionFactor() const { return proportionFactor_; }
    const plat::AffineTransform& showTransform() const { return showTransform_; }
    const plat::Value& options() const { return options_; }

    std::string description() const override;

protected:
    // Virtual so that a subclass that needs more can refuse this form.
    [[nodiscard]] virtual bool initWithSize(plat::Size size, plat::Size minSize, plat::Size maxSize,
        double proportionFactor, const plat::AffineTransform& showTransform, const plat::Value& options);
    [[nodiscard]] bool storeSize(plat::Size size, plat::Size minSize, plat::Size maxSize, double proportionFactor,
        const plat::AffineTransform& showTransform, const plat::Value& options);
    virtual std::string describeMembers() const;

private:
    plat::Size size_, minSize_, maxSize_;
    double proportionFactor_ = 0;
    plat::AffineTransform showTransform_;
    plat::Value options_;
};

class BTSizeToPointSnapSource : public BTSizeSnapSource {
    QUOR_OBJECT(BTSizeToPointSnapSource, BTSizeSnapSource)
public:
    BTSizeToPointSnapSource() = default;
    static plat::Ref<BTSizeToPointSnapSource> source(plat::Size size, plat::Size minSize, plat::Size maxSize,
        double proportionFactor, const plat::AffineTransform& showTransform, const plat::Value& options,
        plat::Point basePoint, plat::Point resizingCenter, const plat::AffineTransform& reflectingTransform);

    plat::Point basePoint() const { return basePoint_; }
    plat::Point resizingCenter() const { return resizingCenter_; }
    const plat::AffineTransform& reflectingTransform() const { return reflectingTransform_; }
    // The base point scaled about the resizing centre by newSize / size (1 on an axis whose size
    // is 0), then reflected.
    plat::Point reflectedPointForSize(plat::Size newSize) const;

    // Without a base point and a centre a source cannot reflect: this form makes nothing.
    [[nodiscard]] bool initWithSize(plat::Size size, plat::Size minSize, plat::Size maxSize, double proportionFactor,
        const plat::AffineTransform& showTransform, const plat::Value& options) override;

protected:
    std::string describeMembers() const override;

private:
    plat::Point basePoint_, resizingCenter_;
    plat::AffineTransform reflectingTransform_;
};
