# SPDX-License-Identifier: Apache-2.0
# GTK environment of the bundled program; sourced by AppRun, which runs with errexit on.

# The desktop's theme only decides between the dark and the light variant; a missing or failing
# gsettings means light, and must never trip errexit.
if gsettings get org.gnome.desktop.interface gtk-theme 2>/dev/null | grep -qi dark; then
  gtk_theme_variant=dark
else
  gtk_theme_variant=light
fi

export APPDIR="${APPDIR:-"$(dirname "$(readlink -f "$0")")"}"
export GTK_DATA_PREFIX="$APPDIR"
export GTK_THEME="${APPIMAGE_GTK_THEME-Adwaita:$gtk_theme_variant}"
export GDK_BACKEND=x11
export XDG_DATA_DIRS="$APPDIR/usr/share:/usr/share:${XDG_DATA_DIRS-}"
export GSETTINGS_SCHEMA_DIR="$APPDIR//usr/share/glib-2.0/schemas"
export GTK_EXE_PREFIX="$APPDIR//usr"
export GTK_PATH="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0:/usr/lib64/gtk-3.0:/usr/lib/x86_64-linux-gnu/gtk-3.0"
export GTK_IM_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache"
export GDK_PIXBUF_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"
export GIO_EXTRA_MODULES="$APPDIR/usr/lib/x86_64-linux-gnu/gio/modules"

unset gtk_theme_variant
