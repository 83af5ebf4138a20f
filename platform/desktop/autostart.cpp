// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry, read with GLib's key-file parser and written with the platform's atomic
// file write.
#include "desktop/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "foundation/glib_owners.h"
#include "foundation/paths.h"
#include "foundation/unique_fd.h"

namespace autostart {
namespace {

using KeyFile = glib::KeyFilePtr;

constexpr char kGroup[] = "Desktop Entry";

bool isPlainIdentifier(const std::string& identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos;
}

bool booleanKey(GKeyFile* file, const char* key, bool otherwise) {
  GError* raw = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &raw);
  glib::GErrorPtr error(raw);
  return error ? otherwise : value;
}

}  // namespace

std::filesystem::path folder() { return paths::configHome() / "autostart"; }

std::filesystem::path entryFile(const std::string& identifier) {
  return folder() / (identifier + ".desktop");
}

bool isEnabled(const std::string& identifier) {
  if (!isPlainIdentifier(identifier)) return false;
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entryFile(identifier).c_str(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return false;
  }
  glib::GCharPtr type(g_key_file_get_string(file.get(), kGroup, "Type", nullptr));
  bool application = type && std::string(type.get()) == "Application";
  return application && !booleanKey(file.get(), "Hidden", false) &&
         booleanKey(file.get(), "X-GNOME-Autostart-enabled", true);
}

std::string execValue(const std::filesystem::path& executable) {
  // Inside double quotes the rules reserve " ` $ and \ (escaped with a backslash); a literal %
  // is %%. The whole value is then a string, whose own escape for a backslash is \\.
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '\\') {
      quoted += "\\\\";
      continue;
    }
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string enable(const Entry& entry) {
  if (!isPlainIdentifier(entry.identifier)) return "not a usable name: " + entry.identifier;
  const std::string program = entry.executable.string();
  if (!entry.executable.is_absolute() ||
      program.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
    return "the program's path cannot be written in a desktop entry: " + program;
  }
  KeyFile file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", entry.name.c_str());
  if (!entry.comment.empty()) {
    g_key_file_set_string(file.get(), kGroup, "Comment", entry.comment.c_str());
  }
  // Exec is already in the desktop entry's escaped form; a plain set keeps it as it is.
  g_key_file_set_value(file.get(), kGroup, "Exec", execValue(entry.executable).c_str());
  // A session skips the entry quietly once the program is gone (uninstalled, moved).
  g_key_file_set_string(file.get(), kGroup, "TryExec", program.c_str());
  if (!entry.icon.empty()) g_key_file_set_string(file.get(), kGroup, "Icon", entry.icon.c_str());
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", false);
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", true);
  gsize length = 0;
  glib::GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
  std::string text(data ? data.get() : "", data ? length : 0);
  std::string error = paths::writeFileAtomically(entryFile(entry.identifier), text);
  return error.empty() ? std::string()
                       : "cannot write " + entryFile(entry.identifier).string() + ": " + error;
}

std::string disable(const std::string& identifier) {
  if (!isPlainIdentifier(identifier)) return "not a usable name: " + identifier;
  std::filesystem::path file = entryFile(identifier);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return errnoText("cannot remove " + file.string(), errno);
  }
  return {};
}

}  // namespace autostart
