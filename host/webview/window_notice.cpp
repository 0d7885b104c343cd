// SPDX-License-Identifier: Apache-2.0
#include "host/webview/window_notice.hpp"

namespace orm::host {

namespace {

constexpr const char* dismiss_label = "Ausblenden";
constexpr const char* notice_name = "Hinweis";

}  // namespace

void show_window_notice(GtkWidget* box, const std::string& text) {
    GtkWidget* bar = gtk_info_bar_new_with_buttons(dismiss_label, GTK_RESPONSE_CLOSE, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    AtkObject* accessible = gtk_widget_get_accessible(bar);
    atk_object_set_name(accessible, notice_name);
    atk_object_set_description(accessible, text.c_str());
    g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* answered, gint, gpointer) {
                         gtk_widget_destroy(GTK_WIDGET(answered));
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
}

}  // namespace orm::host
