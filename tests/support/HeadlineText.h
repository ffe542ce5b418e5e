// The headline text the layout and drawing tests and the text layout benchmark share: a centred
// paragraph (head indent 10, first-line indent 20, line spacing 4, paragraph spacing 6) of runs
// in DejaVu Sans 14 and DejaVu Serif 18, one red, one underlined, one Hebrew (right to left), over
// at least three lines of a 400-point container; then a left-aligned paragraph.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

#include <string>

namespace quortest {

inline constexpr double kHeadlineContainerWidth = 400;

// Appends the headline's two paragraphs to `text`; `variant` changes a word so that repeated
// paragraphs (the benchmark's) are not all alike. Each paragraph ends with "\n" unless `last`.
inline void appendHeadlineParagraphs(plat::MutableAttributedString& text, int variant = 0, bool last = true)
{
    using namespace plat;
    auto sans = Font::createWithName("DejaVuSans", 14);
    auto serif = Font::createWithName("DejaVuSerif", 18);
    auto red = Color::createSRGB(1, 0, 0);

    auto centred = MutableParagraphStyle::create();
    centred->setAlignment(TextAlignmentCenter);
    centred->setHeadIndent(10);
    centred->setFirstLineHeadIndent(20);
    centred->setLineSpacing(4);
    centred->setParagraphSpacing(6);
    auto left = MutableParagraphStyle::create();
    left->setAlignment(TextAlignmentLeft);
    left->setLineSpacing(4);
    left->setParagraphSpacing(6);
    Value centredStyle = centred->copyObject();
    Value leftStyle = left->copyObject();

    auto add = [&](std::string_view utf8, const Dictionary& attributes) {
        auto run = AttributedString::createWithUTF8(utf8, attributes);
        text.appendAttributedString(*run);
    };
    const std::string number = variant ? " " + std::to_string(variant) : std::string();
    add("Quorvane lays styled text" + number + " out ",
        { { FontAttributeName, sans }, { ParagraphStyleAttributeName, centredStyle } });
    add("in red serif type",
        { { FontAttributeName, serif }, { ForegroundColorAttributeName, red },
            { ParagraphStyleAttributeName, centredStyle } });
    add(" with an underlined phrase",
        { { FontAttributeName, sans }, { UnderlineStyleAttributeName, int64_t(UnderlineStyleSingle) },
            { ParagraphStyleAttributeName, centredStyle } });
    add(" and Hebrew: \u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
        { { FontAttributeName, serif }, { ParagraphStyleAttributeName, centredStyle } });
    add(", so that the paragraph runs over three lines or more of its container.\n",
        { { FontAttributeName, sans }, { ParagraphStyleAttributeName, centredStyle } });
    add("A left-aligned paragraph follows in DejaVu Sans 14, long enough to wrap onto a second line.",
        { { FontAttributeName, sans }, { ParagraphStyleAttributeName, leftStyle } });
    if (!last) add("\n", { { FontAttributeName, sans }, { ParagraphStyleAttributeName, leftStyle } });
}

inline plat::Ref<plat::MutableAttributedString> headlineText()
{
    auto text = plat::MutableAttributedString::create();
    appendHeadlineParagraphs(*text);
    return text;
}

// `pairs` repetitions of the headline's two paragraphs (the benchmark's text).
inline plat::Ref<plat::MutableAttributedString> headlineParagraphs(int pairs)
{
    auto text = plat::MutableAttributedString::create();
    for (int i = 0; i < pairs; ++i) appendHeadlineParagraphs(*text, i, i + 1 == pairs);
    return text;
}

} // namespace quortest
