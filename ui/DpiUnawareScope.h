// Runs a block with the thread's display-scaling awareness set to "unaware". The dialog
// places its skin and preview in pixels but its controls in dialog units; in a host that is
// aware of scaling, at 125 % or 150 % the controls would grow and the pixel-placed parts
// would not. Unaware, the system scales the whole dialog as one picture.
// The call is looked up at run time: systems without it still load the module.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ui {

class DpiUnawareScope {
public:
    DpiUnawareScope() {
        HMODULE user32 = GetModuleHandleA("user32.dll");
        if (!user32) return;
        set_ = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
        if (set_) previous_ = set_(unaware());
    }
    DpiUnawareScope(const DpiUnawareScope&) = delete;
    DpiUnawareScope& operator=(const DpiUnawareScope&) = delete;
    ~DpiUnawareScope() {
        if (set_ && previous_) set_(previous_);
    }

private:
    // Awareness contexts are opaque handles; "unaware" is the documented value -1.
    using Context = HANDLE;
    using SetContext = Context(WINAPI*)(Context);
    static Context unaware() { return reinterpret_cast<Context>(static_cast<INT_PTR>(-1)); }

    SetContext set_ = nullptr;
    Context previous_ = nullptr;
};

}  // namespace ui
