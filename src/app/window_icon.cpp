#include "src/app/window_icon.hpp"

#include <gio/gio.h>

#include <cstddef>

// The PNG of icons/32x32.png, placed in the program's read-only data.
extern "C" const unsigned char vorn_window_icon_png[];
extern "C" const unsigned char vorn_window_icon_png_end[];
asm(".section .rodata\n"
    ".global vorn_window_icon_png\n"
    ".hidden vorn_window_icon_png\n"
    ".global vorn_window_icon_png_end\n"
    ".hidden vorn_window_icon_png_end\n"
    "vorn_window_icon_png:\n"
    ".incbin \"" VORN_WINDOW_ICON_PATH
    "\"\n"
    "vorn_window_icon_png_end:\n"
    ".previous\n");

namespace vorn::desktop {

GdkPixbuf* DefaultWindowIcon() {
  const auto size = static_cast<gsize>(vorn_window_icon_png_end - vorn_window_icon_png);
  GInputStream* stream =
      g_memory_input_stream_new_from_data(vorn_window_icon_png, static_cast<gssize>(size), nullptr);
  GdkPixbuf* decoded = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (decoded == nullptr) return nullptr;
  // Windows take 8-bit RGBA; an image stored without an alpha channel gets one.
  GdkPixbuf* icon = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  return icon;
}

}  // namespace vorn::desktop
