// The tree reader: the event reader with the document type refused and the tree's budgets on top.
#include "platform/xml/XMLTree.h"

#include "platform/xml/XMLParser.h"

namespace plat {

namespace {

// Passes parser events on to the sink while counting open and total elements. A start that breaks
// a budget never reaches the sink; it aborts the parse, after which the parser delivers no further
// events.
class TreeDelegate final : public XMLParserDelegate {
public:
    TreeDelegate(XMLTreeSink& sink, const XMLTreeLimits& limits)
        : sink_(sink)
        , limits_(limits)
    {
    }

    void didStartElementWithAttributeList(XMLParser& parser, const std::string& name,
        const std::vector<std::pair<std::string, std::string>>& attributes) override
    {
        // Tested before the increment, so with `maxDepth` 2 a third nested element is refused
        // while siblings at level 2 still pass.
        if (depth_ >= limits_.maxDepth) return refuse(parser, "the elements are nested too deeply");
        if (++elements_ > limits_.maxElements) return refuse(parser, "the document has too many elements");
        ++depth_;
        sink_.startElement(std::string(name), std::vector<std::pair<std::string, std::string>>(attributes));
    }
    void didEndElement(XMLParser&, const std::string&) override
    {
        // Keeps the unsigned depth from wrapping and the sink from getting an end without a start.
        if (depth_ == 0) return;
        --depth_;
        sink_.endElement();
    }
    void foundCharacters(XMLParser&, std::string_view characters) override
    {
        if (depth_ > 0) sink_.characters(characters);
    }

    const std::string& refusal() const { return refusal_; }

private:
    void refuse(XMLParser& parser, const char* why)
    {
        if (refusal_.empty()) refusal_ = why;
        parser.abortParsing();
    }

    XMLTreeSink& sink_;
    const XMLTreeLimits& limits_;
    size_t depth_ = 0;
    size_t elements_ = 0;
    std::string refusal_;
};

} // namespace

bool readXMLTreeEvents(std::string_view text, XMLTreeSink& sink, const XMLTreeLimits& limits, std::string* error)
{
    // A caller may raise `maxBytes` above the parser's own limit, so the smaller of the two
    // decides.
    if (text.size() > limits.maxBytes || text.size() > XMLParser::kMaxInputSize) {
        if (error) *error = "the document is too large";
        return false;
    }
    Ref<XMLParser> parser = XMLParser::parserWithData(Data(text.data(), text.size()));
    parser->setAcceptsDocumentTypeDeclaration(false);
    // The parser holds only a raw pointer to this local, which has to live until `parse` returns.
    TreeDelegate delegate(sink, limits);
    parser->setDelegate(&delegate);
    if (parser->parse()) return true;
    if (error) {
        // The refusal comes first because the parser's own error would then say only that the
        // parse was aborted.
        if (!delegate.refusal().empty())
            *error = delegate.refusal();
        else if (parser->parserError())
            *error = parser->parserError()->description() + " (line " + std::to_string(parser->lineNumber()) + ")";
        else
            *error = "the document could not be read";
    }
    return false;
}

} // namespace plat
