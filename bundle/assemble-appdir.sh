#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Assembles the bundle directory: the launcher chain, the program, every shared library the
# program, its GTK/GDK-Pixbuf/GIO modules and the web engine's helper processes need (except the
# system's own, listed in system-libraries.txt), relocatable module caches and GSettings schemas.
#
#   assemble-appdir.sh --output DIR --program FILE --name NAME --launcher FILE --patch-tool FILE
#                      --icons DIR --metainfo FILE --module FILE --module-dir DIR
#                      --web-extension FILE
#
# Every bundled file that comes from a Debian package brings that package's copyright file
# (usr/share/doc/<package>/copyright), since their licences ask for the notices to travel along;
# the program's own copyright file and licence go beside them.
# The module (the updater's, loaded on first use) goes to --module-dir relative to the program's
# folder, as in an installed prefix; its libraries are collected like the program's.
# The web extension goes where the program has its bundled web processes look for extensions.
set -euo pipefail

source_dir="$(cd "$(dirname "$0")" && pwd)"
output="" program="" name="" launcher="" patch_tool="" icons="" metainfo="" module="" module_dir=""
web_extension=""
while [ $# -gt 0 ]; do
  case "$1" in
    --output) output="$2" ;;
    --program) program="$2" ;;
    --name) name="$2" ;;
    --launcher) launcher="$2" ;;
    --patch-tool) patch_tool="$2" ;;
    --icons) icons="$2" ;;
    --metainfo) metainfo="$2" ;;
    --module) module="$2" ;;
    --module-dir) module_dir="$2" ;;
    --web-extension) web_extension="$2" ;;
    *) echo "assemble-appdir: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for value in "$output" "$program" "$name" "$launcher" "$patch_tool" "$icons" "$metainfo" "$module" \
             "$module_dir" "$web_extension"; do
  [ -n "$value" ] || { echo "assemble-appdir: missing argument" >&2; exit 2; }
done

multiarch=x86_64-linux-gnu
system_lib="/usr/lib/$multiarch"
webkit_dir="$system_lib/webkit2gtk-4.1"
# The web engine starts its helpers from this compiled-in directory; in the bundle it becomes a
# path relative to the working directory, which the launcher makes the bundle's usr directory.
webkit_relocated="././/lib/$multiarch/webkit2gtk-4.1"

die() { echo "assemble-appdir: $*" >&2; exit 1; }

work="$output.partial"
rm -rf "$work"
mkdir -p "$work/apprun-hooks" "$work/usr/bin" "$work/usr/lib" "$work/usr/share"

# Launcher chain, desktop entry and icons.
install -m 755 "$source_dir/AppRun" "$work/AppRun"
install -m 644 "$source_dir/apprun-hooks/gtk-environment.sh" "$work/apprun-hooks/gtk-environment.sh"
install -m 755 "$launcher" "$work/AppRun.wrapped"
install -m 644 "$source_dir/$name.desktop" "$work/$name.desktop"
# The same entry under the id the metainfo names, where software centres look for it.
app_id="$(basename "$metainfo" .metainfo.xml)"
install -D -m 644 "$source_dir/$name.desktop" "$work/usr/share/applications/$app_id.desktop"
install -m 644 "$icons/theme/256x256.png" "$work/$name.png"
ln -s "$name.png" "$work/.DirIcon"
for size in 32x32 48x48 64x64 128x128 256x256; do
  install -D -m 644 "$icons/theme/$size.png" "$work/usr/share/icons/hicolor/$size/apps/$name.png"
done
install -D -m 644 "$icons/theme/scalable.svg" "$work/usr/share/icons/hicolor/scalable/apps/$name.svg"

# The program and the bundle's xdg-mime, which comes first on the launcher's search path.
install -m 755 "$program" "$work/usr/bin/$name"
xdg_mime_version="$(/usr/bin/xdg-mime --version)"
[ "$xdg_mime_version" = "xdg-mime 1.1.3" ] || die "expected xdg-mime 1.1.3, found $xdg_mime_version"
install -m 755 /usr/bin/xdg-mime "$work/usr/bin/xdg-mime"

# The updater's module, where the program looks for it.
module_target="$(realpath -m "$work/usr/bin/$module_dir")"
case "$module_target" in
  "$work/usr/"*) ;;
  *) die "the module folder $module_dir leaves the bundle's usr directory" ;;
esac
install -D -m 644 "$module" "$module_target/$(basename "$module")"

# The German catalogues of GTK, the web engine and GLib, for machines that have none of them;
# the program reads them from here only where the system lacks its own.
catalogues=()
for domain in gtk30 WebKitGTK-4.1 glib20; do
  catalogue="/usr/share/locale/de/LC_MESSAGES/$domain.mo"
  [ -f "$catalogue" ] || die "missing $catalogue"
  install -D -m 644 "$catalogue" "$work/usr/share/locale/de/LC_MESSAGES/$domain.mo"
  catalogues+=("$catalogue")
done
# The web processes bind the same domains to the bundle through this extension.
install -D -m 644 "$web_extension" \
  "$work/usr/lib/$multiarch/ormentaplan-desktop/web-extensions/$(basename "$web_extension")"

# Module directories as the system has them.
copy_tree() {
  local from="$system_lib/$1" to="$work/usr/lib/$multiarch/$1"
  [ -d "$from" ] || die "missing $from"
  mkdir -p "$to"
  cp -a "$from/." "$to/"
}
copy_tree gtk-3.0/3.0.0
copy_tree gdk-pixbuf-2.0/2.10.0/loaders
copy_tree gio/modules
rm -f "$work/usr/lib/$multiarch/gtk-3.0/3.0.0/immodules.cache" \
      "$work/usr/lib/$multiarch/gio/modules/giomodule.cache"

# The web engine's helper processes and the library its web process loads into every page.
mkdir -p "$work/usr/lib/$multiarch/webkit2gtk-4.1/injected-bundle"
for helper in WebKitWebProcess WebKitNetworkProcess WebKitGPUProcess; do
  if [ -e "$webkit_dir/$helper" ]; then
    install -m 755 "$webkit_dir/$helper" "$work/usr/lib/$multiarch/webkit2gtk-4.1/$helper"
  fi
done
[ -e "$work/usr/lib/$multiarch/webkit2gtk-4.1/WebKitWebProcess" ] || die "missing $webkit_dir/WebKitWebProcess"
install -m 644 "$webkit_dir/injected-bundle/libwebkit2gtkinjectedbundle.so" \
  "$work/usr/lib/$multiarch/webkit2gtk-4.1/injected-bundle/"

# Shared libraries: the union of what ldd resolves for every object above, minus the system's.
declare -A system_names=()
while IFS= read -r line; do
  line="${line%%#*}"
  line="${line//[[:space:]]/}"
  [ -n "$line" ] && system_names["$line"]=1
done <"$source_dir/system-libraries.txt"

is_system_library() {
  local soname="$1" pattern
  for pattern in "${!system_names[@]}"; do
    # shellcheck disable=SC2053
    [[ "$soname" == $pattern ]] && return 0
  done
  return 1
}

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

objects=("$program" "$module_target/$(basename "$module")")
while IFS= read -r -d '' file; do
  is_elf "$file" && objects+=("$file")
done < <(find "$work/usr/lib/$multiarch" -type f -print0)

declare -A libraries=()
for object in "${objects[@]}"; do
  ldd_output="$(ldd "$object")" || die "ldd failed for $object"
  while IFS= read -r line; do
    case "$line" in
      *"=> not found"*) die "${object#"$work/"} needs ${line%% *} which is not installed" ;;
      *" => /"*)
        soname="${line%% =>*}"
        soname="${soname//[[:space:]]/}"
        path="${line#*=> }"
        path="${path% (0x*}"
        is_system_library "$soname" || libraries["$soname"]="$path"
        ;;
    esac
  done <<<"$ldd_output"
done

for soname in "${!libraries[@]}"; do
  cp -L "${libraries[$soname]}" "$work/usr/lib/$soname"
  chmod 644 "$work/usr/lib/$soname"
done

# Licence notices of everything taken from the system: the libraries, the module trees, the
# engine's helpers, xdg-mime and the catalogues. dpkg knows a file under the path its package installed it at,
# which merged /usr may have moved, so each file is asked for under both spellings at once.
notice_sources=("${libraries[@]}" /usr/bin/xdg-mime "${catalogues[@]}")
while IFS= read -r -d '' file; do
  notice_sources+=("$file")
done < <(find "$system_lib/gtk-3.0/3.0.0" "$system_lib/gdk-pixbuf-2.0/2.10.0/loaders" \
              "$system_lib/gio/modules" "$webkit_dir" -type f -name '*.so' -print0)
for helper in WebKitWebProcess WebKitNetworkProcess WebKitGPUProcess; do
  [ -e "$webkit_dir/$helper" ] && notice_sources+=("$webkit_dir/$helper")
done
declare -A asked=()
for source in "${notice_sources[@]}"; do
  for path in "$source" "$(readlink -f "$source")"; do
    asked["$path"]=1
    case "$path" in
      /usr/lib/*) asked["${path#/usr}"]=1 ;;
      /lib/*) asked["/usr$path"]=1 ;;
    esac
  done
done
declare -A owners=()
while IFS= read -r line; do
  case "$line" in diversion*) continue ;; esac
  path="${line#*: }"
  owners["$path"]="${line%%: *}"
done < <(dpkg-query -S "${!asked[@]}" 2>/dev/null || true)
declare -A packages=()
for source in "${notice_sources[@]}"; do
  found=""
  for path in "$source" "$(readlink -f "$source")"; do
    for spelling in "$path" "${path#/usr}" "/usr$path"; do
      [ -n "${owners[$spelling]:-}" ] && found="${owners[$spelling]}"
    done
  done
  [ -n "$found" ] || die "no Debian package owns $source, so its licence notice cannot be bundled"
  IFS=', ' read -r -a names <<<"$found"
  for package in "${names[@]}"; do
    [ -n "$package" ] && packages["${package%%:*}"]=1
  done
done
for package in "${!packages[@]}"; do
  copyright="/usr/share/doc/$package/copyright"
  [ -f "$copyright" ] || die "package $package has no $copyright"
  install -D -m 644 "$copyright" "$work/usr/share/doc/$package/copyright"
done
# The program's own licence, where an installed prefix has it.
install -D -m 644 "$source_dir/../data/copyright" "$work/usr/share/doc/$name/copyright"
install -m 644 "$source_dir/../LICENSE" "$work/usr/share/doc/$name/LICENSE"

# The AppStream description of the application, for software centres that read bundles.
install -D -m 644 "$metainfo" "$work/usr/share/metainfo/$(basename "$metainfo")"

# Run paths: the program looks in ../lib, libraries beside themselves, modules and helpers in
# the bundle's usr/lib from wherever they sit.
patchelf --set-rpath '$ORIGIN/../lib' "$work/usr/bin/$name"
for soname in "${!libraries[@]}"; do
  patchelf --set-rpath '$ORIGIN' "$work/usr/lib/$soname"
done
while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  relative="$(realpath -m --relative-to="$(dirname "$file")" "$work/usr/lib")"
  patchelf --set-rpath "\$ORIGIN/$relative" "$file"
done < <(find "$work/usr/lib/$multiarch" -type f -print0)
relative="$(realpath -m --relative-to="$module_target" "$work/usr/lib")"
patchelf --set-rpath "\$ORIGIN/$relative" "$module_target/$(basename "$module")"

webkit_library="$work/usr/lib/libwebkit2gtk-4.1.so.0"
[ -e "$webkit_library" ] || die "the program does not link the web engine"
"$patch_tool" relocate "$webkit_library" "$webkit_dir" "$webkit_relocated"

# Module caches name their modules relative to the bundle's usr directory, the working
# directory the launcher sets, because the bundle's mount point is known only at run time.
relativize() {
  local file="$1" absolute="\"$work/usr/" line
  local -a lines=()
  while IFS= read -r line || [ -n "$line" ]; do
    lines+=("${line//"$absolute"/\"}")
  done <"$file"
  printf '%s\n' "${lines[@]}" >"$file"
}
gtk_dir="$work/usr/lib/$multiarch/gtk-3.0/3.0.0"
"$system_lib/libgtk-3-0/gtk-query-immodules-3.0" "$gtk_dir"/immodules/*.so >"$gtk_dir/immodules.cache"
relativize "$gtk_dir/immodules.cache"
pixbuf_dir="$work/usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0"
"$system_lib/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" "$pixbuf_dir"/loaders/*.so >"$pixbuf_dir/loaders.cache"
relativize "$pixbuf_dir/loaders.cache"
"$system_lib/glib-2.0/gio-querymodules" "$work/usr/lib/$multiarch/gio/modules"
if grep -q "$work" "$gtk_dir/immodules.cache" "$pixbuf_dir/loaders.cache"; then
  die "a module cache still names the build directory"
fi

# GSettings schemas of the libraries, compiled for the bundle.
schemas="$work/usr/share/glib-2.0/schemas"
mkdir -p "$schemas"
find /usr/share/glib-2.0/schemas -maxdepth 1 -type f \
  \( -name '*.gschema.xml' -o -name '*.enums.xml' -o -name '*.gschema.override' \) \
  -exec cp -t "$schemas" {} +
glib-compile-schemas --strict "$schemas"

# The bundle kind is recorded last, after every edit that could move the marker.
"$patch_tool" marker "$work/usr/bin/$name" __SHELL_BUNDLE_TYPE_VAR_APP
[ "$("$patch_tool" marker "$work/usr/bin/$name")" = __SHELL_BUNDLE_TYPE_VAR_APP ] ||
  die "the bundle-kind marker did not take"

rm -rf "$output"
mv "$work" "$output"
