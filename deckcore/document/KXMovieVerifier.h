// Checks a QuickTime movie for media kept in other files that can no longer be found ('alis'
// data references whose recorded file is not readable), finds those files again as the Alias
// Manager matched aliases (the path relative to the movie's file that the alias records, then the
// recorded path itself; no search of volumes), and when every one is found answers a
// self-contained copy of the movie, flattened into a new file of the temporary folder. The
// movie's own file is never changed. While it works a small status window (a message and a
// pulsing bar) is up, unless the options say KXMovieVerifierNoUI or no application shows
// windows. Main thread only.
//
//   std::string url = plat::make<KXMovieVerifier>()->verifyMovieAtURL(url, KXMovieVerifierNoUI);
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class KXMovie;
namespace plat {
class Label;
class ProgressIndicator;
class Window;
} // namespace plat

// Never show the status window.
inline constexpr uint32_t KXMovieVerifierNoUI = 1;

// A data reference whose file is missing: the track (from 1, in the movie's order) and the
// reference within the track's media (from 1).
struct KXBrokenMovieDataReference {
    uint32_t track = 0;
    uint16_t mediaIndex = 0;
    bool operator==(const KXBrokenMovieDataReference&) const = default;
};

class KXMovieVerifier : public plat::Object {
    QUOR_OBJECT(KXMovieVerifier, plat::Object)
public:
    KXMovieVerifier();

    // The URL of the movie to use: the given one when nothing was broken, else the flattened
    // copy's. Empty for an empty URL, one that names no readable file, a file that holds no
    // movie (with its error), or a movie that could not be repaired.
    std::string verifyMovieAtURL(const std::string& url, uint32_t options, plat::Error* error = nullptr);
    // The movie of the bytes, verified. A movie made of bytes has no folder of its own, so its
    // references are found by their recorded paths only.
    plat::Ref<KXMovie> verifyMovieWithData(const plat::Data& data, uint32_t options, plat::Error* error = nullptr);
    // The movie itself when none of its references is broken; a new movie over the flattened
    // copy when all of them could be found; else null.
    plat::Ref<KXMovie> verifyMovie(KXMovie* movie, uint32_t options, plat::Error* error = nullptr);

    // Over the movie being verified (nothing outside a verification).
    std::vector<KXBrokenMovieDataReference> brokenMediaDataRefsAttributesInMovie() const;
    bool tryToResolveBrokenDataRefs(const std::vector<KXBrokenMovieDataReference>& references);
    bool resolveBrokenMediaDataRefWithAttributes(const KXBrokenMovieDataReference* reference);

    // The status window: made once (false when no window can be made); shown in a modal session
    // for the work, hidden after.
    bool loadNibIfNeeded();
    bool showStatusWindow();
    void hideStatusWindow();
    plat::Window* statusWindow() const { return statusWindow_.get(); }
    // How often the window has been shown (what tests ask).
    uint32_t statusWindowShowCount() const { return shows_; }

    // Relative paths of aliases longer than this are not followed.
    static constexpr size_t MaxAliasPathLength = 4096;

protected:
    ~KXMovieVerifier() override;

private:
    std::optional<std::string> find(const std::string& recordedPath, const std::string& relativePath) const;
    plat::Ref<KXMovie> flattened(plat::Error* error);

    KXMovie* movie_ = nullptr; // during a verification only
    uint32_t options_ = 0;
    bool hasFolder_ = true; // the movie's file stands where it belongs (not bytes written out)
    std::map<std::string, std::string> found_; // recorded path -> the file found for it
    plat::Ref<plat::Window> statusWindow_;
    plat::Ref<plat::Label> statusMessageTextField_;
    plat::Ref<plat::ProgressIndicator> progressIndicator_;
    void* session_ = nullptr; // the application's modal session while the window is up
    uint32_t shows_ = 0;
};
