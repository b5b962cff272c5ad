// The UI process never draws with GL: hardware acceleration is off, the web process renders
// every page and hands this process finished pixels, which GTK paints with cairo. Yet two
// libraries load Mesa's drivers, with libLLVM, into this process, where nothing uses them
// (some 25 MB):
//  - GDK, when it opens the X display, asks GLX for the visuals that suit GL. GDK skips
//    that when GDK_GL=disable is set at gtk_init.
//  - WebKit, when the web context is created, asks libEGL for its client extensions, and
//    libglvnd loads every EGL vendor it knows. libglvnd reads its vendor list once, at the
//    process's first EGL call, from __EGL_VENDOR_LIBRARY_FILENAMES when that is set (a list
//    of vendor files; the empty text names none). So this process makes that first call
//    itself, with the list emptied.
// Both variables are restored exactly (to the same text, or unset) right after: the web
// process is started later from this environment and needs its EGL vendor (without one it
// aborts with "Could not create default EGL display"), so neither may stay set for the
// whole program.
//
// Changing the environment is not safe while another thread reads it: both functions run on
// the main thread before GTK is initialised, when the program has no other threads.
#include "gtk/process_setup.hpp"

#include <EGL/egl.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace webview::gtk {
namespace {

// Sets an environment variable for its lifetime and then puts back what was there before:
// the same text when it was set (also when it was empty), nothing when it was unset.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name); old != nullptr) previous_ = old;
    setenv(name, value, 1);
  }
  ~EnvironmentOverride() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace

bool init_gtk_without_gl() {
  EnvironmentOverride no_egl_vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "");
  EnvironmentOverride no_gdk_gl("GDK_GL", "disable");
  // The first EGL call fixes libglvnd's vendor list for the life of the process; this one
  // loads nothing and answers no extensions. A later call changes nothing.
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

// The optimising tier brings these small pages nothing that shows (their work is a few short
// renders a minute), while its compiler threads and code cost about 3 MB and a good part of
// the web process's CPU time in its first minutes. The baseline JIT stays: without any JIT
// the pages take twice as long to render. It compiles a function once the function has run
// for a while (500 counts by default); most of the five pages' start-up code runs a few
// times and is never needed again, so the baseline tier waits four times longer: about
// 2 MB less compiled code and its data, while the renders' hot code is compiled all the
// same and the pages load as quickly.
void prefer_lean_web_process() {
  setenv("JSC_useDFGJIT", "0", 0);
  setenv("JSC_thresholdForJITAfterWarmUp", "2000", 0);
  setenv("JSC_thresholdForJITSoon", "200", 0);
}

// malloc serves a block of 128 KiB or more from a mapping of its own, unmapped when freed,
// but each time such a block is freed it raises that threshold to the block's size (up to
// 32 MiB), so later blocks of that size come from the heap, which keeps their pages when
// they are freed. The start-up's passing buffers (the decoded pages, the replies and images
// of the views) then leave about 1.5 MB of free heap behind in this process. A fixed
// threshold keeps it at 128 KiB, and the heap's trim threshold with it.
void use_lean_heap() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace webview::gtk
