// "Stars": a flight through a star field, the composition the star-field action shows. Stars
// come out of the centre of the picture towards the viewer, growing and brightening as they near,
// over black; the field repeats every `kPeriod` seconds, and each frame is a function of the time
// and the renderer size alone. It has a Quartz renderer only (drawn with the graphics context,
// that is Cairo) and no inputs. Registered under the name "Stars" when the library loads.
#pragma once

#include "deckcore/model/KXGraphicComposition.h"

inline constexpr const char* KXStarsGraphicCompositionName = "Stars";

class KXStarsGraphicComposition : public KXGraphicComposition {
    QUOR_OBJECT(KXStarsGraphicComposition, KXGraphicComposition)
public:
    // Seconds for a star to travel from the far end of the field to the viewer.
    static constexpr double kPeriod = 4;
    static constexpr int kStarCount = 400;

    KXStarsGraphicComposition() = default;

    bool isNewFrameAtTimeRelativeToTime(double time, double previousTime) const override
    {
        return time != previousTime;
    }
    bool hasQuartzRenderer() const override { return true; }
    plat::Ref<KXQuartzGraphicCompositionRenderer> createQuartzRendererForSize(plat::Size size) override;

    // Draws the field at `time` into `context`, filling (0, 0, size).
    static void drawStarsAtTime(double time, plat::Size size, plat::GraphicsContext* context);

protected:
    ~KXStarsGraphicComposition() override = default;
};
