// The tray icon on GTK: a GtkStatusIcon, which an XEmbed system tray (trayer, tint2, a
// desktop's panel) embeds. Button presses and releases come from the status icon itself;
// pointer enter, motion and leave from the widget that the tray embeds. A template image
// is drawn in the GTK theme's foreground colour, and again whenever the theme changes.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "tray_backend.hpp"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is GTK 3's only XEmbed tray icon

namespace webview {
namespace {

// A GtkStatusIcon that takes its name (its plug's WM_CLASS, by which trays tell icons apart)
// at construction. A status icon shows its plug as it is constructed, and a system tray that
// is already running embeds it at once; gtk_status_icon_set_name on that realized plug makes
// GTK hide, unrealize and show it again. GtkPlug's unmap skips GtkWindow's, which would have
// dropped the configure request the plug still awaits, so the plug's new X window inherits
// it: GTK thaws that window's updates once more than it froze them, and GDK's thaw at its
// first MapNotify fails ("gdk_window_thaw_toplevel_updates: assertion
// 'window->update_and_descendants_freeze_count > 0' failed"). Named here, before the parent
// class's constructed shows the plug, the plug is realized once, with its name.
struct NamedStatusIcon {
  GtkStatusIcon parent;
  gchar* name;
};
struct NamedStatusIconClass {
  GtkStatusIconClass parent_class;
};

G_DEFINE_TYPE(NamedStatusIcon, named_status_icon, GTK_TYPE_STATUS_ICON)

enum { kPropName = 1 };

void named_status_icon_init(NamedStatusIcon* self) { self->name = nullptr; }

void named_status_icon_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = reinterpret_cast<NamedStatusIcon*>(object);
  if (id != kPropName) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_free(self->name);
  self->name = g_value_dup_string(value);
}

void named_status_icon_constructed(GObject* object) {
  auto* self = reinterpret_cast<NamedStatusIcon*>(object);
  // The plug exists (the parent's instance init made it) but is not realized yet.
  if (self->name != nullptr) gtk_status_icon_set_name(GTK_STATUS_ICON(object), self->name);
  G_OBJECT_CLASS(named_status_icon_parent_class)->constructed(object);
}

void named_status_icon_finalize(GObject* object) {
  g_free(reinterpret_cast<NamedStatusIcon*>(object)->name);
  G_OBJECT_CLASS(named_status_icon_parent_class)->finalize(object);
}

void named_status_icon_class_init(NamedStatusIconClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = named_status_icon_set_property;
  object_class->constructed = named_status_icon_constructed;
  object_class->finalize = named_status_icon_finalize;
  g_object_class_install_property(
      object_class, kPropName,
      g_param_spec_string("wm-name", "WM name", "The name the icon's plug is realized with", nullptr,
                          static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS)));
}

class GtkTray final : public BackendTray {
 public:
  explicit GtkTray(TrayParts parts)
      : id_(std::move(parts.id)), image_(std::move(parts.icon)), template_(parts.is_template),
        sink_(std::move(parts.sink)) {}

  ~GtkTray() override {
    if (embedded_ != nullptr) {
      g_signal_handlers_disconnect_by_data(embedded_, this);
      g_object_remove_weak_pointer(G_OBJECT(embedded_), reinterpret_cast<gpointer*>(&embedded_));
    }
    if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr)
      g_signal_handlers_disconnect_by_data(settings, this);
    if (icon_ != nullptr) {
      g_signal_handlers_disconnect_by_data(icon_, this);
      gtk_status_icon_set_visible(icon_, FALSE);
      g_object_unref(icon_);
    }
  }

  Result<void> start() {
    icon_ = GTK_STATUS_ICON(g_object_new(named_status_icon_get_type(), "wm-name", id_.c_str(), nullptr));
    if (icon_ == nullptr) return std::unexpected(Error{"cannot create the tray icon"});
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTray::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&GtkTray::on_button), this);
    g_signal_connect(icon_, "size-changed", G_CALLBACK(&GtkTray::on_size_changed), this);
    attach_embedded();
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(&GtkTray::on_theme_changed), this);
    redraw();
    gtk_status_icon_set_visible(icon_, TRUE);
    return {};
  }

  Result<void> set_icon(const std::optional<Icon>& icon) override {
    image_ = icon;
    redraw();
    return {};
  }

  Result<void> set_icon_as_template(bool is_template) override {
    template_ = is_template;
    redraw();
    return {};
  }

 private:
  // The widget the tray embeds: found through the window id of the status icon's plug.
  void attach_embedded() {
    guint32 xid = gtk_status_icon_get_x11_window_id(icon_);
    GdkDisplay* display = gdk_display_get_default();
    if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, xid);
    gpointer widget = nullptr;
    if (window != nullptr) gdk_window_get_user_data(window, &widget);
    if (widget == nullptr || !GTK_IS_WIDGET(widget)) return;
    embedded_ = GTK_WIDGET(widget);
    g_object_add_weak_pointer(G_OBJECT(embedded_), reinterpret_cast<gpointer*>(&embedded_));
    gtk_widget_add_events(embedded_, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(embedded_, "enter-notify-event", G_CALLBACK(&GtkTray::on_crossing), this);
    g_signal_connect(embedded_, "leave-notify-event", G_CALLBACK(&GtkTray::on_crossing), this);
    g_signal_connect(embedded_, "motion-notify-event", G_CALLBACK(&GtkTray::on_motion), this);
  }

  // The colour a tray draws its own foreground in: that of the GTK theme's windows. Read
  // from the theme's own variant, not through this application's style, whose windows
  // prefer the dark variant while the tray belongs to the desktop.
  static GdkRGBA foreground() {
    GdkRGBA colour{0, 0, 0, 1};
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    GtkCssProvider* theme = gtk_css_provider_get_named(name != nullptr ? name : "Adwaita", nullptr);  // not owned
    g_free(name);
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_widget_path_iter_set_object_name(path, -1, "window");
    gtk_widget_path_iter_add_class(path, -1, "background");
    GtkStyleContext* style = gtk_style_context_new();
    // Above the screen's own copy of the theme (the dark variant here), which a lower
    // priority would leave in force.
    if (theme != nullptr)
      gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(theme), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_set_path(style, path);
    gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &colour);
    g_object_unref(style);
    gtk_widget_path_unref(path);
    return colour;
  }

  void redraw() {
    if (icon_ == nullptr) return;
    if (!image_) {
      gtk_status_icon_set_from_pixbuf(icon_, nullptr);
      return;
    }
    const Icon& image = *image_;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                       static_cast<int>(image.height));
    if (pixbuf == nullptr) return;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    GdkRGBA fg = template_ ? foreground() : GdkRGBA{0, 0, 0, 1};
    auto channel = [](double v) { return static_cast<guchar>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint8_t* in = &image.rgba[(std::size_t{y} * image.width + x) * 4];
        guchar* out = pixels + static_cast<std::size_t>(y) * stride + x * 4;
        if (template_) {
          out[0] = channel(fg.red);
          out[1] = channel(fg.green);
          out[2] = channel(fg.blue);
          out[3] = channel(in[3] / 255.0 * fg.alpha);
        } else {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = in[3];
        }
      }
    // Scaled here, with the better filter, to the size the tray gives the icon (the
    // status icon would scale it bilinearly, which leaves the thin gaps of the glyph
    // blotchy at tray size).
    int target = gtk_status_icon_get_size(icon_);
    if (target > 0 && target < static_cast<int>(std::max(image.width, image.height))) {
      double ratio = static_cast<double>(target) / std::max(image.width, image.height);
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, std::max(1, static_cast<int>(std::lround(image.width * ratio))),
                                                  std::max(1, static_cast<int>(std::lround(image.height * ratio))),
                                                  GDK_INTERP_HYPER);
      if (scaled != nullptr) {
        g_object_unref(pixbuf);
        pixbuf = scaled;
      }
    }
    gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
    g_object_unref(pixbuf);
  }

  Rect rect() const {
    GdkRectangle area{0, 0, 0, 0};
    gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr);
    // GDK reports application pixels, that is logical points.
    return Rect{LogicalPosition{static_cast<double>(area.x), static_cast<double>(area.y)},
                LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)}};
  }

  void send(TrayIconEventKind kind, double x_root, double y_root, MouseButton button = MouseButton::Left,
            MouseButtonState state = MouseButtonState::Up) {
    if (!sink_) return;
    TrayIconEvent event;
    event.kind = kind;
    event.id = id_;
    event.position = LogicalPosition{x_root, y_root};
    event.rect = rect();
    event.button = button;
    event.button_state = state;
    sink_(event);
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    MouseButton button = e->button == 1 ? MouseButton::Left : e->button == 3 ? MouseButton::Right
                                                           : e->button == 2 ? MouseButton::Middle
                                                                            : MouseButton::Left;
    if (e->button < 1 || e->button > 3) return FALSE;
    switch (e->type) {
      case GDK_BUTTON_PRESS:
        self->send(TrayIconEventKind::Click, e->x_root, e->y_root, button, MouseButtonState::Down);
        break;
      case GDK_2BUTTON_PRESS:
        self->send(TrayIconEventKind::DoubleClick, e->x_root, e->y_root, button);
        break;
      case GDK_BUTTON_RELEASE:
        self->send(TrayIconEventKind::Click, e->x_root, e->y_root, button, MouseButtonState::Up);
        break;
      default:
        break;
    }
    return TRUE;  // the icon has no menu and no activation of its own
  }

  static gboolean on_crossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    // Crossings into and out of the icon's own child windows are not the pointer arriving.
    if (e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    self->send(e->type == GDK_ENTER_NOTIFY ? TrayIconEventKind::Enter : TrayIconEventKind::Leave, e->x_root,
               e->y_root);
    return FALSE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    static_cast<GtkTray*>(data)->send(TrayIconEventKind::Move, e->x_root, e->y_root);
    return FALSE;
  }

  static gboolean on_size_changed(GtkStatusIcon*, gint, gpointer data) {
    static_cast<GtkTray*>(data)->redraw();
    return TRUE;  // we set an image of the new size ourselves
  }

  static void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkTray*>(data);
    if (self->template_) self->redraw();
  }

  std::string id_;
  std::optional<Icon> image_;
  bool template_ = false;
  TrayEventSink sink_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* embedded_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<BackendTray>> make_gtk_tray(TrayParts parts) {
  auto tray = std::make_unique<GtkTray>(std::move(parts));
  if (auto started = tray->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<BackendTray>(std::move(tray));
}

}  // namespace webview

G_GNUC_END_IGNORE_DEPRECATIONS
