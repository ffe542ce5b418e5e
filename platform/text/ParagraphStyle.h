// How a paragraph is laid out: alignment, writing direction, indents, line heights and spacing,
// line breaking, tab stops, text lists and blocks. Immutable (ParagraphStyle) with a mutable
// kind for building one (MutableParagraphStyle); a paragraph's style is its first character's.
//
//   auto style = plat::MutableParagraphStyle::create();
//   style->setAlignment(plat::TextAlignmentCenter);
//   style->setHeadIndent(10);
//   text->addAttribute(plat::ParagraphStyleAttributeName, style->copyObject(), { 0, text->length() });
//
// Indents, spacings and line heights are in points. The tail indent counts from the right edge
// when ≤ 0 and from the left edge when > 0. Line heights of 0 mean no limit. Equality compares
// every property (floats exactly). Keyed archive under the property names.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"

#include <vector>

namespace plat {

enum TextAlignment : int64_t {
    TextAlignmentLeft = 0,
    TextAlignmentRight = 1,
    TextAlignmentCenter = 2,
    TextAlignmentJustified = 3,
    TextAlignmentNatural = 4,
};

enum WritingDirection : int64_t {
    WritingDirectionNatural = -1,
    WritingDirectionLeftToRight = 0,
    WritingDirectionRightToLeft = 1,
};

enum LineBreakMode : int64_t {
    LineBreakByWordWrapping = 0,
    LineBreakByCharWrapping = 1,
    LineBreakByClipping = 2,
    LineBreakByTruncatingHead = 3,
    LineBreakByTruncatingTail = 4,
    LineBreakByTruncatingMiddle = 5,
};

class ParagraphStyle : public Object, public Coding {
    QUOR_OBJECT(ParagraphStyle, Object)
public:
    ParagraphStyle();
    // The one shared default style (left aligned, natural direction, 12 left tab stops every 28
    // points, everything else 0 but the tightening factor 0.05).
    static ParagraphStyle* defaultParagraphStyle();
    static Ref<ParagraphStyle> create();
    // The 12 default tab stops.
    static std::vector<Ref<TextTab>> defaultTabStops();

    int64_t alignment() const { return alignment_; }
    int64_t baseWritingDirection() const { return baseWritingDirection_; }
    double defaultTabInterval() const { return defaultTabInterval_; }
    double firstLineHeadIndent() const { return firstLineHeadIndent_; }
    double headIndent() const { return headIndent_; }
    double tailIndent() const { return tailIndent_; }
    int64_t headerLevel() const { return headerLevel_; }
    float hyphenationFactor() const { return hyphenationFactor_; }
    int64_t lineBreakMode() const { return lineBreakMode_; }
    double lineHeightMultiple() const { return lineHeightMultiple_; }
    double lineSpacing() const { return lineSpacing_; }
    double minimumLineHeight() const { return minimumLineHeight_; }
    double maximumLineHeight() const { return maximumLineHeight_; }
    double paragraphSpacing() const { return paragraphSpacing_; }
    double paragraphSpacingBefore() const { return paragraphSpacingBefore_; }
    float tighteningFactorForTruncation() const { return tighteningFactorForTruncation_; }
    const std::vector<Ref<TextTab>>& tabStops() const { return tabStops_; }
    const std::vector<Ref<TextTableBlock>>& textBlocks() const { return textBlocks_; }
    const std::vector<Ref<TextList>>& textLists() const { return textLists_; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    // An immutable style answers itself; a mutable one an immutable copy.
    Ref<Object> copyObject() const override;
    Ref<Object> mutableCopyObject() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

protected:
    void setValuesFrom(const ParagraphStyle& other);

    int64_t alignment_ = TextAlignmentLeft;
    int64_t baseWritingDirection_ = WritingDirectionNatural;
    double defaultTabInterval_ = 0;
    double firstLineHeadIndent_ = 0;
    double headIndent_ = 0;
    double tailIndent_ = 0;
    int64_t headerLevel_ = 0;
    float hyphenationFactor_ = 0;
    int64_t lineBreakMode_ = LineBreakByWordWrapping;
    double lineHeightMultiple_ = 0;
    double lineSpacing_ = 0;
    double minimumLineHeight_ = 0;
    double maximumLineHeight_ = 0;
    double paragraphSpacing_ = 0;
    double paragraphSpacingBefore_ = 0;
    float tighteningFactorForTruncation_ = 0.05f;
    std::vector<Ref<TextTab>> tabStops_;
    std::vector<Ref<TextTableBlock>> textBlocks_;
    std::vector<Ref<TextList>> textLists_;
};

class MutableParagraphStyle : public ParagraphStyle {
    QUOR_OBJECT(MutableParagraphStyle, ParagraphStyle)
public:
    MutableParagraphStyle() = default;
    static Ref<MutableParagraphStyle> create();
    static Ref<MutableParagraphStyle> createWithStyle(const ParagraphStyle& style);

    void setAlignment(int64_t alignment) { alignment_ = alignment; }
    void setBaseWritingDirection(int64_t direction) { baseWritingDirection_ = direction; }
    void setDefaultTabInterval(double interval) { defaultTabInterval_ = interval; }
    void setFirstLineHeadIndent(double indent) { firstLineHeadIndent_ = indent; }
    void setHeadIndent(double indent) { headIndent_ = indent; }
    void setTailIndent(double indent) { tailIndent_ = indent; }
    void setHeaderLevel(int64_t level) { headerLevel_ = level; }
    void setHyphenationFactor(float factor) { hyphenationFactor_ = factor; }
    void setLineBreakMode(int64_t mode) { lineBreakMode_ = mode; }
    void setLineHeightMultiple(double multiple) { lineHeightMultiple_ = multiple; }
    void setLineSpacing(double spacing) { lineSpacing_ = spacing; }
    void setMinimumLineHeight(double height) { minimumLineHeight_ = height; }
    void setMaximumLineHeight(double height) { maximumLineHeight_ = height; }
    void setParagraphSpacing(double spacing) { paragraphSpacing_ = spacing; }
    void setParagraphSpacingBefore(double spacing) { paragraphSpacingBefore_ = spacing; }
    void setTighteningFactorForTruncation(float factor) { tighteningFactorForTruncation_ = factor; }
    void setTabStops(std::vector<Ref<TextTab>> stops) { tabStops_ = std::move(stops); }
    void addTabStop(Ref<TextTab> stop);
    void removeTabStop(const TextTab* stop);
    void setTextBlocks(std::vector<Ref<TextTableBlock>> blocks) { textBlocks_ = std::move(blocks); }
    void setTextLists(std::vector<Ref<TextList>> lists) { textLists_ = std::move(lists); }
    void setParagraphStyle(const ParagraphStyle& style) { setValuesFrom(style); }
};

} // namespace plat
