#pragma once
// The widget file of the desktop backend (format in platform/ui/gtk_backend.h).
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace qelui::internal {

// Widget data keys the backend sets and the file reads.
inline constexpr char kIdKey[] = "qelui-id";      // control, command or box-button id
inline constexpr char kHwndKey[] = "qelui-hwnd";  // the dialog a widget belongs to

// Replaces `path` (through the environment seam, mode 0600) with what the
// mapped widgets of `windows` show. Failures are ignored: the file is an aid.
void writeWidgetFile(const std::string& path, const std::vector<GtkWidget*>& windows);

}  // namespace qelui::internal
