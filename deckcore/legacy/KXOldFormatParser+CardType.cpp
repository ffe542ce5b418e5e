// Card bodies: the items that follow a card header, up to the card's length.
#include "deckcore/legacy/KXOldFormatParser.h"

namespace {

// The body's size from the header: the card's length less the header's.
int64_t cardBodySize(KXOldFormatParser& parser)
{
    const int64_t size = int64_t(parser.intForKey("cardHeader.type.length")) - parser.intForKey("CardHeader.size");
    if (size < 0) parser.recordKernelError("card_length_error", "card length shorter than its header.");
    return size;
}

} // namespace

plat::Value KXOldFormatParser::parseType_vCardBodyForward(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t)
{
    const int64_t size = cardBodySize(*this);
    if (isStopped()) return plat::Value();
    return customValue(plat::Value(""), node, type, size);
}

plat::Value KXOldFormatParser::parseType_vCardBody(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t size = cardBodySize(*this);
    if (isStopped()) return plat::Value();
    return customValue(parseNamedType("_ItemsIterate", node, parent, offset), node, type, size);
}

plat::Value KXOldFormatParser::parseType_vCardBodyNew(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t size = cardBodySize(*this);
    if (isStopped()) return plat::Value();
    return customValue(parseNamedType("_ItemsNew", node, parent, offset), node, type, size);
}
