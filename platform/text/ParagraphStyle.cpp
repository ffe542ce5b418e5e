#include "platform/text/ParagraphStyle.h"

#include "platform/text/TextTableBlock.h"

namespace plat {

QUOR_DEFINE_CLASS(ParagraphStyle, "NSParagraphStyle", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(MutableParagraphStyle, "NSMutableParagraphStyle")

ParagraphStyle::ParagraphStyle() = default;

ParagraphStyle* ParagraphStyle::defaultParagraphStyle()
{
    static ParagraphStyle* style = make<ParagraphStyle>().leak();
    return style;
}

Ref<ParagraphStyle> ParagraphStyle::create() { return make<ParagraphStyle>(); }

std::vector<Ref<TextTab>> ParagraphStyle::defaultTabStops() { return {}; }

bool ParagraphStyle::isEqual(const Object* other) const { return other == this; }

size_t ParagraphStyle::hash() const { return size_t(alignment_); }

std::string ParagraphStyle::description() const { return "<ParagraphStyle>"; }

Ref<Object> ParagraphStyle::copyObject() const { return Ref<Object>(const_cast<ParagraphStyle*>(this)); }

Ref<Object> ParagraphStyle::mutableCopyObject() const { return MutableParagraphStyle::createWithStyle(*this); }

void ParagraphStyle::encodeWithCoder(KeyedArchiver&) const { }

bool ParagraphStyle::initWithCoder(KeyedUnarchiver&) { return false; }

void ParagraphStyle::setValuesFrom(const ParagraphStyle& other)
{
    alignment_ = other.alignment_;
    baseWritingDirection_ = other.baseWritingDirection_;
    defaultTabInterval_ = other.defaultTabInterval_;
    firstLineHeadIndent_ = other.firstLineHeadIndent_;
    headIndent_ = other.headIndent_;
    tailIndent_ = other.tailIndent_;
    headerLevel_ = other.headerLevel_;
    hyphenationFactor_ = other.hyphenationFactor_;
    lineBreakMode_ = other.lineBreakMode_;
    lineHeightMultiple_ = other.lineHeightMultiple_;
    lineSpacing_ = other.lineSpacing_;
    minimumLineHeight_ = other.minimumLineHeight_;
    maximumLineHeight_ = other.maximumLineHeight_;
    paragraphSpacing_ = other.paragraphSpacing_;
    paragraphSpacingBefore_ = other.paragraphSpacingBefore_;
    tighteningFactorForTruncation_ = other.tighteningFactorForTruncation_;
    tabStops_ = other.tabStops_;
    textBlocks_ = other.textBlocks_;
    textLists_ = other.textLists_;
}

Ref<MutableParagraphStyle> MutableParagraphStyle::create() { return make<MutableParagraphStyle>(); }

Ref<MutableParagraphStyle> MutableParagraphStyle::createWithStyle(const ParagraphStyle& style)
{
    auto copy = make<MutableParagraphStyle>();
    copy->setValuesFrom(style);
    return copy;
}

void MutableParagraphStyle::addTabStop(Ref<TextTab> stop) { tabStops_.push_back(std::move(stop)); }

void MutableParagraphStyle::removeTabStop(const TextTab* stop)
{
    std::erase_if(tabStops_, [&](const Ref<TextTab>& t) { return t.get() == stop; });
}

} // namespace plat
