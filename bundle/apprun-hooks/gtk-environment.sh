# SPDX-License-Identifier: Apache-2.0
# GTK environment of the bundled program; sourced by AppRun, which runs with errexit on.

# The desktop's theme and its colour scheme only decide between the dark and the light variant;
# a missing or failing gsettings (or one without the colour scheme) means light, and must never
# trip errexit. A high-contrast theme is left to GTK, which has it, and has no dark variant of it.
gtk_theme_name=$(gsettings get org.gnome.desktop.interface gtk-theme 2>/dev/null || true)
gtk_color_scheme=$(gsettings get org.gnome.desktop.interface color-scheme 2>/dev/null || true)
if printf '%s' "$gtk_theme_name" | grep -qi dark || [ "$gtk_color_scheme" = "'prefer-dark'" ]; then
  gtk_theme_variant=dark
else
  gtk_theme_variant=light
fi
case "$gtk_theme_name" in
  "'HighContrast'" | "'HighContrastInverse'") gtk_theme_high_contrast=1 ;;
  *) gtk_theme_high_contrast= ;;
esac

export APPDIR="${APPDIR:-"$(dirname "$(readlink -f "$0")")"}"
export GTK_DATA_PREFIX="$APPDIR"
if [ -n "${APPIMAGE_GTK_THEME+set}" ]; then
  export GTK_THEME="$APPIMAGE_GTK_THEME"
elif [ -z "$gtk_theme_high_contrast" ]; then
  export GTK_THEME="Adwaita:$gtk_theme_variant"
fi
export GDK_BACKEND=x11
export XDG_DATA_DIRS="$APPDIR/usr/share:/usr/share:${XDG_DATA_DIRS-}"
export GSETTINGS_SCHEMA_DIR="$APPDIR//usr/share/glib-2.0/schemas"
export GTK_EXE_PREFIX="$APPDIR//usr"
export GTK_PATH="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0:/usr/lib64/gtk-3.0:/usr/lib/x86_64-linux-gnu/gtk-3.0"
export GTK_IM_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache"
export GDK_PIXBUF_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"
export GIO_EXTRA_MODULES="$APPDIR/usr/lib/x86_64-linux-gnu/gio/modules"

unset gtk_theme_name gtk_color_scheme gtk_theme_variant gtk_theme_high_contrast
