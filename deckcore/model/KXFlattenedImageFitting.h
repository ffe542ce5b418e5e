// The last step of flattening objects into an image object (KXCard+Flattening.cpp): the frame fits
// the flattened picture's visible pixels, which become its border outline. Cropping belongs to the
// pictures, above the card: they install the step when the library loads. Without it the object
// keeps the frame of its whole picture.
#pragma once

namespace plat {
class Object;
}

using KXFlattenedImageFitter = void (*)(plat::Object* imageObject);
void KXSetFlattenedImageFitter(KXFlattenedImageFitter fitter);
