// A movie made of a list of pictures, each shown for its own duration: the pictures are encoded
// as PNG frames of a QuickTime movie (time scale 600) in a temporary file, which the KXMovie then
// reads. The file goes with the movie (or with the tool when no movie was made).
//
//   plat::Ref<KXMovie> movie = KXMovieWithImageSequence(images, std::vector<int64_t> { 60, 1200 }, 30);
#pragma once

#include "deckcore/media/KXMovie.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>
#include <vector>

class KXMovieFromImageSequenceTool;
namespace plat {
class PlatformImage;
}

// What a tool's delegate may supply instead of the tool's own doing. The defaults supply nothing.
class KXMovieFromImageSequenceToolDelegate {
public:
    virtual ~KXMovieFromImageSequenceToolDelegate() = default;
    // The file the movie is written to (the delegate keeps it); nothing lets the tool make one.
    // `status` receives 0 or the failure.
    virtual std::optional<std::string> movieFromImageSequenceToolNewTemporaryFile(
        KXMovieFromImageSequenceTool*, int16_t* status)
    {
        return std::nullopt;
    }
    // The bytes of the made movie; nothing lets the tool read its file.
    virtual std::optional<plat::Data> movieFromImageSequenceToolMovieDataForMovie(
        KXMovieFromImageSequenceTool*, KXMovie*)
    {
        return std::nullopt;
    }
};

class KXMovieFromImageSequenceTool : public plat::Object {
    QUOR_OBJECT(KXMovieFromImageSequenceTool, plat::Object)
public:
    using Images = std::vector<plat::Ref<plat::PlatformImage>>;
    // A frame shows for 1/20 s unless told otherwise.
    static constexpr int64_t DefaultFrameLength = 30;

    KXMovieFromImageSequenceTool() = default;

    // Nothing: no sequence (no movie is made); an empty list makes an empty movie. Setting a
    // different sequence drops the movie and data made.
    const std::optional<Images>& imageSequence() const { return imageSequence_; }
    void setImageSequence(std::optional<Images> images);
    // Durations of the frames in 1/600 s, one an image; frames past its end take frameLength.
    const std::optional<std::vector<int64_t>>& timeSequence() const { return timeSequence_; }
    void setTimeSequence(std::optional<std::vector<int64_t>> times);
    int64_t frameLength() const { return frameLength_; }
    void setFrameLength(int64_t length) { frameLength_ = length; }
    const std::optional<plat::Data>& data() const { return data_; }
    void setData(std::optional<plat::Data> data) { data_ = std::move(data); }
    // The movie, made on first demand when there is a sequence.
    KXMovie* movie();
    void setMovie(plat::Ref<KXMovie> movie) { movie_ = std::move(movie); }
    // Not retained.
    KXMovieFromImageSequenceToolDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMovieFromImageSequenceToolDelegate* delegate) { delegate_ = delegate; }

    // The duration of frame `index` in 1/600 s.
    int64_t timeValueForFrame(size_t index) const;
    // The file the movie goes to: the delegate's, else a new empty file in the temporary folder
    // (made atomically, with a name no other file has). Empty on failure, `status` -1 then.
    std::string newTemporaryMovieFile(int16_t* status);
    // Writes the sequence into a new movie file and opens it; stops quietly at the first failure
    // (no movie then).
    void createMovieFromSequence();
    // The movie's bytes, made once: the delegate's, else the movie's file as data; nothing
    // without a sequence.
    std::optional<plat::Data> movieData();
    // The file the movie was written to (empty before).
    const std::string& moviePath() const { return moviePath_; }

protected:
    ~KXMovieFromImageSequenceTool() override;

private:
    void dropMade();

    std::optional<Images> imageSequence_;
    std::optional<std::vector<int64_t>> timeSequence_;
    int64_t frameLength_ = DefaultFrameLength;
    plat::Ref<KXMovie> movie_;
    std::optional<plat::Data> data_;
    KXMovieFromImageSequenceToolDelegate* delegate_ = nullptr;
    std::string moviePath_;
    bool ownsFile_ = false; // the tool made the file and no movie has taken it over
};

// The movie of the images, each shown for its entry of `timeSequence` (1/600 s), or for
// `frameLength` past the list's end or without one. Null when the movie cannot be made; `error`
// is left alone then.
plat::Ref<KXMovie> KXMovieWithImageSequence(const KXMovieFromImageSequenceTool::Images& images,
    const std::optional<std::vector<int64_t>>& timeSequence, int64_t frameLength, plat::Error* error = nullptr);
plat::Ref<KXMovie> KXMovieWithImageSequenceFrameLength(
    const KXMovieFromImageSequenceTool::Images& images, int64_t frameLength, plat::Error* error = nullptr);
plat::Ref<KXMovie> KXMovieWithImageSequenceTimeSequence(const KXMovieFromImageSequenceTool::Images& images,
    const std::vector<int64_t>& timeSequence, plat::Error* error = nullptr);
