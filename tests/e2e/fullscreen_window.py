# A plain GTK window, full-screen and focused, painted one colour (argv[1], "#RRGGBB").
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="Full screen")
css = Gtk.CssProvider()
css.load_from_data(("window { background: %s; }" % sys.argv[1]).encode())
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
window.connect("destroy", Gtk.main_quit)
window.fullscreen()
window.show_all()
window.present()
Gtk.main()
