// The default icon of the shell's windows: the product's emblem, 32 × 32 RGBA, compiled into the
// program.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vorn::desktop {

// A new reference to the icon; nullptr when the compiled-in image cannot be decoded.
GdkPixbuf* DefaultWindowIcon();

}  // namespace vorn::desktop
