// The speech manager's queue: spoken objects in order, the first being the current one (spoken or
// about to be), and a record per requestor counting its queued objects. A record is made with the
// requestor's first object and dropped when its count comes back to zero.
#pragma once

#include "deckcore/speech/VLMSpeechSpokenObject.h"

#include <cstdint>
#include <vector>

class VLMSpeechQueue : public plat::Object {
    QUOR_OBJECT(VLMSpeechQueue, plat::Object)
public:
    static plat::Ref<VLMSpeechQueue> make();

    // Appends; registers the requestor (when there is one) and counts one more.
    void addSpokenObject(VLMSpeechSpokenObject* object);
    VLMSpeechSpokenObject* currentSpokenObject() const;
    // Removes the current object and answers the one after it (nothing when none).
    VLMSpeechSpokenObject* nextSpokenObject();
    // Marks the current object to be dropped and removes every object after it.
    void removeAllPendingObjects();
    // The requestor's objects after the current one are removed; when the current object is the
    // requestor's it is marked to be dropped and, with `clearCurrent`, forgets its requestor.
    void removeAllPendingObjectsWithRequestor(VLMSpeechRequestor* requestor, bool clearCurrent);
    // Whether the requestor has an object queued after the current one.
    bool hasPendingObjectsWithRequestor(VLMSpeechRequestor* requestor) const;
    // The first object, from the current one on, without bytes yet.
    VLMSpeechSpokenObject* firstObjectNeedingProcessing() const;

    size_t count() const { return queue_.size(); }
    // The number of queued objects that still name `requestor` (0 without a record).
    uint32_t requestsCountForRequestor(VLMSpeechRequestor* requestor) const;

protected:
    VLMSpeechQueue();
    ~VLMSpeechQueue() override = default;

private:
    struct RequestorData {
        VLMSpeechRequestor* requestor = nullptr;
        uint32_t requestsCount = 0;
    };
    RequestorData* dataForRequestor(VLMSpeechRequestor* requestor);
    void registerRequestor(VLMSpeechRequestor* requestor);
    void unregisterRequestor(VLMSpeechRequestor* requestor);
    void removeSpokenObject(VLMSpeechSpokenObject* object);

    std::vector<plat::Ref<VLMSpeechSpokenObject>> queue_;
    std::vector<RequestorData> requestorsRegistry_;
};
