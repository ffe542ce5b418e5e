// Stackrunner: plays the stack its bundle carries.
#include "deckcore/media/KXMovie.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "stackrunner/KXPlayerApplication.h"
#include "stackrunner/KXStackTakeawayController.h"
#include "stackrunner/QuickTimeFlash.h"

#include <cstring>

int main(int argc, char** argv)
{
    // "--audio-sink=ELEMENT" sends every movie's and sound's sound into that GStreamer element
    // (by its factory name, never a pipeline text) rather than the desktop's output: how a
    // recording or a test listens. The application skips options when it looks for documents.
    constexpr const char* kAudioSinkOption = "--audio-sink=";
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strncmp(argv[i], kAudioSinkOption, std::strlen(kAudioSinkOption)) == 0)
            KXMovie::setDefaultAudioSink(argv[i] + std::strlen(kAudioSinkOption));

    // Flash playback in QuickTime for the life of the process (nothing where there is no
    // QuickTime); the handle puts the preference back at quit.
    QFInfo* flash = nullptr;
    if (QFEnableFlashInQuickTimeForApplication(argc, argv, true, &flash, nullptr))
        KXStackTakeawayController::setQuickTimeFlashHandle(flash);

    // The bundle's Info.plist names the application class; the program's classes live in a
    // static library, so they are named here to be linked in.
    (void)KXPlayerApplication::classObject();
    plat::Ref<KXStackTakeawayController> controller = plat::make<KXStackTakeawayController>();
    plat::DocumentController::setSharedDocumentController(controller.get());
    plat::Application* application = plat::Application::shared();
    if (!plat::objectCast<KXPlayerApplication>(application))
        plat::log("Stackrunner: the application is no player application: navigation keys are not handled");
    application->setDelegate(controller.get());
    const int status = plat::Application::applicationMain(argc, argv);
    application->setDelegate(nullptr);
    plat::DocumentController::setSharedDocumentController(nullptr);
    return status;
}
