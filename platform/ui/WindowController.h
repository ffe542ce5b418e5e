// Window controllers: a responder that owns one window, built in code (no resource files), and
// belongs to at most one document. The window's next responder is its controller, so commands the
// window's views do not take (insertTab:, cancelOperation:, menu actions) reach the controller.
// Main thread only.
#pragma once

#include "platform/ui/Responder.h"

namespace plat {

class Document;
class Window;

class WindowController : public Responder {
    QUOR_OBJECT(WindowController, Responder)
public:
    WindowController() = default;

    // The window, built on first request by loadWindow (then windowDidLoad); null headless (no
    // toolkit) or when loadWindow made none.
    Window* window();
    bool isWindowLoaded() const { return loaded_; }
    // Takes the window (retained) and makes itself its controller and next responder; the
    // window that was set before lets go of this controller.
    virtual void setWindow(Window* window);

    // Not retained: the document keeps its controllers.
    Document* document() const { return document_; }
    virtual void setDocument(Document* document) { document_ = document; }

    // Puts the window in front and makes it key.
    virtual void showWindow(Object* sender);
    // Closes the window (the document's controller list lets go of this controller).
    virtual void close();

protected:
    ~WindowController() override;
    // Builds the window with setWindow; the default builds none.
    virtual void loadWindow() { }
    virtual void windowDidLoad() { }

private:
    Ref<Window> window_;
    Document* document_ = nullptr;
    bool loaded_ = false;
    bool loading_ = false;
};

} // namespace plat
