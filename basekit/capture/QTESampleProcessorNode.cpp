/*
 * Routes captured samples from an output through a tree of nodes and keeps each consumer's
 * registration while samples may still be due to it. A root's output handler ends in sendSample(),
 * which serves the accepting records one by one; a record whose consumer is a child node runs that
 * node's processor, and the processor's results enter the child's own sendSample(). Registration
 * changes run the other way: a reopened or recomputed stop climbs from child to parent, and a root
 * left without records invalidates itself and leaves its session. Callbacks and calls to other
 * nodes are made with the lock released, because it is not recursive.
 */
#include "basekit/capture/QTESampleProcessorNode.h"

#include "basekit/capture/QTECaptureMultisession.h"
#include "basekit/capture/QTSampleBuffer+QTESampleBuffer.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <optional>

QUOR_DEFINE_CLASS(QTESampleProcessorNode, "__QTESampleProcessorNode")

namespace {

// The combined options while a delivery holds them.
QTESampleConsumersOptions* const kOptionsTaken = reinterpret_cast<QTESampleConsumersOptions*>(~uintptr_t(0));

} // namespace

// One consumer of a node: its window of host times and its options.
struct QTESampleProcessorNode::Record {
    Record* previous = nullptr;
    Record* next = nullptr;
    QTESampleConsumer* consumer = nullptr; // not retained
    const void* key = nullptr; // its key in the map
    plat::Ref<QTESampleProcessorNode> child; // the consumer when it is a child node (retained)
    std::optional<plat::Dictionary> options;
    uint64_t startHostTime = 0;
    // The largest value doubles as "no stop", so plain comparisons work: it is later than any real
    // stop and wins when the latest stop is searched.
    uint64_t stopHostTime = NoStop;
    uint64_t numberOfFinishSamples = 0;
    bool linked = false;

    // With stop 100 and finish count 2, the sample (99, 5) passes, (100, 2) passes and (100, 3) is
    // refused.
    bool accepts(uint64_t hostTime, uint64_t count) const
    {
        return hostTime >= startHostTime
            && (hostTime < stopHostTime || (hostTime == stopHostTime && count <= numberOfFinishSamples));
    }
};

QTESampleProcessorNode::QTESampleProcessorNode(QTECaptureMultisession* multisession,
    QTESampleOutputIdentifier identifier, const QTESampleProcessorClass* processorClass)
    : multisession_(multisession)
    , identifier_(identifier)
    , processorClass_(processorClass)
{
}

// Builds a child when a processor class is given and a root otherwise. On a failed step the local
// reference drops the half-built node, whose destructor invalidates a processor already made.
plat::Ref<QTESampleProcessorNode> QTESampleProcessorNode::make(QTECaptureMultisession* multisession,
    QTESampleOutputIdentifier identifier, plat::Object* source, const QTESampleProcessorClass* processorClass)
{
    auto node = plat::make<QTESampleProcessorNode>(multisession, identifier, processorClass);
    if (processorClass) {
        node->processor_ = processorClass->newSampleProcessor();
        if (!node->processor_) return {};
        // The back pointer is not retained, since the parent's record retains the child and a
        // reference both ways would never be released.
        node->parent_ = plat::objectCast<QTESampleProcessorNode>(source);
        if (!node->parent_) return {};
        return node;
    }
    // An output passed in is adopted as it is. No handler is installed on this path, so samples
    // arrive only through calls to the node's captureOutput methods.
    if (auto* output = plat::objectCast<plat::CaptureOutput>(source)) {
        node->output_ = output;
        return node;
    }
    // The output holds the node weakly: a frame on its way keeps the node alive for its delivery,
    // and a node that went lets frames fall.
    plat::WeakRef<QTESampleProcessorNode> weak(node.get());
    if (identifier.isDecompressedVideo()) {
        auto output = plat::CaptureVideoDataOutput::make();
        if (!output) return {};
        output->setFrameHandler(
            [weak](plat::CaptureVideoDataOutput& out, plat::CaptureSample& frame, plat::CaptureConnection& connection) {
                plat::Ref<QTESampleProcessorNode> consumer = weak.lock();
                if (!consumer) return;
                // The frame as a pixel buffer over the sample's bytes; a frame that cannot be one
                // (shorter than its format claims) reaches nobody.
                if (plat::Ref<CVEPixelBuffer> image = QTESampleBufferPixelBuffer(&frame))
                    consumer->captureOutputDidOutputVideoFrame(&out, image.get(), &frame, &connection);
            });
        node->output_ = output;
    } else if (identifier.isDecompressedAudio()) {
        auto output = plat::CaptureAudioDataOutput::make();
        if (!output) return {};
        output->setSampleHandler([weak](plat::CaptureAudioDataOutput& out, plat::CaptureSample& samples,
                                     plat::CaptureConnection& connection) {
            if (plat::Ref<QTESampleProcessorNode> consumer = weak.lock())
                consumer->captureOutputDidOutputAudioSampleBuffer(&out, &samples, &connection);
        });
        node->output_ = output;
    } else if (QTECaptureSampleOutputFactory* factory = identifier.factory()) {
        node->output_ = factory->newCaptureSampleOutputWithConsumer(node.get());
    }
    // Also reached with no output when the identifier is neither reserved kind and has no factory.
    if (!node->output_) return {};
    return node;
}

QTESampleProcessorNode::~QTESampleProcessorNode()
{
    // Covers a node that goes away without invalidate(). That method leaves processor_ set, so an
    // invalidated child passes through here a second time.
    if (processor_) processor_->invalidate();
    // The marker is not an object and must not be released; only a real array left in the slot is
    // owned here.
    QTESampleConsumersOptions* options = consumersOptions_.exchange(nullptr);
    if (options && options != kOptionsTaken) options->release();
    for (auto& entry : records_) delete entry.second;
}

// Keying a child by its class lets nodeForSampleProcessorClass() look it up without having the
// node, and limits a node to one child per class.
const void* QTESampleProcessorNode::keyOf(QTESampleConsumer* consumer)
{
    // A child node and its processor class are the same consumer of their parent.
    if (auto* node = dynamic_cast<QTESampleProcessorNode*>(consumer)) {
        if (node->processorClass_) return node->processorClass_;
    }
    return consumer;
}

QTESampleProcessorNode* QTESampleProcessorNode::parentNode() const { return parent_; }

// Follows the parent pointers upwards. An invalidated child has lost its parent and so answers as
// its own root.
QTESampleProcessorNode* QTESampleProcessorNode::rootNode() const
{
    const QTESampleProcessorNode* node = this;
    while (node->parent_) node = node->parent_;
    return const_cast<QTESampleProcessorNode*>(node);
}

plat::Object* QTESampleProcessorNode::source() const
{
    if (output_) return output_.get();
    return parent_;
}

// Asks the root because a child lags behind it: a sample may have entered the tree while a
// processor above the child is still working on it. Both values are read under one lock so that
// they belong to the same sample. Callers must not hold the root's lock.
uint64_t QTESampleProcessorNode::lastSampleHostTimeAndCount(uint64_t* count) const
{
    const QTESampleProcessorNode* root = rootNode();
    root->lock_.lock();
    uint64_t hostTime = root->lastHostTime_;
    uint64_t n = root->simultaneousSamples_;
    root->lock_.unlock();
    if (count) *count = n;
    return hostTime;
}

// Counts consumers whose removal is still waiting for their last samples, since their records stay
// in the map until freed.
size_t QTESampleProcessorNode::consumerCount() const { return records_.size(); }

// MARK: Options

plat::Ref<QTESampleConsumersOptions> QTESampleProcessorNode::newConsumersOptions(
    const plat::Dictionary* options, const Record* except)
{
    // Copies the dictionaries under the lock and builds the array after it. The changing record is
    // left out through `except` and its new value comes in through `options`: with A and B stored
    // and B becoming C, the result is A and C. No options at all gives null, not an empty array.
    std::vector<plat::Dictionary> all;
    lock_.lock();
    for (const Record* r = recordList_; r; r = r->next) {
        if (r != except && r->options) all.push_back(*r->options);
    }
    lock_.unlock();
    if (options) all.push_back(*options);
    if (all.empty()) return {};
    return plat::make<QTESampleConsumersOptions>(std::move(all));
}

void QTESampleProcessorNode::assignConsumersOptions(plat::Ref<QTESampleConsumersOptions> options)
{
    // The slot takes over the new reference. If the marker was there, the delivery's later
    // compare-exchange finds it gone, which tells that delivery to release the old array.
    QTESampleConsumersOptions* replaced = consumersOptions_.exchange(options.leak(), std::memory_order_acq_rel);
    // A delivery holding the old array releases it itself.
    if (replaced && replaced != kOptionsTaken) replaced->release();
}

// MARK: Adding

bool QTESampleProcessorNode::addConsumer(QTESampleConsumer* consumer, const plat::Dictionary& options)
{
    return addConsumer(consumer, options, false);
}

// Registers a consumer or reopens its existing record. With forceNewRecord an existing record is a
// failure instead.
bool QTESampleProcessorNode::addConsumer(
    QTESampleConsumer* consumer, const plat::Dictionary& options, bool forceNewRecord)
{
    if (!consumer || invalidated_) return false;
    // An empty dictionary counts as no options, so it removes the ones set earlier.
    std::optional<plat::Dictionary> given;
    if (!options.empty()) given = options;

    const void* key = keyOf(consumer);
    auto found = records_.find(key);
    Record* record = found == records_.end() ? nullptr : found->second;
    bool isNew = false;
    if (forceNewRecord || !record) {
        if (record) return false; // the map would not grow
        record = new Record;
        record->consumer = consumer;
        record->key = key;
        if (auto* node = dynamic_cast<QTESampleProcessorNode*>(consumer); node && node->processorClass_)
            record->child = node;
        records_.emplace(key, record);
        isNew = true;
    }
    // Registering again with other options (or none) replaces them.
    bool optionsChanged = given != record->options;
    // Published before the record itself changes, so the new options are passed explicitly. A new
    // record is not in the list yet and needs no exclusion.
    if (optionsChanged)
        assignConsumersOptions(newConsumersOptions(given ? &*given : nullptr, isNew ? nullptr : record));

    // Must come before lock_ is taken: on a root this call takes the same lock and would spin
    // forever.
    uint64_t hostTime = lastSampleHostTimeAndCount(nullptr);
    lock_.lock();
    if (optionsChanged) record->options = std::move(given);
    if (isNew) {
        // If the last sample had host time 100, the window opens at 101, so later samples that
        // share time 100 are skipped too.
        record->startHostTime = hostTime + 1;
        // Inserted at the head. A delivery under way only moves its cursor forward, so it does not
        // meet the new record before the next sample.
        record->next = recordList_;
        if (recordList_) recordList_->previous = record;
        recordList_ = record;
        record->linked = true;
    } else {
        // The start moves only when the stop is already behind the tree. With stop 100 and last
        // time 120 it becomes 121, so a child still working through 101 to 120 does not deliver
        // that gap. With last time 100 the old window simply continues.
        if (record->stopHostTime != NoStop && record->stopHostTime < hostTime) record->startHostTime = hostTime + 1;
        record->stopHostTime = NoStop;
        record->numberOfFinishSamples = 0;
    }
    lock_.unlock();

    // A node that was stopping runs on again for its new consumer.
    if (parent_ && stopHostTime_ != NoStop) {
        // The parent's record for this node carries the same stop, so it has to be reopened as
        // well or samples would cease to reach this node.
        stopHostTime_ = NoStop;
        numberOfFinishSamples_ = 0;
        parent_->updateStartHostTime(hostTime, this);
    }
    return true;
}

// Reopens the record of `child` and climbs on while the nodes above have a stop of their own. The
// caller's hostTime is handed up unchanged, so each level judges its gap against the same moment.
void QTESampleProcessorNode::updateStartHostTime(uint64_t hostTime, QTESampleProcessorNode* child)
{
    auto found = records_.find(keyOf(child));
    if (found != records_.end()) {
        Record* record = found->second;
        lock_.lock();
        if (record->stopHostTime != NoStop && record->stopHostTime < hostTime) record->startHostTime = hostTime + 1;
        record->stopHostTime = NoStop;
        record->numberOfFinishSamples = 0;
        lock_.unlock();
    }
    if (parent_ && stopHostTime_ != NoStop) {
        stopHostTime_ = NoStop;
        numberOfFinishSamples_ = 0;
        parent_->updateStartHostTime(hostTime, this);
    }
}

QTESampleProcessorNode* QTESampleProcessorNode::nodeForSampleProcessorClass(
    const QTESampleProcessorClass* processorClass, bool add)
{
    // Without a processor class the samples are wanted as this node gets them, so the node itself
    // is the answer.
    if (!processorClass) return this;
    auto found = records_.find(processorClass);
    if (found != records_.end() && found->second->child) return found->second->child.get();
    if (!add || invalidated_) return nullptr;
    plat::Ref<QTESampleProcessorNode> child = make(multisession_, identifier_, this, processorClass);
    if (!child) return nullptr;
    if (!addConsumer(child.get(), processorClass->preprocessorOptions(), true)) return nullptr;
    // The raw pointer outlives the local reference because the record made by addConsumer()
    // retains the child. It is good only as long as that registration lasts.
    return child.get();
}

// MARK: Removing

bool QTESampleProcessorNode::isFinished(const Record* record) const
{
    // Called with the lock held.
    return lastHostTime_ > record->stopHostTime
        || (lastHostTime_ == record->stopHostTime && simultaneousSamples_ >= record->numberOfFinishSamples);
}

// The caller must not touch the record after true is returned. False leaves it linked and in the
// map, for a later removal to free.
bool QTESampleProcessorNode::tryFreeRecord(Record* record)
{
    lock_.lock();
    // The record a delivery is serving stays until that delivery's finish notice, where its
    // consumer may remove itself again.
    if (record == cursor_ && notificationThread_ != std::this_thread::get_id()) {
        lock_.unlock();
        return false;
    }
    // Happens when the consumer removes itself inside its finish notice. Moving the cursor on
    // keeps sendSample() from following a freed record.
    if (record == cursor_) cursor_ = record->next;
    if (record->previous) record->previous->next = record->next;
    if (record->next) record->next->previous = record->previous;
    if (recordList_ == record) recordList_ = record->next;
    record->linked = false;
    lock_.unlock();
    records_.erase(record->key);
    // Moved out first so that the child outlives the erased record and is invalidated with the
    // lock released.
    plat::Ref<QTESampleProcessorNode> child = std::move(record->child);
    if (child) child->invalidate();
    delete record;
    return true;
}

bool QTESampleProcessorNode::removeConsumer(QTESampleConsumer* consumer, bool finishProcessing)
{
    if (!consumer) return true;
    auto found = records_.find(keyOf(consumer));
    if (found == records_.end()) return true;
    Record* record = found->second;
    // Removing the last consumer can make the parent or the session drop this node while the
    // method is still running.
    plat::Ref<QTESampleProcessorNode> self(this);

    uint64_t stopHostTime = 0, finishCount = 0;
    if (finishProcessing) {
        // With finish, the limit is the root's last sample, which this node may not have seen yet.
        // It is read before locking because a root would lock itself twice.
        stopHostTime = lastSampleHostTimeAndCount(&finishCount);
    }
    lock_.lock();
    if (!finishProcessing) {
        // Without finish, the limit is what this node itself has received, so samples still on
        // their way down to it are given up.
        stopHostTime = lastHostTime_;
        finishCount = simultaneousSamples_;
    }
    // A stop only moves earlier here. After a first removal at 100, a second one at 120 keeps 100,
    // so repeated removals do not lengthen the window.
    if (stopHostTime < record->stopHostTime) {
        record->stopHostTime = stopHostTime;
        record->numberOfFinishSamples = finishCount;
    }
    bool finished = isFinished(record);
    lock_.unlock();

    bool freed = false;
    if (finished) {
        // Options are withdrawn only once the record is finished; until then the processor keeps
        // seeing them for the samples still due.
        if (record->options) {
            assignConsumersOptions(newConsumersOptions(nullptr, record));
            lock_.lock();
            record->options.reset();
            lock_.unlock();
        }
        freed = tryFreeRecord(record);
    }
    // Needed even when nothing was freed, since a shortened window alone can change the stop of
    // this node.
    recomputeStopAfterChange();
    return freed;
}

void QTESampleProcessorNode::recomputeStopAfterChange()
{
    bool stopChanged = false;
    if (parent_) {
        // The node's own stop is the latest among its consumers (none while one has none).
        uint64_t stop = 0, count = 0;
        bool any = false;
        lock_.lock();
        for (const Record* r = recordList_; r; r = r->next) {
            any = true;
            // Compares time first and count second: (100, 2) and (120, 1) give (120, 1), while
            // (100, 2) and (100, 3) give (100, 3).
            if (r->stopHostTime > stop || (r->stopHostTime == stop && r->numberOfFinishSamples > count)) {
                stop = r->stopHostTime;
                count = r->numberOfFinishSamples;
            }
        }
        lock_.unlock();
        if (!any) {
            // Nobody is left: the node is done with the last sample that reached it.
            lock_.lock();
            stop = lastHostTime_;
            count = simultaneousSamples_;
            lock_.unlock();
        }
        if (stop != stopHostTime_ || count != numberOfFinishSamples_) {
            stopHostTime_ = stop;
            numberOfFinishSamples_ = count;
            stopChanged = true;
        }
    }
    // Called for a root too, which has no stop to compute but must still notice that it has become
    // empty.
    propagateToParent(stopChanged);
}

void QTESampleProcessorNode::propagateToParent(bool stopChanged)
{
    bool empty = records_.empty();
    if (parent_) {
        // An empty node reports even an unchanged stop, because the parent needs the remove flag
        // to free its record. That can drop the parent's reference to this node, so the callers
        // hold their own.
        if (stopChanged || empty) parent_->updateStopHostTime(stopHostTime_, numberOfFinishSamples_, this, empty);
        return;
    }
    if (empty && !invalidated_) {
        plat::Ref<QTESampleProcessorNode> self(this);
        // Copied before invalidate(), which clears both members.
        QTECaptureMultisession* multisession = multisession_;
        QTESampleOutputIdentifier identifier = identifier_;
        invalidate();
        if (multisession)
            multisession->QTECaptureMultisession_removeRootSampleProcessorNodeForOutputIdentifier(identifier);
    }
}

// Takes over the stop a child computed for itself, and with `remove` tries to free its record. The
// change then continues upwards through recomputeStopAfterChange(), level by level to the root.
void QTESampleProcessorNode::updateStopHostTime(
    uint64_t hostTime, uint64_t finishCount, QTESampleProcessorNode* child, bool remove)
{
    auto found = records_.find(keyOf(child));
    if (found == records_.end()) return;
    Record* record = found->second;
    plat::Ref<QTESampleProcessorNode> self(this);
    lock_.lock();
    // Set without comparing, unlike in removeConsumer(): the child has already chosen the latest
    // stop among its consumers, and that may lie later or earlier than the one stored here.
    record->stopHostTime = hostTime;
    record->numberOfFinishSamples = finishCount;
    bool finished = isFinished(record);
    lock_.unlock();
    if (remove) {
        if (record->options) {
            assignConsumersOptions(newConsumersOptions(nullptr, record));
            lock_.lock();
            record->options.reset();
            lock_.unlock();
        }
        if (finished) tryFreeRecord(record);
    }
    recomputeStopAfterChange();
}

// Runs once; later calls return at the flag. From then on addConsumer() refuses and
// nodeForSampleProcessorClass() makes no new child, but existing records stay until removed or
// until the node is destroyed.
void QTESampleProcessorNode::invalidate()
{
    if (invalidated_) return;
    invalidated_ = true;
    if (processor_) {
        processor_->invalidate();
    } else if (output_) {
        // Done while output_ and identifier_ are still set, since both are needed to leave the
        // session and to pick the matching way of detaching.
        if (QTECaptureMultisession* multisession = multisession_) multisession->removeOutput(output_.get());
        if (identifier_.isDecompressedVideo()) {
            if (auto* video = plat::objectCast<plat::CaptureVideoDataOutput>(output_.get()))
                video->setFrameHandler(nullptr);
        } else if (identifier_.isDecompressedAudio()) {
            if (auto* audio = plat::objectCast<plat::CaptureAudioDataOutput>(output_.get()))
                audio->setSampleHandler(nullptr);
        } else if (QTECaptureSampleOutputFactory* factory = identifier_.factory()) {
            factory->removeConsumerFromCaptureSampleOutput(output_.get());
        }
        output_ = nullptr;
    }
    multisession_ = nullptr;
    identifier_ = {};
    parent_ = nullptr;
}

// MARK: Delivery

QTESampleProcessorNode::Record* QTESampleProcessorNode::nextAccepting(
    Record* from, uint64_t hostTime, uint64_t count) const
{
    // The search includes `from` itself and ends with null. Both callers hold the lock, as the
    // links and windows may change otherwise.
    Record* r = from;
    while (r && !r->accepts(hostTime, count)) r = r->next;
    return r;
}

void QTESampleProcessorNode::sendSample(
    plat::Object* sample, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
{
    // Tells consumers which class produced the sample; null at a root, where samples come straight
    // from the output.
    const QTESampleProcessorClass* processorClass = processor_ ? processorClass_ : nullptr;
    // A missing buffer counts as host time 0. Registered windows start at 1 or later, so such a
    // sample reaches nobody.
    uint64_t hostTime = sampleBuffer ? sampleBuffer->hostTime() : 0;
    plat::Ref<QTESampleProcessorNode> self(this);
    // Local copies, because a callback may lead to invalidate(), which clears the members in the
    // middle of the loop.
    QTECaptureMultisession* multisession = multisession_;
    QTESampleOutputIdentifier identifier = identifier_;

    lock_.lock();
    // Host times 100, 100, 103 get the counts 1, 2, 1. The count is per node, so a child numbers
    // what its processor puts out.
    if (hostTime == lastHostTime_) {
        ++simultaneousSamples_;
    } else {
        lastHostTime_ = hostTime;
        simultaneousSamples_ = 1;
    }
    uint64_t count = simultaneousSamples_;
    cursor_ = nextAccepting(recordList_, hostTime, count);
    Record* record = cursor_;
    lock_.unlock();

    while (record) {
        QTESampleConsumer* consumer = record->consumer;
        // Called unlocked so that the consumer can add or remove registrations. The cursor
        // meanwhile marks the record as in use, and tryFreeRecord() leaves it alone.
        consumer->captureMultisessionDidOutputSample(
            multisession, sample, identifier, processorClass, sampleBuffer, connection);
        lock_.lock();
        // The window is read again after the callback, so a removal that arrived during it counts.
        // If sample 2 of time 100 is being delivered and the stop becomes (100, 2), the notice
        // follows at once.
        if (cursor_ == record && record->stopHostTime == hostTime && record->numberOfFinishSamples == count) {
            // Its last sample: the consumer hears so, and may free its registration from there.
            notificationThread_ = std::this_thread::get_id();
            lock_.unlock();
            consumer->captureMultisessionDidFinishProcessingSamples(multisession, identifier, processorClass);
            lock_.lock();
            notificationThread_ = {};
            // The record may be gone by now. Only its address is compared, and it is followed only
            // if the cursor still points to it.
            if (cursor_ == record) cursor_ = record->next;
        } else if (cursor_ == record) {
            cursor_ = record->next;
        }
        // Windows are checked afresh for each step, so a change made during a callback already
        // applies to the records still ahead.
        cursor_ = nextAccepting(cursor_, hostTime, count);
        record = cursor_;
        lock_.unlock();
    }
}

void QTESampleProcessorNode::captureOutputDidOutputVideoFrame(plat::CaptureOutput*, CVEPixelBuffer* videoFrame,
    plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
{
    sendSample(videoFrame, sampleBuffer, connection);
}

void QTESampleProcessorNode::captureOutputDidOutputAudioSampleBuffer(
    plat::CaptureOutput*, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
{
    // The local reference keeps the audio data alive until every consumer has been served.
    plat::Ref<QTESampleBufferData> data = QTESampleBufferRetainDataForAllSamples(sampleBuffer);
    sendSample(data.get(), sampleBuffer, connection);
}

// Nothing to do when the parent is finished with this node: its own consumers get their notices
// from its sendSample().
void QTESampleProcessorNode::captureMultisessionDidFinishProcessingSamples(
    QTECaptureMultisession*, QTESampleOutputIdentifier, const QTESampleProcessorClass*)
{
}

void QTESampleProcessorNode::captureMultisessionDidOutputSample(QTECaptureMultisession*, plat::Object* sample,
    QTESampleOutputIdentifier, const QTESampleProcessorClass*, plat::CaptureSample* sampleBuffer,
    plat::CaptureConnection* connection)
{
    // Held locally, together with the node, so that both survive a removal made while the
    // processor works.
    plat::Ref<QTESampleProcessor> processor = processor_;
    if (!processor) return;
    plat::Ref<QTESampleProcessorNode> self(this);
    // The options travel to this thread by exchange: while the processor works they are marked
    // taken, so that a new array published meanwhile does not free them under it.
    QTESampleConsumersOptions* taken = consumersOptions_.exchange(kOptionsTaken, std::memory_order_acq_rel);
    if (taken == kOptionsTaken) taken = nullptr;
    try {
        // The node passes itself as the destination; results come back through
        // sampleProcessorDidOutputSample(), possibly several or none for one input.
        processor->processSample(sample, sampleBuffer, connection, this, taken);
    } catch (...) {
        QTESampleConsumersOptions* expected = kOptionsTaken;
        // If the marker is still there the array goes back for the next sample. Otherwise a newer
        // one was published and the old reference ends here. The failing path must do this too, or
        // the slot would stay marked as taken.
        if (!consumersOptions_.compare_exchange_strong(expected, taken, std::memory_order_acq_rel) && taken)
            taken->release();
        throw;
    }
    QTESampleConsumersOptions* expected = kOptionsTaken;
    if (!consumersOptions_.compare_exchange_strong(expected, taken, std::memory_order_acq_rel) && taken)
        taken->release();
}

void QTESampleProcessorNode::sampleProcessorDidOutputSample(QTESampleProcessor* processor, plat::Object* sample,
    plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
{
    if (!processor) plat::Exception::raise(plat::InvalidArgumentException, "Sample processor may not be nil.");
    if (!sampleBuffer) plat::Exception::raise(plat::InvalidArgumentException, "Sample buffer may not be nil.");
    if (!connection) plat::Exception::raise(plat::InvalidArgumentException, "Capture connection may not be nil.");
    // Only the node's own processor may feed its consumers, since sendSample() labels what it
    // sends with this node's class.
    if (processor != processor_.get())
        plat::Exception::raise(
            plat::InvalidArgumentException, plat::format("Invalid sample processor %@.", { processor }));
    sendSample(sample, sampleBuffer, connection);
}

std::string QTESampleProcessorNode::description() const
{
    return plat::format("<__QTESampleProcessorNode: 0x%llx>{class: %s, consumers: %lu}",
        { static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
            processorClass_ ? processorClass_->name() : "none", static_cast<unsigned long>(records_.size()) });
}
