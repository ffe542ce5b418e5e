// Whole SVG files: the bytes are read as a file by the SVG loader, and as a document by the XML
// reader and by the SVG recorder directly. Any bytes are read or refused without harm. The
// reader's events nest (every end closes the element last started) when the parse ends well;
// a failed parse tells its delegate of exactly one error and nothing after it. The recorder
// records only elements other than "svg", each as one name with text attributes, and the loader
// gives a path exactly when the recorder gives a list.
#include "deckcore/pictures/KXSVGLoader.h"
#include "deckcore/pictures/KXSVGRepRecorder.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/xml/XMLParser.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

class NestingCheck : public plat::XMLParserDelegate {
public:
    std::vector<std::string> open;
    int errors = 0;
    bool ended = false;

    void didStartElement(plat::XMLParser&, const std::string& name, const plat::Dictionary&) override
    {
        afterError();
        open.push_back(name);
    }
    void didEndElement(plat::XMLParser&, const std::string& name) override
    {
        afterError();
        if (open.empty() || open.back() != name)
            fuzz::failTexts("an end closes another element", open.empty() ? "" : open.back(), name);
        open.pop_back();
    }
    void foundCharacters(plat::XMLParser&, std::string_view) override { afterError(); }
    void parserDidEndDocument(plat::XMLParser&) override { ended = true; }
    void parseErrorOccurred(plat::XMLParser&, const plat::Error& error) override
    {
        if (++errors > 1) fuzz::fail("a second error was told", error);
        if (error.domain != plat::XMLParserErrorDomain) fuzz::fail("an error of another domain", error);
    }

private:
    void afterError()
    {
        if (errors) fuzz::fail("an event after the error");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);

    NestingCheck check;
    auto parser = plat::XMLParser::parserWithData(bytes);
    parser->setDelegate(&check);
    bool ok = parser->parse();
    if (ok && (!check.open.empty() || check.errors || !check.ended || parser->parserError()))
        fuzz::fail("a parse that ended well left elements open or told an error");
    if (!ok && (check.errors != 1 || check.ended || !parser->parserError()))
        fuzz::fail("a failed parse did not tell exactly one error");

    KXSVGRepRecorder recorder;
    auto again = plat::XMLParser::parserWithData(bytes);
    plat::Value representation = recorder.recordFromParser(*again);
    if (!representation.isNull()) {
        if (!ok) fuzz::fail("a list was recorded from a document that does not parse");
        const plat::Array& elements = representation.asArray();
        if (elements.empty() || elements.size() > KXSVGRepRecorder::kMaxElements)
            fuzz::fail("a recorded list is empty or over its budget");
        for (const plat::Value& element : elements) {
            const plat::Dictionary& entry = element.asDictionary();
            if (entry.size() != 1 || entry.begin()->first == "svg" || !entry.begin()->second.isDictionary())
                fuzz::failValues("a recorded element is not one shape name with its attributes", element, element);
            for (const auto& [name, value] : entry.begin()->second.asDictionary())
                if (!value.isString()) fuzz::failValues("an attribute is not text", element, value);
        }
    }

    // The loader reads a file: a memory file holds the bytes.
    plat::ScopedFd file(memfd_create("svg_file", MFD_CLOEXEC));
    if (!file || !plat::writeAll(file.fd, data, size)) return 0;
    auto loader = KXSVGLoader::initWithFile("/proc/self/fd/" + std::to_string(file.fd));
    plat::BezierPath* path = loader->bezierPath();
    if (!loader->isLoaded()) fuzz::fail("the loader did not load");
    if ((path != nullptr) != !representation.isNull()) fuzz::fail("the loader's path and the recorded list disagree");
    return 0;
}
