/*
 * Defines the runtime identities of the sample-delivery protocols and base classes, and compares
 * two consumer option lists by content instead of by address.
 */
#include "basekit/capture/QTESampleConsumer.h"

QUOR_DEFINE_PROTOCOL(QTECaptureConsumer, "QTECaptureConsumer")
QUOR_DEFINE_PROTOCOL(QTESampleConsumer, "QTESampleConsumer")
QUOR_DEFINE_PROTOCOL(QTESampleProcessorDestination, "QTESampleProcessorDestination")
QUOR_DEFINE_PROTOCOL(QTECaptureSampleOutputFactory, "QTECaptureSampleOutputFactory")

QUOR_DEFINE_CLASS(QTESampleConsumersOptions, "QTESampleConsumersOptions")
QUOR_DEFINE_CLASS(QTESampleProcessor, "QTESampleProcessor")

bool QTESampleConsumersOptions::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* options = plat::objectCast<QTESampleConsumersOptions>(other);
    // Order counts: the vectors match element by element, so {A, B} differs from {B, A} when A and
    // B differ. An object of another class fails the cast and compares unequal.
    return options && options->options_ == options_;
}
