#pragma once
// The script injected at document start into every page: the page interface
// `window.__WEBVIEW__` (label, invoke, listen) over the "ipc" message handler.
#include <string>

namespace webview::gtk {

// The page script for the window `label`.
std::string page_script(const std::string& label);

}  // namespace webview::gtk
