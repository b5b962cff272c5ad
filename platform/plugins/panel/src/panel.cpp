/*
 * Turns an existing webview window into a panel by swapping its Objective-C class, in place, for
 * an NSPanel subclass built from a PanelClass spec and registered once. The subclass gives fixed
 * answers to canBecomeKeyWindow and isFloatingPanel and hands four mouse methods to the window's
 * delegate. to_panel retains the window and marks it floating. It can add a tracking area and
 * makes the content's subviews resize with it. It then records a Panel in the app-managed
 * PanelRegistry under the window's label. The plug-in must be initialized first, or the missing
 * registry aborts the process.
 */
#include "panel/panel.hpp"

#include <cstdio>
#include <cstdlib>

#include "appkit/NSArray.hpp"
#include "appkit/NSException.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "appkit/subclass.hpp"

namespace panel {
namespace {

using objc::Id;
using objc::Sel;

// Flushes before aborting so the message reaches stderr; used where the code has no way to go on.
[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Chosen per spec when the class is registered, so a class's answer cannot change afterwards.
objc::Bool answer_yes(Id, Sel) { return objc::Yes; }
objc::Bool answer_no(Id, Sel) { return objc::No; }

// The four mouse methods of every panel class: the event goes to the window's delegate
// when the delegate implements the very selector being handled; otherwise it is dropped.
void forward_to_delegate(Id self, Sel sel, Id event) {
  Id delegate = appkit::NSWindow_delegate(self);
  if (delegate != nullptr && appkit::NSObject_respondsToSelector(delegate, sel)) objc::send(delegate, sel, event);
}

class PanelPlugin final : public webview::Plugin {
 public:
  [[nodiscard]] std::string name() const override { return kPluginName; }
  webview::Result<void> initialize(const webview::AppHandle& app, const webview::Json&) override {
    app.manage(PanelRegistry{});
    return {};
  }
};

}  // namespace

// once_ runs registration a single time per PanelClass; later calls just return cls_. The same two
// implementations go in as class methods too. A null class means the name is taken, which aborts.
objc::Class PanelClass::get() {
  once_([this] {
    auto key = appkit::method<"canBecomeKeyWindow">(spec_.can_become_key_window ? answer_yes : answer_no);
    auto floating = appkit::method<"isFloatingPanel">(spec_.is_floating_panel ? answer_yes : answer_no);
    objc::Class cls = appkit::register_subclass({
        .super = appkit::NSPanel_class(),
        .name = spec_.name.c_str(),
        .protocols = {"NSObject"},
        .methods = {key, floating, appkit::method<"mouseEntered:">(forward_to_delegate),
                    appkit::method<"mouseExited:">(forward_to_delegate),
                    appkit::method<"mouseMoved:">(forward_to_delegate),
                    appkit::method<"cursorUpdate:">(forward_to_delegate)},
        .class_methods = {key, floating},
    });
    if (cls == nullptr) broken("a class named " + spec_.name + " exists already");
    cls_ = cls;
  });
  return cls_;
}

Panel::Panel(Id panel, webview::WebviewWindow window, objc::Class previous_class)
    : panel_(panel), window_(std::move(window)), previous_class_(previous_class) {}

Panel::~Panel() {
  appkit::NSObject_release(delegate_);
  appkit::NSObject_release(panel_);
}

// The window's delegate is recorded only on the first replacement, so later calls keep the
// original one. Retaining the new delegate before releasing the old keeps a repeated set of the
// same object from freeing it in between; the Panel's reference is dropped in the destructor.
void Panel::set_delegate(Id delegate) {
  if (!delegate_replaced_) {
    original_delegate_ = appkit::NSWindow_delegate(panel_);
    delegate_replaced_ = true;
  }
  Id before = delegate_;
  delegate_ = appkit::NSObject_retain(delegate);
  appkit::NSObject_release(before);
  appkit::NSWindow_setDelegate(panel_, delegate);
}

void Panel::set_level(long level) { appkit::NSWindow_setLevel(panel_, level); }

// Bits are only ORred in, never cleared: a mask of 0x1 with bits 0x80 becomes 0x81. An Objective-C
// exception becomes an Error reading "name: reason", and the caught exception is released once the
// message is built.
webview::Result<void> Panel::add_style_mask(unsigned long bits) {
  auto failure = [](Id exception) {
    return std::unexpected(webview::Error{appkit::NSException_name(exception) + ": " +
                                          appkit::NSException_reason(exception)});
  };
  appkit::NSUInteger mask = appkit::NSWindow_styleMask(panel_) | bits;
  if (auto raised = objc::catch_exception([&] { appkit::NSWindow_setStyleMask(panel_, mask); })) {
    auto error = failure(*raised);
    appkit::NSObject_release(*raised);
    return error;
  }
  // Only where the window answers this selector, prevents-activation is kept in step with the
  // nonactivating bit of the resulting mask, not just of the added bits.
  Sel prevents = objc::sel<"_setPreventsActivation:">();
  if (appkit::NSObject_respondsToSelector(panel_, prevents)) {
    objc::Bool value = (mask & appkit::NSWindowStyleMaskNonactivatingPanel) != 0 ? objc::Yes : objc::No;
    if (auto raised = objc::catch_exception([&] { objc::send(panel_, prevents, value); })) {
      auto error = failure(*raised);
      appkit::NSObject_release(*raised);
      return error;
    }
  }
  return {};
}

void Panel::set_collection_behavior(unsigned long behavior) {
  appkit::NSWindow_setCollectionBehavior(panel_, behavior);
}

webview::Result<std::shared_ptr<Panel>> to_panel(const webview::AppHandle& app, const webview::WebviewWindow& window,
                                                 PanelClass& cls) {
  auto native = window.ns_window();
  if (!native) return std::unexpected(webview::Error{"Failed to get NSWindow: " + native.error().message});
  Id ns = static_cast<Id>(*native);
  // Kept so the Panel knows the class the window had before the swap.
  objc::Class previous = objc::object_class(ns);
  objc::Class panel_class = cls.get();
  // The runtime does not check that the two layouts agree: a panel class adds no
  // instance variables, so the sizes must be the same.
  if (objc::instance_size(previous) != objc::instance_size(panel_class))
    broken("the window's class and the panel class differ in size");
  // The swap happens before the retain, so the Panel's reference is to the object already of the
  // panel class.
  objc::set_object_class(ns, panel_class);
  Id panel = appkit::NSObject_retain(ns);
  if (panel == nullptr) return std::unexpected(webview::Error{"Failed to retain panel"});
  appkit::NSPanel_setFloatingPanel(panel, true);

  // With no tracking options, no tracking area is added.
  if (const auto& options = cls.spec().tracking_options) {
    Id content = appkit::NSWindow_contentView(panel);
    if (content == nullptr) broken("the panel has no content view");
    appkit::NSRect bounds = appkit::NSView_bounds(content);
    Id area = appkit::NSTrackingArea_initWithRect(appkit::NSObject_alloc(appkit::NSTrackingArea_class()), bounds,
                                                  *options, content, nullptr);
    if (area == nullptr) broken("the panel's tracking area could not be made");
    appkit::NSView_addTrackingArea(content, area);
    appkit::NSObject_release(area);
  }

  Id content = appkit::NSWindow_contentView(panel);
  if (content == nullptr) broken("the panel has no content view");
  Id subviews = appkit::NSView_subviews(content);
  // Each direct subview gets width- and height-sizable, so it follows the content view's size.
  for (appkit::NSUInteger i = 0, n = appkit::NSArray_count(subviews); i < n; ++i) {
    Id sub = appkit::NSArray_objectAtIndex(subviews, i);
    if (sub == nullptr) broken("the panel's content view holds a nil subview");
    appkit::NSView_setAutoresizingMask(sub, appkit::NSViewWidthSizable | appkit::NSViewHeightSizable);
  }

  auto* registry = app.state<PanelRegistry>();
  if (registry == nullptr) broken("the floating-panel plug-in's panel registry is missing");
  auto made = std::make_shared<Panel>(panel, window, previous);
  // Holds any Panel previously registered under this label so that its destructor, which releases
  // its references, runs after the mutex is unlocked.
  std::shared_ptr<Panel> replaced;
  {
    std::lock_guard lock(registry->mutex);
    auto& slot = registry->panels[window.label()];
    replaced = std::move(slot);
    slot = made;
  }
  return made;
}

// Answers nullptr when the registry is missing or the label has no panel; the returned shared_ptr
// keeps the Panel alive after the lock is released.
std::shared_ptr<Panel> get_panel(const webview::AppHandle& app, std::string_view label) {
  auto* registry = app.state<PanelRegistry>();
  if (registry == nullptr) return nullptr;
  std::lock_guard lock(registry->mutex);
  auto it = registry->panels.find(label);
  return it == registry->panels.end() ? nullptr : it->second;
}

std::unique_ptr<webview::Plugin> make_plugin() { return std::make_unique<PanelPlugin>(); }

}  // namespace panel
