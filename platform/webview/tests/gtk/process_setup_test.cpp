// The UI process keeps GL drivers out, leaves the environment as it found it, and starts its
// web processes without the optimising JavaScript tier unless told otherwise.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "gtk/process_setup.hpp"

namespace webview::gtk {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::string own_maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One process per test (ctest runs each on its own), so this is the process's first EGL
// call and first GTK initialisation; the display comes from the Xvfb of gtk_backend_test.
TEST(ProcessSetup, NoGlDriverIsLoadedAndTheEnvironmentIsPutBackExactly) {
  const char* mesa = "/usr/share/glvnd/egl_vendor.d/50_mesa.json";
  const auto outer_vendors = env("__EGL_VENDOR_LIBRARY_FILENAMES");
  const auto outer_gl = env("GDK_GL");
  // Set before, even to the vendor itself: only the first EGL call counts.
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", mesa, 1);
  unsetenv("GDK_GL");
  bool opened = init_gtk_without_gl();
  EXPECT_EQ(env("__EGL_VENDOR_LIBRARY_FILENAMES"), mesa);
  EXPECT_EQ(env("GDK_GL"), std::nullopt);
  if (opened) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    ASSERT_NE(context, nullptr);
    std::string maps = own_maps();
    EXPECT_EQ(maps.find("libEGL_mesa"), std::string::npos);
    EXPECT_EQ(maps.find("libGLX_mesa"), std::string::npos);
    EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
    g_object_unref(context);
  }

  // Unset, empty or set: each comes back as it was.
  const std::optional<std::string> cases[] = {std::nullopt, std::string(), std::string("a:b")};
  for (const auto& before : cases) {
    set_env("__EGL_VENDOR_LIBRARY_FILENAMES", before);
    set_env("GDK_GL", before);
    init_gtk_without_gl();
    EXPECT_EQ(env("__EGL_VENDOR_LIBRARY_FILENAMES"), before) << before.value_or("(unset)");
    EXPECT_EQ(env("GDK_GL"), before) << before.value_or("(unset)");
  }
  set_env("__EGL_VENDOR_LIBRARY_FILENAMES", outer_vendors);
  set_env("GDK_GL", outer_gl);
  EXPECT_TRUE(opened) << "the display did not open: only the environment was checked";
}

TEST(ProcessSetup, TheOptimisingTierIsOffUnlessTheEnvironmentChooses) {
  const auto outer = env("JSC_useDFGJIT");
  unsetenv("JSC_useDFGJIT");
  prefer_lean_web_process();
  EXPECT_EQ(env("JSC_useDFGJIT"), "0");
  setenv("JSC_useDFGJIT", "1", 1);
  prefer_lean_web_process();
  EXPECT_EQ(env("JSC_useDFGJIT"), "1");
  set_env("JSC_useDFGJIT", outer);
}

TEST(ProcessSetup, TheBaselineTierCompilesLaterUnlessTheEnvironmentChooses) {
  const std::pair<const char*, const char*> settings[] = {
      {"JSC_thresholdForJITAfterWarmUp", "2000"},
      {"JSC_thresholdForJITSoon", "200"},
  };
  for (const auto& [name, lean] : settings) {
    const auto outer = env(name);
    unsetenv(name);
    prefer_lean_web_process();
    EXPECT_EQ(env(name), lean) << name;
    setenv(name, "500", 1);
    prefer_lean_web_process();
    EXPECT_EQ(env(name), "500") << name;
    set_env(name, outer);
  }
}

}  // namespace
}  // namespace webview::gtk
