// The delivery tree under a capture multisession (private to basekit/capture; tests reach it
// directly). One tree per output identifier: the root node owns the capture output and serves
// the consumers that want the samples as captured; below it, one node per processor class (a
// class with a preprocessor class hangs below that class's node). Each node keeps a list of
// consumer records with host-time windows:
//
//   a consumer receives a sample of host time T, the N-th sample of that host time to enter the
//   node, when T >= start and either T < stop, or T == stop and N <= finishCount.
//
// A consumer added now starts after the last sample that entered the tree; a consumer removed
// with finish gets what was captured up to then, then its finish notice, and is freed by a
// further removal (from inside that notice at the earliest).
//
// Samples pass down the tree on the output's delivery thread. Each node's spin lock guards its
// record list, the record windows, the delivery cursor and the last host time with its count;
// adding and removing consumers, the consumer map and a node's own stop belong to the caller of
// the multisession (one thread at a time per session). The combined options travel between the
// two by atomic exchange, with a marker for "taken by a delivery".
#pragma once

#include "basekit/capture/QTESampleConsumer.h"

#include <atomic>
#include <thread>
#include <unordered_map>

class QTESampleProcessorNode final : public plat::Object,
                                     public QTECaptureConsumer,
                                     public QTESampleConsumer,
                                     public QTESampleProcessorDestination {
    QUOR_OBJECT(QTESampleProcessorNode, plat::Object)
public:
    static constexpr uint64_t NoStop = ~uint64_t(0);

    // nodeWithCaptureMultisession:outputIdentifier:source:sampleProcessorClass:
    // A root node (no processor class) without a source makes its capture output: a video or
    // audio data output for the reserved identifiers, the factory's output otherwise. A child
    // node's source is its parent. Null when no output or processor can be made.
    static plat::Ref<QTESampleProcessorNode> make(QTECaptureMultisession* multisession,
        QTESampleOutputIdentifier identifier, plat::Object* source, const QTESampleProcessorClass* processorClass);

    // addConsumer:options: — YES when registered (again: its options replaced, its window
    // reopened).
    bool addConsumer(QTESampleConsumer* consumer, const plat::Dictionary& options);
    // removeConsumer:finishProcessing: — YES when the consumer is gone (or was never here), NO
    // while its removal waits for the samples captured up to now.
    bool removeConsumer(QTESampleConsumer* consumer, bool finishProcessing);
    // nodeForSampleProcessorClass:addIfNeeded: — the child node of that class (made and
    // registered here with the class's preprocessor options when missing and `add`).
    QTESampleProcessorNode* nodeForSampleProcessorClass(const QTESampleProcessorClass* processorClass, bool add);

    // The host time of the last sample that entered the tree and how many samples of that time
    // entered (a child node answers its root's).
    uint64_t lastSampleHostTimeAndCount(uint64_t* count) const;
    size_t consumerCount() const;
    const QTESampleProcessorClass* processorClass() const { return processorClass_; }
    // The capture output (root) or the parent node (child); null once invalidated.
    plat::Object* source() const;
    QTESampleOutputIdentifier outputIdentifier() const { return identifier_; }
    QTECaptureMultisession* captureMultisession() const { return multisession_; }
    // The root's capture output; null for a child node and once invalidated.
    plat::CaptureOutput* captureOutput() const { return output_.get(); }
    // The child's own stop: the latest stop among its consumers (NoStop while one has none).
    uint64_t stopHostTime() const { return stopHostTime_; }
    // Takes the node out of its tree: a child invalidates its processor; a root leaves its
    // session and detaches from its output.
    void invalidate();

    // As consumer of its output (root).
    void captureOutputDidOutputVideoFrame(plat::CaptureOutput* output, CVEPixelBuffer* videoFrame,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection) override;
    void captureOutputDidOutputAudioSampleBuffer(
        plat::CaptureOutput* output, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection) override;
    // As consumer of its parent (child).
    void captureMultisessionDidFinishProcessingSamples(QTECaptureMultisession* multisession,
        QTESampleOutputIdentifier identifier, const QTESampleProcessorClass* processorClass) override;
    void captureMultisessionDidOutputSample(QTECaptureMultisession* multisession, plat::Object* sample,
        QTESampleOutputIdentifier identifier, const QTESampleProcessorClass* processorClass,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection) override;
    // As destination of its processor (child). Raises on a missing argument or another processor.
    void sampleProcessorDidOutputSample(QTESampleProcessor* processor, plat::Object* sample,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection) override;

    std::string description() const override;

    QTESampleProcessorNode(QTECaptureMultisession* multisession, QTESampleOutputIdentifier identifier,
        const QTESampleProcessorClass* processorClass);

protected:
    ~QTESampleProcessorNode() override;

private:
    struct Record;
    class SpinLock {
    public:
        void lock()
        {
            while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        }
        void unlock() { flag_.clear(std::memory_order_release); }

    private:
        std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
    };

    // The map key of a consumer: a child node stands for its processor class.
    static const void* keyOf(QTESampleConsumer* consumer);
    bool addConsumer(QTESampleConsumer* consumer, const plat::Dictionary& options, bool forceNewRecord);
    void sendSample(plat::Object* sample, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection);
    plat::Ref<QTESampleConsumersOptions> newConsumersOptions(const plat::Dictionary* options, const Record* except);
    void assignConsumersOptions(plat::Ref<QTESampleConsumersOptions> options);
    void updateStartHostTime(uint64_t hostTime, QTESampleProcessorNode* child);
    void updateStopHostTime(uint64_t hostTime, uint64_t finishCount, QTESampleProcessorNode* child, bool remove);
    bool isFinished(const Record* record) const;
    // Unlinks and frees the record unless a delivery is serving it from another thread; true
    // when freed. Called with the lock not held.
    bool tryFreeRecord(Record* record);
    void recomputeStopAfterChange();
    void propagateToParent(bool stopChanged);
    QTESampleProcessorNode* rootNode() const;
    QTESampleProcessorNode* parentNode() const;
    Record* nextAccepting(Record* from, uint64_t hostTime, uint64_t count) const;

    QTECaptureMultisession* multisession_ = nullptr; // not retained
    QTESampleOutputIdentifier identifier_;
    const QTESampleProcessorClass* processorClass_ = nullptr;
    plat::Ref<plat::CaptureOutput> output_; // root
    QTESampleProcessorNode* parent_ = nullptr; // child; the parent holds the child
    plat::Ref<QTESampleProcessor> processor_; // child
    uint64_t stopHostTime_ = NoStop;
    uint64_t numberOfFinishSamples_ = 0;
    std::unordered_map<const void*, Record*> records_;
    // The combined options; the marker value while a delivery holds them.
    std::atomic<QTESampleConsumersOptions*> consumersOptions_ { nullptr };
    Record* recordList_ = nullptr;
    Record* cursor_ = nullptr;
    std::thread::id notificationThread_;
    uint64_t lastHostTime_ = 0;
    uint64_t simultaneousSamples_ = 0;
    mutable SpinLock lock_;
    bool invalidated_ = false;
};
