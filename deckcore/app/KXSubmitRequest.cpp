/*
 * Wraps a report text with facts about the user and the program and passes it to a report library
 * that is loaded at run time. The settings file gives the channel its encoding data and report
 * version, and submitting a text is refused without both. The user facts come from the library
 * itself, gain an address, versions and a date, and go back to it as XML text. Each library call
 * passes through one lookup helper, which loads the bundle if the caller allows it and keeps the
 * symbol's address for later calls.
 */
#include "deckcore/app/KXSubmitRequest.h"

#include "deckcore/document/KXDocument.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>

QUOR_DEFINE_CLASS(KXSubmitRequest, "KXSubmitRequest")

namespace {

plat::Ref<KXSubmitRequest>& sharedSubmitRequest()
{
    // The holder is allocated once and never deleted, so no destructor releases the channel while
    // the process exits.
    static auto* channel = new plat::Ref<KXSubmitRequest>();
    return *channel;
}

// The user's data folder by the freedesktop rule: an absolute $XDG_DATA_HOME, else
// ~/.local/share; empty without a home.
std::string userDataFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return data;
    // A relative or empty XDG_DATA_HOME fails the slash test and falls through to here. HOME must
    // be absolute too, so the result never depends on the working directory.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return plat::filepath::appending(home, ".local/share");
    return {};
}

// A property list as the XML text the library reads; empty when it cannot be written.
std::string xmlText(const plat::Dictionary& plist)
{
    std::string text;
    // Clearing drops whatever a failed write left behind, because callers take an empty text as
    // the only sign of failure.
    if (!plat::PropertyList::writeXML(plat::Value(plist), text)) text.clear();
    return text;
}

// The date as a calendar date describes itself: "2026-12-14 13:48:22 +0000".
std::string currentDateDescription()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    // The result is local time with its numeric offset. The text takes 25 characters plus the
    // terminator, well inside the buffer, and the returned count excludes that terminator.
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text, n);
}

} // namespace

KXSubmitRequest* KXSubmitRequest::sharedInstance()
{
    plat::Ref<KXSubmitRequest>& channel = sharedSubmitRequest();
    if (!channel) {
        plat::Bundle* main = plat::Bundle::mainBundle();
        std::string path = main ? main->pathForResource("SubmitInfo", {}) : std::string();
        // A failed read leaves the holder null, which is what makes the next call try again.
        if (!path.empty()) channel = initWithSubmitInfoSettings(path);
    }
    return channel.get();
}

void KXSubmitRequest::resetSharedInstance() { sharedSubmitRequest() = nullptr; }

plat::Ref<KXSubmitRequest> KXSubmitRequest::initWithSubmitInfoSettings(const std::string& path)
{
    if (path.empty()) return nullptr;
    plat::Value settings = plat::PropertyList::readFile(path);
    if (!settings.isDictionary() || settings.asDictionary().empty()) return nullptr;
    const plat::Dictionary& info = settings.asDictionary();
    plat::Ref<KXSubmitRequest> channel = plat::adopt(new KXSubmitRequest());
    // A missing, empty or wrongly typed "encode" does not stop the channel from being made. The
    // member just stays empty, and submitting a text then answers false.
    if (const plat::Value* encode = info.find("encode"); encode && encode->isData() && !encode->asData().empty())
        channel->reportEncodingData_ = encode->asData();
    // Taking the description lets the version be written as something other than a string, such as
    // a number.
    if (const plat::Value* version = info.find("ReportVersion"); version && !version->isNull())
        channel->reportVersion_ = version->description();
    std::string data = userDataFolder();
    // Without a data folder the path stays empty, and makeStorageFolder takes that as nothing to
    // make.
    if (!data.empty()) channel->storageFolderPath_ = plat::filepath::appending(data, "Software Velmora/Quorvane");
    return channel;
}

void KXSubmitRequest::makeStorageFolder() const
{
    if (storageFolderPath_.empty()) return;
    std::error_code ignored; // a folder that cannot be made is the library's problem when it stores
    std::filesystem::create_directories(storageFolderPath_, ignored);
}

bool KXSubmitRequest::submitInformation(const std::optional<std::string>& report)
{
    // The folder is needed only when there is something new to keep; a call without a report just
    // sets the queue going.
    if (report) makeStorageFolder();
    return submitInformation(report, ReportMailbox);
}

bool KXSubmitRequest::submitInformation(const std::optional<std::string>& report, const std::string& baseEmail)
{
    // The settings are tested before the library, so a channel with incomplete settings never
    // causes a load.
    if (reportEncodingData_.empty() || !reportVersion_ || !loadSubmitInfoBundle(true)) return false;
    std::optional<plat::Dictionary> information;
    std::optional<std::string> buildVersion;
    // Without a report both optionals stay empty and reach the library as null pointers, which
    // asks it to send its queue.
    if (report) {
        std::optional<plat::Dictionary> user = createUserInformation();
        if (!user || user->empty()) return false;
        std::string base = baseEmail;
        if (base.empty()) {
            const plat::Value& email = (*user)["email"];
            if (!email.isString() || email.asString().empty()) return false;
            // The base is copied out here because the dictionary holding it is moved from just
            // below.
            base = email.asString();
        }
        information = std::move(*user);
        // This replaces the plain "email" of the user facts with the prefixed address. The fields
        // set from here on likewise win over entries of the same name from the library.
        information->set("email", plat::Value(uniqueEmailAddressFromBase(base)));
        information->set("report", plat::Value(*report));
        buildVersion = KXDocument::buildVersionString();
        information->set("build number", plat::Value(*buildVersion));
        information->set("report version", plat::Value(*reportVersion_));
        information->set("date", plat::Value(currentDateDescription()));
        plat::Bundle* main = plat::Bundle::mainBundle();
        if (main) {
            plat::Value shortVersion = main->objectForInfoDictionaryKey("CFBundleShortVersionString");
            if (!shortVersion.isNull()) information->set("CFBundleVersion", shortVersion);
        }
    }
    plat::Bundle* main = plat::Bundle::mainBundle();
    std::string identifier = main ? main->bundleIdentifier() : std::string();
    return submitInformation(information, reportEncodingData_, buildVersion, identifier, OverflowFlags);
}

bool KXSubmitRequest::storeUnsentRequests()
{
    makeStorageFolder();
    return storeUnsentRequests(std::nullopt);
}

std::string KXSubmitRequest::uniqueEmailAddressFromBase(const std::string& base)
{
    // The prefix is settled once per channel and then served from the member. A stored text that
    // does not parse as a UUID is replaced by a new one. Writing back even a good value leaves the
    // default in the form that string() gives. With prefix P and base B the result is "P.B".
    if (emailPrefix_.empty()) {
        plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
        plat::Value stored = defaults->objectForKey(KXSubmitRequestPrefixKey);
        std::optional<plat::UUID> prefix;
        if (stored.isString()) prefix = plat::UUID::parse(stored.asString());
        emailPrefix_ = (prefix ? *prefix : plat::UUID::generate()).string();
        defaults->setStringForKey(emailPrefix_, KXSubmitRequestPrefixKey);
    }
    return emailPrefix_ + "." + base;
}

plat::Bundle* KXSubmitRequest::loadSubmitInfoBundle(bool load)
{
    // Only a successful load is remembered. After a failure the pointer stays null, so the next
    // call that may load tries again.
    if (frameworkBundle_) return frameworkBundle_;
    if (!load) return nullptr;
    plat::Bundle* main = plat::Bundle::mainBundle();
    if (!main) return nullptr;
    plat::Bundle* framework = plat::Bundle::bundleWithPath(
        plat::filepath::appending(main->privateFrameworksPath(), "VLMSubmitInfo.framework"));
    if (!framework || !framework->loadExecutable()) return nullptr;
    frameworkBundle_ = framework;
    return frameworkBundle_;
}

// Gives the address of a library function, or null. The binding must belong to this one name,
// since a second call returns the kept address without looking at the name. A symbol that is
// absent from a loaded library is kept as null and not searched for again.
void* KXSubmitRequest::function(Binding& binding, const char* name, bool load)
{
    if (binding.looked) return binding.address;
    plat::Bundle* library = loadSubmitInfoBundle(load);
    // Not looked up before the library is there, so that a later load still finds it.
    if (!library) return nullptr;
    binding.looked = true;
    binding.address = library->symbolNamed(name);
    return binding.address;
}

std::optional<plat::Dictionary> KXSubmitRequest::createUserInformation()
{
    using Function = char* (*)();
    auto create = reinterpret_cast<Function>(function(createUserInformation_, "SICreateUserInformation", true));
    if (!create) return std::nullopt;
    char* text = create();
    if (!text) return std::nullopt;
    plat::Value information
        = plat::PropertyList::read(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
    std::free(text);
    if (!information.isDictionary()) return std::nullopt;
    return information.asDictionary();
}

bool KXSubmitRequest::isSubmitInformationSizeAcceptable(const plat::Dictionary& report, const plat::Data& encodingData)
{
    using Function = int (*)(const char*, const void*, size_t);
    auto acceptable
        = reinterpret_cast<Function>(function(isSizeAcceptable_, "SIIsSubmitInformationSizeAcceptable", true));
    if (!acceptable) return false;
    std::string text = xmlText(report);
    // A report that cannot be written as XML counts as not acceptable, so the library never sees
    // an empty text.
    if (text.empty()) return false;
    return acceptable(text.c_str(), encodingData.bytes(), encodingData.size()) != 0;
}

bool KXSubmitRequest::submitInformation(const std::optional<plat::Dictionary>& report, const plat::Data& encodingData,
    const std::optional<std::string>& applicationVersion, const std::string& applicationIdentifier,
    uint32_t overflowFlags)
{
    using Function = int (*)(const char*, const void*, size_t, const char*, const char*, uint32_t);
    auto submit = reinterpret_cast<Function>(function(submit_, "SISubmitInformationLast", true));
    if (!submit) return false;
    std::string text;
    if (report) {
        text = xmlText(*report);
        // Stopping here matters because a null report has a meaning of its own: a failed
        // conversion must not turn into a request to send the queue.
        if (text.empty()) return false;
    }
    // Zero means success for this function, unlike the yes-or-no functions of the library, hence
    // the comparison. The pointers come from strings that live until the call returns.
    return submit(report ? text.c_str() : nullptr, encodingData.bytes(), encodingData.size(),
               applicationVersion ? applicationVersion->c_str() : nullptr, applicationIdentifier.c_str(), overflowFlags)
        == 0;
}

void KXSubmitRequest::setRequestsQueueLimit(uint32_t limit)
{
    using Function = void (*)(uint32_t);
    if (auto set = reinterpret_cast<Function>(function(setQueueLimit_, "SISetRequestsQueueLimit", true))) set(limit);
}

bool KXSubmitRequest::storeUnsentRequests(const std::optional<std::string>& folder)
{
    using Function = int (*)(const char*);
    auto store = reinterpret_cast<Function>(function(storeUnsent_, "SIStoreUnsentRequests", false));
    // A null address has two causes. If the library was never loaded the answer is true; if it is
    // loaded but lacks the function, the answer is false.
    if (!store) return !frameworkBundle_; // never loaded: nothing can be waiting
    return store(folder ? folder->c_str() : nullptr) != 0;
}

bool KXSubmitRequest::setClientCallback(ClientCallback callback)
{
    using Function = int (*)(void*, ClientCallback);
    auto set = reinterpret_cast<Function>(function(setCallback_, "SISetClientCallback", true));
    // The channel passes itself as the request, the value the callback gets back as its first
    // argument.
    return set && set(this, callback) != 0;
}

void KXSubmitRequest::scheduleWithRunLoop(plat::RunLoop* runLoop, const std::string& mode)
{
    using Function = void (*)(void*, const char*);
    if (auto schedule = reinterpret_cast<Function>(function(schedule_, "SIScheduleWithRunLoop", true)))
        schedule(runLoop, mode.c_str());
}

void KXSubmitRequest::unscheduleWithRunLoop(plat::RunLoop* runLoop, const std::string& mode)
{
    using Function = void (*)(void*, const char*);
    // Loading is not allowed here, because nothing can have been scheduled with a library that was
    // never loaded.
    if (auto unschedule = reinterpret_cast<Function>(function(unschedule_, "SIUnscheduleFromRunLoop", false)))
        unschedule(runLoop, mode.c_str());
}
