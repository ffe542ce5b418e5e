/*
 * Holds the objects to speak in order, the front one being the current one, and counts for each
 * requestor how many of its objects are in the queue. Adding and removing an object keep that
 * count in step, and a requestor's entry disappears when its count reaches zero. Bulk removals
 * leave the front object in place and merely mark it, since it goes only when nextSpokenObject
 * advances the queue.
 */
#include "deckcore/speech/VLMSpeechQueue.h"

#include <algorithm>

QUOR_DEFINE_CLASS(VLMSpeechQueue, "VLMSpeechQueue")

VLMSpeechQueue::VLMSpeechQueue()
{
    queue_.reserve(20);
    requestorsRegistry_.reserve(5);
}

plat::Ref<VLMSpeechQueue> VLMSpeechQueue::make() { return plat::adopt(new VLMSpeechQueue()); }

// The pointer leads into the vector, so it is valid only until an entry is added or erased.
VLMSpeechQueue::RequestorData* VLMSpeechQueue::dataForRequestor(VLMSpeechRequestor* requestor)
{
    for (RequestorData& data : requestorsRegistry_)
        if (data.requestor == requestor) return &data;
    return nullptr;
}

uint32_t VLMSpeechQueue::requestsCountForRequestor(VLMSpeechRequestor* requestor) const
{
    for (const RequestorData& data : requestorsRegistry_)
        if (data.requestor == requestor) return data.requestsCount;
    return 0;
}

void VLMSpeechQueue::registerRequestor(VLMSpeechRequestor* requestor)
{
    if (RequestorData* data = dataForRequestor(requestor)) {
        ++data->requestsCount;
        return;
    }
    requestorsRegistry_.push_back({ requestor, 1 });
}

void VLMSpeechQueue::unregisterRequestor(VLMSpeechRequestor* requestor)
{
    RequestorData* data = dataForRequestor(requestor);
    if (!data) return;
    if (data->requestsCount > 0) --data->requestsCount;
    // The erase invalidates `data`, so it comes last.
    if (data->requestsCount == 0)
        std::erase_if(requestorsRegistry_, [requestor](const RequestorData& d) { return d.requestor == requestor; });
}

void VLMSpeechQueue::addSpokenObject(VLMSpeechSpokenObject* object)
{
    if (!object) return;
    queue_.emplace_back(object);
    if (object->requestor()) registerRequestor(object->requestor());
}

VLMSpeechSpokenObject* VLMSpeechQueue::currentSpokenObject() const
{
    return queue_.empty() ? nullptr : queue_.front().get();
}

void VLMSpeechQueue::removeSpokenObject(VLMSpeechSpokenObject* object)
{
    auto it = std::find_if(queue_.begin(), queue_.end(), [object](const auto& o) { return o.get() == object; });
    if (it == queue_.end()) return;
    // Keeps the object alive after the erase, so its requestor can still be read.
    plat::Ref<VLMSpeechSpokenObject> keep = *it;
    queue_.erase(it);
    if (keep->requestor()) unregisterRequestor(keep->requestor());
}

VLMSpeechSpokenObject* VLMSpeechQueue::nextSpokenObject()
{
    if (queue_.empty()) return nullptr;
    removeSpokenObject(queue_.front().get());
    return currentSpokenObject();
}

// With A, B and C queued, A is marked and stays, then C and B go.
void VLMSpeechQueue::removeAllPendingObjects()
{
    if (queue_.empty()) return;
    queue_.front()->markAsShouldBeDropped();
    while (queue_.size() > 1) removeSpokenObject(queue_.back().get());
}

// Does nothing for a requestor without a counted object. The loop runs from the back down to index
// 1, so an erase does not shift the entries still to be visited.
void VLMSpeechQueue::removeAllPendingObjectsWithRequestor(VLMSpeechRequestor* requestor, bool clearCurrent)
{
    if (!requestor || !dataForRequestor(requestor) || queue_.empty()) return;
    VLMSpeechSpokenObject* current = queue_.front().get();
    if (current->requestor() == requestor) {
        current->markAsShouldBeDropped();
        if (clearCurrent) {
            current->clearRequestor();
            // Must be done here: with its requestor cleared, the object no longer lowers the count
            // when removeSpokenObject takes it out. For a requestor with the current object and
            // one later, the count goes from 2 to 1 here and to 0 in the loop.
            unregisterRequestor(requestor);
        }
    }
    // Every later object of the requestor goes; the current one, when it is still counted, stays.
    for (size_t i = queue_.size(); i-- > 1;)
        if (queue_[i]->requestor() == requestor) removeSpokenObject(queue_[i].get());
}

bool VLMSpeechQueue::hasPendingObjectsWithRequestor(VLMSpeechRequestor* requestor) const
{
    // Starts at 1 because the current object does not count as pending.
    for (size_t i = 1; i < queue_.size(); ++i)
        if (queue_[i]->requestor() == requestor) return true;
    return false;
}

VLMSpeechSpokenObject* VLMSpeechQueue::firstObjectNeedingProcessing() const
{
    for (const auto& object : queue_)
        if (!object->isProcessed()) return object.get();
    return nullptr;
}
