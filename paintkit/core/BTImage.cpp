/*
 * Defines the protocol objects behind the image interfaces. Each names as its parent the interface
 * its C++ class derives from, so BTCGMutableImage leads through BTMutableImage to BTImage, which
 * alone names none.
 */
#include "paintkit/core/BTImage.h"

QUOR_DEFINE_PROTOCOL(BTImage, "BTImage")
QUOR_DEFINE_PROTOCOL(BTCGImage, "BTCGImage", &BTImage::protocol())
QUOR_DEFINE_PROTOCOL(BTCocoaImage, "BTCocoaImage", &BTImage::protocol())
QUOR_DEFINE_PROTOCOL(BTRawImage, "BTRawImage", &BTImage::protocol())
QUOR_DEFINE_PROTOCOL(BTMutableImage, "BTMutableImage", &BTImage::protocol())
QUOR_DEFINE_PROTOCOL(BTCGMutableImage, "BTCGMutableImage", &BTMutableImage::protocol())
QUOR_DEFINE_PROTOCOL(BTCocoaMutableImage, "BTCocoaMutableImage", &BTMutableImage::protocol())
QUOR_DEFINE_PROTOCOL(BTRawMutableImage, "BTRawMutableImage", &BTMutableImage::protocol())
