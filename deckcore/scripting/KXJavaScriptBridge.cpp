/*
 * Runs a fixed set of JavaScript files in a fresh script context and then evaluates scripts in it.
 * The start-up page is read only for its script tags; load runs the files in page order and stops
 * at the first failure. The delegate hears the outcome on a later pass of the main run loop.
 * Evaluation and the setting or removing of globals work on the current context and do nothing
 * without one.
 */
#include "deckcore/scripting/KXJavaScriptBridge.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Format.h"

#include <filesystem>
#include <fstream>
#include <sstream>

QUOR_DEFINE_CLASS(KXJavaScriptBridge, "KXJavaScriptBridge")
QUOR_DEFINE_CLASS(KXJavaScriptBridgeTiger, "KXJavaScriptBridgeTiger")

namespace {

// The start-up page and its scripts are our own resources, small; a larger file is not ours.
constexpr std::streamsize kMaxResourceBytes = 4 << 20;

// Counts while reading, so a file is given up at the first chunk past the limit, and one of
// exactly 4194304 bytes still passes. The text is assigned only on success.
bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    char buffer[65536];
    std::streamsize total = 0;
    // The last chunk is usually short: read then fails, but gcount still tells what arrived. A
    // file of 70000 bytes comes as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        total += in.gcount();
        if (total > kMaxResourceBytes) return false;
        out.write(buffer, in.gcount());
    }
    text = out.str();
    return true;
}

} // namespace

plat::Ref<KXJavaScriptBridge> KXJavaScriptBridge::make()
{
    // The older engine's bridge belongs to a framework of the maker; this system has only the
    // JavaScriptCore one.
    return KXJavaScriptBridgeTiger::make();
}

const std::string& KXJavaScriptBridge::mainHTMLPath()
{
    // An empty result is not taken as final: the next call looks the page up again.
    if (mainHTMLPath_.empty())
        if (plat::Bundle* bundle = DeckcoreID::bundle())
            mainHTMLPath_ = bundle->pathForResource("JavaScriptMainFile", "html");
    return mainHTMLPath_;
}

// Adds the files in page order. On failure the paths found so far stay in the list, so it counts
// only when the answer is true. A page without script tags succeeds and adds nothing.
bool KXJavaScriptBridge::scriptFilesOfPage(const std::string& htmlPath, std::vector<std::string>& paths)
{
    std::string page;
    if (htmlPath.empty() || !readText(htmlPath, page)) return false;
    // The tags are matched literally, not parsed as HTML: one to a line, with these attributes in
    // this order, or the line is skipped.
    static const std::string opening = "<script language=\"JavaScript\" src=\"";
    static const std::string closing = "\"></script>";
    std::istringstream lines(page);
    plat::Bundle* bundle = DeckcoreID::bundle();
    for (std::string line; std::getline(lines, line);) {
        size_t start = line.find(opening);
        if (start == std::string::npos || line.find(closing) == std::string::npos) continue;
        start += opening.size();
        size_t end = line.find(closing, start);
        if (end == std::string::npos) continue;
        std::string file = line.substr(start, end - start);
        // A name among the resources: no folders.
        if (file.empty() || file.find('/') != std::string::npos) return false;
        // The last dot splits the name for the bundle lookup: "a.b.js" gives "a.b" and "js".
        size_t dot = file.rfind('.');
        std::string name = dot == std::string::npos ? file : file.substr(0, dot);
        std::string type = dot == std::string::npos ? std::string() : file.substr(dot + 1);
        // Beside the page first (a page of the tests), then among the core's resources.
        std::string beside = plat::filepath::appending(plat::filepath::parent(htmlPath), file);
        // With an error code the file test answers false instead of throwing, and the search goes
        // on to the bundle.
        std::error_code error;
        std::string path = std::filesystem::is_regular_file(beside, error) ? beside
            : bundle                                                       ? bundle->pathForResource(name, type)
                                                                           : std::string();
        if (path.empty()) return false;
        paths.push_back(path);
    }
    return true;
}

plat::Ref<KXJavaScriptBridgeTiger> KXJavaScriptBridgeTiger::make()
{
    return plat::adopt(new KXJavaScriptBridgeTiger());
}

void KXJavaScriptBridgeTiger::load()
{
    auto context = plat::ScriptContext::make();
    // The context is in place before the files run and stays there when one of them fails.
    setJavaScriptObject(context.get());
    failed_ = false;
    std::vector<std::string> files;
    bool ok = scriptFilesOfPage(mainHTMLPath(), files);
    for (size_t i = 0; ok && i < files.size(); ++i) {
        std::string text;
        ok = readText(files[i], text);
        if (ok) ok = !context->evaluate(text, plat::filepath::lastComponent(files[i])).threw;
    }
    failed_ = !ok;
    loading_ = true;
    // Ready on the next pass, as a page's load ends after the call that started it.
    plat::Ref<KXJavaScriptBridgeTiger> self(this);
    // The captured reference keeps the bridge alive until the block has run.
    plat::RunLoop::main()->performBlock([self] {
        // Two loads before this pass queue two blocks; the first clears the flag and reports the
        // latest outcome, the second finds it cleared and stays silent. Clearing it before the
        // delegate is called lets the delegate start another load.
        if (!self->loading_) return;
        self->loading_ = false;
        if (KXJavaScriptBridgeDelegate* delegate = self->delegate()) {
            if (self->failed_)
                delegate->javaScriptBridgeDidFail(self.get());
            else
                delegate->javaScriptBridgeDidReady(self.get());
        }
    });
}

// Answers undefined without a context.
plat::Value KXJavaScriptBridgeTiger::evaluateWebScript(const std::string& script)
{
    if (!javaScriptObject_) return plat::scriptUndefined();
    return javaScriptObject_->evaluate(script).value;
}

void KXJavaScriptBridgeTiger::setValueForKey(const plat::Value& value, const std::string& key)
{
    if (javaScriptObject_) javaScriptObject_->setGlobal(key, value);
}

void KXJavaScriptBridgeTiger::removeValueForKey(const std::string& key)
{
    if (javaScriptObject_) javaScriptObject_->deleteGlobal(key);
}
