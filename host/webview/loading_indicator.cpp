// SPDX-License-Identifier: Apache-2.0
#include "host/webview/loading_indicator.hpp"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "host/webview/color_scheme.hpp"
#include "host/webview/core/offline_page.hpp"

// GObject types of our own, so the indicator's accessible can say it is busy.
extern "C" {

// Lays a spinner and a line of text over a web view when its first page is slow to arrive.
// with_loading_indicator wraps the view in an overlay and ties an Indicator to it; load-changed
// then starts a timer, the timer shows the box, and the first committed page destroys it for good.
// Until then the Indicator also follows theme changes to keep the view's waiting colour right. Two
// small GObject types give the box an accessible that reports itself busy. Timer and signals hold
// plain pointers to the Indicator, so its destructor has to detach them.
typedef struct {
    GtkContainerAccessible parent;
} OrmLoadingAccessible;
typedef struct {
    GtkContainerAccessibleClass parent_class;
} OrmLoadingAccessibleClass;
G_DEFINE_TYPE(OrmLoadingAccessible, orm_loading_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

static AtkStateSet* orm_loading_accessible_ref_state_set(AtkObject* object) {
    // The parent's states are kept and busy is added to them. The set comes with a reference that
    // passes on to the caller, so it is not released here.
    AtkStateSet* states =
        ATK_OBJECT_CLASS(orm_loading_accessible_parent_class)->ref_state_set(object);
    atk_state_set_add_state(states, ATK_STATE_BUSY);
    return states;
}

static void orm_loading_accessible_class_init(OrmLoadingAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = orm_loading_accessible_ref_state_set;
}

// The instance adds no fields to its parent, but G_DEFINE_TYPE needs the function to exist.
static void orm_loading_accessible_init(OrmLoadingAccessible*) {}

typedef struct {
    GtkBox parent;
} OrmLoadingBox;
typedef struct {
    GtkBoxClass parent_class;
} OrmLoadingBoxClass;
G_DEFINE_TYPE(OrmLoadingBox, orm_loading_box, GTK_TYPE_BOX)

static void orm_loading_box_class_init(OrmLoadingBoxClass* klass) {
    // GTK requires an accessible type derived from the one the parent widget class uses, which is
    // why OrmLoadingAccessible builds on GtkContainerAccessible.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                         orm_loading_accessible_get_type());
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), ATK_ROLE_STATUSBAR);
}

static void orm_loading_box_init(OrmLoadingBox*) {}

}  // extern "C"

namespace orm::host {

namespace {

constexpr const char* state_key = "orm-loading-indicator";
constexpr const char* style_class = "ormentaplan-loading";
// Anything quicker than this is a normal start and shows nothing.
constexpr guint show_after_ms = 1000;

// The loader page's spinner and line, in our pages' light and dark colours.
constexpr const char* style_sheet = R"css(
.ormentaplan-loading spinner { color: #b87a1a; min-width: 32px; min-height: 32px; }
.ormentaplan-loading label { color: rgba(46, 31, 10, 0.7); font-size: 14px; }
.ormentaplan-loading.dark spinner { color: #e0a24a; }
.ormentaplan-loading.dark label { color: rgba(240, 230, 216, 0.7); }
)css";

void add_style_sheet() {
    static bool added = false;
    GdkScreen* screen = gdk_screen_get_default();
    // The flag is set only once there is a screen, so a call made without one does not keep a
    // later call from adding the styles.
    if (added || !screen) return;
    added = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, style_sheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider; this drops ours.
    g_object_unref(provider);
}

// Lives as long as the view, though its work ends at the first commit. The box can go earlier, so
// box_ and spinner_ are null once it is destroyed and are checked before use.
class Indicator {
  public:
    Indicator(WebKitWebView* view, GtkWidget* box, GtkWidget* spinner, Lease::Guard guard)
        : view_(view), box_(box), spinner_(spinner), guard_(std::move(guard)) {
        g_signal_connect(box_, "destroy", G_CALLBACK(on_box_destroyed), this);
        // Until the first page, the view's colour follows a change of the desktop's scheme.
        settings_ = gtk_settings_get_default();
        if (settings_) {
            settings_handler_ =
                g_signal_connect(settings_, "notify", G_CALLBACK(on_settings_changed), this);
        }
    }
    ~Indicator() {
        // A timer that has fired or was cancelled has left timer_ at zero, so only a pending one
        // is removed.
        if (timer_) g_source_remove(timer_);
        if (box_) g_signal_handlers_disconnect_by_data(box_, this);
        stop_following();
    }
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    void load_changed(WebKitLoadEvent event) {
        if (done_) return;
        // While a timer is pending, another start does not add a second one, whose id would
        // overwrite the first and leave it impossible to cancel.
        if (event == WEBKIT_LOAD_STARTED && !timer_) {
            timer_ = g_timeout_add(show_after_ms, on_timer, this);
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // Set first, so nothing that runs during the teardown acts on the indicator again.
            // Destroying the box below calls on_box_destroyed at once, which clears the pointers.
            done_ = true;
            stop_following();
            if (timer_) g_source_remove(timer_);
            timer_ = 0;
            // Its work is over for the view's life.
            if (box_) gtk_widget_destroy(box_);
        }
    }

  private:
    void stop_following() {
        // Runs at the first commit and again from the destructor; the zeroed id makes the second
        // call do nothing.
        if (settings_handler_) g_signal_handler_disconnect(settings_, settings_handler_);
        settings_handler_ = 0;
    }

    static void on_settings_changed(GObject*, GParamSpec* pspec, gpointer data) {
        auto* self = static_cast<Indicator*>(data);
        const std::string_view property = pspec ? pspec->name : "";
        // The signal is connected without a detail, so it reports every setting. Only these two
        // bear on light or dark; a missing pspec gives an empty name, which matches neither.
        if (property != "gtk-theme-name" && property != "gtk-application-prefer-dark-theme") return;
        // The guard is asked before view_ is used, here and in on_timer before the box is touched.
        if (self->done_ || !self->guard_.alive()) return;
        set_waiting_colour(self->view_, shows_dark_theme(self->settings_));
    }

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<Indicator*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise the
        // destructor would try to remove a source that is gone.
        self->timer_ = 0;
        if (self->done_ || !self->box_ || !self->guard_.alive()) return G_SOURCE_REMOVE;
        GtkStyleContext* style = gtk_widget_get_style_context(self->box_);
        // The scheme is read when the box is about to appear, not when it was built. The class is
        // also removed, because a later start can run the timer again after the theme has changed.
        if (shows_dark_theme(gtk_widget_get_settings(self->box_))) {
            gtk_style_context_add_class(style, "dark");
        } else {
            gtk_style_context_remove_class(style, "dark");
        }
        // Named only now: a start that is quick makes no accessible for it at all.
        const std::string text(loading_text);
        atk_object_set_name(gtk_widget_get_accessible(self->box_), text.c_str());
        gtk_widget_show(self->box_);
        gtk_spinner_start(GTK_SPINNER(self->spinner_));
        return G_SOURCE_REMOVE;
    }

    static void on_box_destroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<Indicator*>(data);
        // The destructor and load_changed test this pointer, so clearing it keeps them from
        // touching a destroyed widget.
        self->box_ = nullptr;
        self->spinner_ = nullptr;
    }

    WebKitWebView* view_;
    GtkWidget* box_;
    GtkWidget* spinner_;
    Lease::Guard guard_;
    GtkSettings* settings_ = nullptr;  // the process-wide settings, never released
    gulong settings_handler_ = 0;
    guint timer_ = 0;
    // Set at the first commit and not reset, so later navigations in the same view show no
    // indicator.
    bool done_ = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<Indicator*>(data)->load_changed(event);
}

}  // namespace

// Call this before the first load begins: the timer is armed by the started event, and one that
// came earlier is missed. The overlay is returned with a floating reference, which the container
// it is added to takes over.
GtkWidget* with_loading_indicator(WebKitWebView* view, Lease::Guard guard) {
    add_style_sheet();
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));

    GtkWidget* box = GTK_WIDGET(g_object_new(orm_loading_box_get_type(), "orientation",
                                             GTK_ORIENTATION_VERTICAL, "spacing", 12, nullptr));
    gtk_style_context_add_class(gtk_widget_get_style_context(box), style_class);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    const std::string text(loading_text);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_box_pack_start(GTK_BOX(box), spinner, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    // The children are shown one by one, because the box is kept out of show_all below and
    // on_timer shows only the box itself.
    gtk_widget_show(spinner);
    gtk_widget_show(label);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    // Clicks and keys go to the view beneath.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), box, TRUE);
    // Hidden until the first page is late, whatever shows the window.
    gtk_widget_set_no_show_all(box, TRUE);
    gtk_widget_show(overlay);

    auto* indicator = new Indicator(view, box, spinner, std::move(guard));
    // The view owns it; its handler goes with the view's before it is freed.
    g_object_set_data_full(G_OBJECT(view), state_key, indicator,
                           [](gpointer p) { delete static_cast<Indicator*>(p); });
    // Connected after the record is stored on the view, so the handler's data already has an
    // owner.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), indicator);
    return overlay;
}

}  // namespace orm::host
