// SPDX-License-Identifier: Apache-2.0
#pragma once
// Follows the desktop's colour scheme into GTK's dark preference, which the web engine follows
// too, so that menus, dialogs and pages' prefers-color-scheme show what the desktop asks for.

typedef struct _GtkSettings GtkSettings;
typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// Reads the settings portal's colour scheme where it answers, else GSettings' where its schema
// has the key, and keeps following changes for the process's life. Main thread; only the first
// call does anything.
void follow_desktop_color_scheme();

// Whether a window without a theme of its own shows the dark style now.
bool shows_dark_theme(GtkSettings* settings);

// The colour a web view shows until its first page commits: our pages' light or dark one.
void set_waiting_colour(WebKitWebView* view, bool dark);

}  // namespace orm::host
