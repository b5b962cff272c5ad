#pragma once
// The floating-panel plug-in. It declares panel classes (subclasses of NSPanel made at run
// time), converts a framework window into an instance of one in place, and keeps every
// panel in its registry, under the window's label, for the rest of the run.
//
// Everything here runs on the main thread, except PanelClass::get(), whose run-once guard
// may be entered from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "objc_bridge/runtime.hpp"
#include "webview/webview.hpp"

namespace panel {

inline constexpr const char* kPluginName = "nspanel";

struct PanelClassSpec {
  std::string name;
  bool can_become_key_window = false;
  bool is_floating_panel = true;
  // The options of a tracking area that the conversion adds to the content view.
  std::optional<unsigned long> tracking_options;
};

// A declared panel class, registered in the runtime the first time it is needed. Every
// declared class forwards mouseEntered:, mouseExited:, mouseMoved: and cursorUpdate: to
// its window's delegate when the delegate responds to that selector.
class PanelClass {
 public:
  explicit PanelClass(PanelClassSpec spec) : spec_(std::move(spec)) {}
  // The class; registers it on the first call. A name taken by another class ends the
  // process.
  objc::Class get();
  [[nodiscard]] const PanelClassSpec& spec() const { return spec_; }

 private:
  PanelClassSpec spec_;
  objc::Once once_;
  objc::Class cls_ = nullptr;
};

// One converted window.
class Panel {
 public:
  Panel(objc::Id panel, webview::WebviewWindow window, objc::Class previous_class);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  [[nodiscard]] objc::Id ns_panel() const { return panel_; }
  [[nodiscard]] const std::string& label() const { return window_.label(); }
  [[nodiscard]] objc::Class previous_class() const { return previous_class_; }
  [[nodiscard]] objc::Id delegate() const { return delegate_; }
  // The delegate the window had before the first set_delegate (not retained).
  [[nodiscard]] objc::Id original_delegate() const { return original_delegate_; }

  // Keeps a strong reference to delegate, releases the one held before and makes it the
  // window's delegate.
  void set_delegate(objc::Id delegate);
  void set_level(long level);
  // ORs bits into the style mask, then sends _setPreventsActivation: (when the window
  // responds to it) with whether the non-activating bit is set. An Objective-C exception
  // of either step becomes the error.
  webview::Result<void> add_style_mask(unsigned long bits);
  void set_collection_behavior(unsigned long behavior);

 private:
  objc::Id panel_;
  webview::WebviewWindow window_;
  objc::Class previous_class_;
  objc::Id delegate_ = nullptr;
  objc::Id original_delegate_ = nullptr;
  bool delegate_replaced_ = false;
};

// The registry of the plug-in, in the framework's managed state.
struct PanelRegistry {
  PanelRegistry() = default;
  PanelRegistry(PanelRegistry&&) noexcept {}
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Panel>, std::less<>> panels;
};

// Converts the window into an instance of cls: the NSWindow changes its class in place,
// floats, gets the tracking area of a class declared with one, its content view's direct
// subviews resize with it, and the panel replaces any panel registered under the label.
// Errors: "Failed to get NSWindow: <the framework's error>", "Failed to retain panel".
// Ends the process when the plug-in's registry is missing or the content view, a subview
// or the tracking area is nil.
webview::Result<std::shared_ptr<Panel>> to_panel(const webview::AppHandle& app, const webview::WebviewWindow& window,
                                                 PanelClass& cls);

// The panel registered under label, if any.
std::shared_ptr<Panel> get_panel(const webview::AppHandle& app, std::string_view label);

std::unique_ptr<webview::Plugin> make_plugin();

}  // namespace panel
