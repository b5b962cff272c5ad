// How the gtk backend sets up this (the UI) process and the web process it starts
// (see process_setup.cpp).
#pragma once

namespace webview::gtk {

// gtk_init_check without loading any GL driver into this process; answers its result.
// The environment is left exactly as it was. Main thread, before GTK or WebKit is used.
bool init_gtk_without_gl();

// Turns off the JavaScript engine's optimising (DFG) tier in the web processes started from
// now on and has its baseline tier compile later, unless the environment already chooses
// (JSC_useDFGJIT, JSC_thresholdForJITAfterWarmUp, JSC_thresholdForJITSoon). Main thread,
// before GTK is initialised.
void prefer_lean_web_process();

// Keeps blocks of 128 KiB and more out of this process's heap (see process_setup.cpp).
// Before GTK is initialised, so that GTK's and WebKit's first blocks follow it too.
void use_lean_heap();

}  // namespace webview::gtk
