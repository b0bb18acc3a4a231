/*
 * Chooses where downloads of a web context are saved and logs how they end. watch_downloads hooks
 * the context, and each download that starts gets its own three handlers: one picks the
 * destination, the other two report the outcome. A mark stored on the download object is the only
 * state they share.
 */
#include "platform/gtk/downloads.hpp"

#include <filesystem>
#include <string>

#include "platform/concat.hpp"
#include "platform/download_destination.hpp"
#include "platform/log.hpp"

namespace brevant::platform::gtk {
namespace {

constexpr std::string_view log_target = "shell::download";

std::filesystem::path download_directory() {
  // GLib returns null when the user has no download directory configured, hence the fallback under
  // the home directory.
  if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return special;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Set on a download that failed: WebKit reports it finished afterwards all the same.
constexpr const char* failed_mark = "brevant-download-failed";

void on_finished(WebKitDownload* download, gpointer) {
  // Without this check a failed download would also be logged as saved.
  if (g_object_get_data(G_OBJECT(download), failed_mark)) return;
  const char* destination = webkit_download_get_destination(download);
  // The destination is null if none was set, and a null pointer must not reach concat, which reads
  // its parts as string views.
  log_info(log_target, concat("download: saved ", destination ? destination : "(no destination)"));
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  // The value only has to be non-null, since an unset mark reads as null.
  g_object_set_data(G_OBJECT(download), failed_mark, GINT_TO_POINTER(1));
  const char* destination = webkit_download_get_destination(download);
  log_warn(log_target, concat("download: failed ", destination ? destination : "(no destination)", ": ",
                              error ? error->message : "unknown error"));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer) {
  const std::filesystem::path directory = download_directory();
  std::error_code error;
  // The error_code form keeps an exception from passing through WebKit's C signal code. A
  // directory that already exists is no error.
  std::filesystem::create_directories(directory, error);
  if (error) {
    log_warn(log_target, concat("download: cannot create ", directory.string(), ": ", error.message()));
    // Cancelling makes WebKit emit "failed", so on_failed logs a second line after this one.
    webkit_download_cancel(download);
    // TRUE tells WebKit the signal is handled, so its default choice of destination does not run.
    return TRUE;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // If "report.pdf" is taken, the answer is "report (1).pdf". Null strings become empty ones
  // because the function takes string views.
  const auto destination = unique_download_path(directory, suggested_filename ? suggested_filename : "", uri ? uri : "");
  if (!destination) {
    log_warn(log_target, concat("download: no file name to save it under: ", destination.error()));
    webkit_download_cancel(download);
    return TRUE;
  }
  // Should a file of that name appear meanwhile, the download fails rather than replace it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, destination->c_str());
  log_info(log_target, concat("download: saving to ", destination->string()));
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

// Only the prefix is compared, case-sensitively; the image type and data after it are not checked.
bool is_data_image_uri(std::string_view uri) { return uri.starts_with("data:image/"); }

}  // namespace brevant::platform::gtk
