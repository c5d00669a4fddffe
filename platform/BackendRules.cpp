// The window rules of the backends that keep their own message queue.
#include "platform/BackendRules.h"

bool BackendWindow::create(PlatformWindow* self, WindowProcedure windowProcedure, uint16_t clientWidth,
                           uint16_t clientHeight)
{
    procedure = windowProcedure;
    alive = true;
    if (procedure(self, kMessageCreate, 0, 0) == -1) {
        return false;
    }
    procedure(self, kMessageSize, 0, sizeParameter(clientWidth, clientHeight));
    return true;
}

bool BackendWindow::destroy(PlatformWindow* self, MessageQueue& queue)
{
    if (!alive) {
        return false;
    }
    procedure(self, kMessageDestroy, 0, 0);
    alive = false;
    // Messages still queued for a destroyed window are never delivered.
    queue.dropWindow(self);
    return true;
}

intptr_t BackendWindow::dispatch(PlatformWindow* self, const PlatformMessage& message) const
{
    if (message.window != self || !alive) {
        return 0;
    }
    return procedure(self, message.message, message.wParam, message.lParam);
}
