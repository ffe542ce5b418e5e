/*
 * Collects elements while an XML parse runs and turns the result into one value. recordFromParser
 * installs the recorder as delegate, the callbacks fill elements_ between the start and end of an
 * "svg" element, and representation() answers what is left. A failure on the way empties
 * elements_, so callers see null and not a partial list.
 */
#include "deckcore/pictures/KXSVGRepRecorder.h"

namespace {

constexpr const char* kSVGElementName = "svg";

} // namespace

plat::Value KXSVGRepRecorder::representation() const
{
    if (!elements_) return plat::Value();
    return plat::Value(*elements_);
}

plat::Value KXSVGRepRecorder::recordFromParser(plat::XMLParser& parser)
{
    parser.setDelegate(this);
    bool ok = parser.parse();
    // In representationOfFile the recorder is destroyed before the parser, so the parser must not
    // keep a pointer to it.
    parser.setDelegate(nullptr);
    if (!ok) elements_.reset();
    return representation();
}

plat::Value KXSVGRepRecorder::representationOfFile(const std::string& path)
{
    auto parser = plat::XMLParser::withContentsOfFile(path);
    if (!parser) return plat::Value();
    KXSVGRepRecorder recorder;
    return recorder.recordFromParser(*parser);
}

void KXSVGRepRecorder::parserDidStartDocument(plat::XMLParser&) { isInSVGElement_ = false; }

void KXSVGRepRecorder::didStartElement(
    plat::XMLParser& parser, const std::string& name, const plat::Dictionary& attributes)
{
    if (name == kSVGElementName) {
        isInSVGElement_ = true;
        svgAttributes_ = attributes;
        return;
    }
    if (!isInSVGElement_) return;
    size_t bytes = name.size();
    for (const auto& [key, value] : attributes) bytes += key.size() + value.asString().size();
    if (!elements_) elements_.emplace();
    // attributeBytes_ never exceeds its limit, so this subtraction cannot wrap, while a sum could
    // overflow. With a limit of 100 and 90 counted, 10 more bytes pass and 11 abort.
    if (elements_->size() >= maxElements_ || bytes > maxAttributeBytes_ - attributeBytes_) {
        elements_.reset();
        parser.abortParsing();
        return;
    }
    attributeBytes_ += bytes;
    elements_->push_back(plat::Value::dict({ { name, plat::Value(attributes) } }));
}

void KXSVGRepRecorder::didEndElement(plat::XMLParser&, const std::string& name)
{
    if (name == kSVGElementName) isInSVGElement_ = false;
}

void KXSVGRepRecorder::parseErrorOccurred(plat::XMLParser&, const plat::Error&) { elements_.reset(); }
