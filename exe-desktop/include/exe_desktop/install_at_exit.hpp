#pragma once
// When the application quits, a downloaded update that still waits is installed, so that
// the next start runs the new version.
#include "webview/webview.hpp"

namespace exe_desktop {

// Takes the pending update out of its slot (under the slot's lock, released before the
// install) and installs it through the updater plug-in without relaunching. Whether the
// version was skipped or put off does not matter. Every failure is silent: no state, a
// poisoned lock, an empty slot, a failed install. Called on the main thread at the loop's
// Exit event.
void install_at_exit(const webview::AppHandle& app);

}  // namespace exe_desktop
