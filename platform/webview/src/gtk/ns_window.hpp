#pragma once
// The NSWindow of a GTK toplevel: its settings become X11 hints, and the pointer's
// enter, leave and motion over the page's view reach its tracking areas.
#include <gtk/gtk.h>

#include <memory>

#include "webview/webview.hpp"

namespace webview::gtk {

class NsWindowBinding;

// The window's NSWindow, made (and its pointer signals connected) on first use.
Result<void*> ns_window_for(GtkWidget* window, GtkWidget* view, const WindowConfig& config,
                            std::shared_ptr<NsWindowBinding>& binding);

}  // namespace webview::gtk
