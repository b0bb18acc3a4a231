/*
 * Shows one icon with a menu on the desktop. Each change writes the icon to a new PNG file, gives
 * the indicator that file's name and builds a fresh menu. If the icon cannot be written, the
 * change stops there and the indicator keeps its earlier icon and menu. Menu entries reach the
 * handler through a pointer into the tray's stored definition, not through a copy.
 */
#include "platform/gtk/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/concat.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace brevant::platform::gtk {
namespace {

struct MenuItemData {
  std::string id;
  std::function<void(const std::string&)>* on_menu_event;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto& item = *static_cast<MenuItemData*>(data);
  if (*item.on_menu_event) (*item.on_menu_event)(item.id);
}

GtkWidget* build_menu(const std::vector<TrayMenuItem>& items,
                      std::function<void(const std::string&)>* on_menu_event) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    // Each entry owns its MenuItemData: GLib calls the destroy function once the signal handler
    // goes away with the entry.
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(on_activate), new MenuItemData{item.id, on_menu_event},
        [](gpointer data, GClosure*) { delete static_cast<MenuItemData*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  std::error_code ignored;
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, ignored);
}

// Indicator hosts cache icons by name, so every icon gets a file name of its own.
std::expected<std::string, std::string> Tray::write_icon(const RgbaImage& icon) {
  GdkPixbuf* pixbuf = pixbuf_from(icon);
  if (pixbuf == nullptr) return std::unexpected(std::string("tray: the icon has no pixels or a wrong size"));
  std::error_code error;
  // The error is not looked at here; a directory that is still absent makes the save below fail
  // with its own message.
  std::filesystem::create_directories(icon_dir_, error);
  // The counter rises even when the save fails, so a name is not reused; for the id "app" the
  // first is "app-tray-1".
  std::string name = concat(id_, "-tray-", ++icon_generation_);
  std::filesystem::path file = icon_dir_ / (name + ".png");
  GError* save_error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &save_error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = concat("tray: cannot write the icon ", file.string(), ": ", save_error->message);
    g_error_free(save_error);
    return std::unexpected(message);
  }
  if (!icon_file_.empty()) std::filesystem::remove(icon_file_, error);
  icon_file_ = file;
  // Without directory or extension, because the indicator looks the name up in the icon_dir_ it
  // was created with.
  return name;
}

Status Tray::set(TrayDefinition definition) {
  auto icon_name = write_icon(definition.icon);
  if (!icon_name) return std::unexpected(icon_name.error());
  if (indicator_ == nullptr) {
    indicator_ = app_indicator_new_with_path(id_.c_str(), icon_name->c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  } else {
    app_indicator_set_icon_full(indicator_, icon_name->c_str(), nullptr);
  }
  // Stored before the menu is built: the entries point at definition_.on_menu_event, and a pointer
  // into the parameter would dangle after return.
  definition_ = std::move(definition);
  app_indicator_set_title(indicator_, definition_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(build_menu(definition_.menu, &definition_.on_menu_event)));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace brevant::platform::gtk
