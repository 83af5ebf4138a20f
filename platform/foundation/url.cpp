// SPDX-License-Identifier: GPL-3.0-or-later
// File URL operations and alias files (desktop entries of Type=Link, read with GLib's key files).
#include "foundation/url.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/glib_owners.h"
#include "foundation/ustring.h"

namespace nsurl {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit for one path
// A desktop entry is a few hundred bytes; anything much larger is not one, and reading an
// arbitrary large file just to find that out is not worth it.
constexpr std::size_t kMaxDesktopEntrySize = 64 * 1024;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? "/" + path : joined(cwd, path);
}

// The resolved form of a path, or none when its links loop.
std::optional<std::string> resolveLinks(const std::string& path) {
  std::deque<std::string> pending;
  for (auto& c : components(absolutePath(path))) pending.push_back(std::move(c));
  std::string resolved = "/";
  bool missing = false;  // once a component is missing, the rest is kept as written
  int links = 0;
  while (!pending.empty()) {
    std::string c = std::move(pending.front());
    pending.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      resolved = parentOf(resolved);
      continue;
    }
    std::string candidate = joined(resolved, c);
    if (missing) {
      resolved = candidate;
      continue;
    }
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      missing = true;
      resolved = candidate;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = candidate;
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      // Changed under us or unreadable: keep the link itself as the location.
      missing = true;
      resolved = candidate;
      continue;
    }
    std::string text(target.data(), static_cast<std::size_t>(n));
    if (!text.empty() && text[0] == '/') resolved = "/";
    auto parts = components(text);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return resolved;
}

// What an item is as a possible alias file.
struct LinkEntry {
  bool readable = false;  // the item could be examined
  bool isLink = false;    // it is a desktop entry of Type=Link
  std::string target;     // that entry's URL, possibly empty
};

LinkEntry readLinkEntry(const CFURLRef& url) {
  LinkEntry entry;
  if (!url || !url->isFileURL()) return entry;
  const std::string& path = url->path();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return entry;
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxDesktopEntrySize) {
    entry.readable = true;
    return entry;
  }
  // O_NONBLOCK: the item may have been swapped for a pipe since the lstat.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return entry;
  entry.readable = true;
  std::string bytes;
  char buf[4096];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxDesktopEntrySize) break;
    }
  }
  ::close(fd);
  if (bytes.empty() || bytes.size() > kMaxDesktopEntrySize) return entry;

  glib::KeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return entry;
  }
  glib::GCharPtr type(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                            G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr));
  if (!type || std::strcmp(type.get(), G_KEY_FILE_DESKTOP_TYPE_LINK) != 0) return entry;
  entry.isLink = true;
  glib::GCharPtr target(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                              G_KEY_FILE_DESKTOP_KEY_URL, nullptr));
  if (target) entry.target = target.get();
  return entry;
}

}  // namespace

CFURLRef URLByAppendingPathComponent(const CFURLRef& url, std::u16string_view component) {
  if (!url) return nullptr;
  std::string part = ustr::toUtf8(component);
  if (url->isFileURL()) {
    const std::string& path = url->path();
    std::string next = !path.empty() && path.back() == '/' ? path + part : path + "/" + part;
    return CFURL::fileURLWithPath(next);
  }
  // Other URLs get the component percent-encoded in their text.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : part) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  const std::string& text = url->absoluteString();
  return CFURL::URLWithString(!text.empty() && text.back() == '/' ? text + encoded
                                                                  : text + "/" + encoded);
}

CFURLRef URLByResolvingSymlinksInPath(const CFURLRef& url) {
  if (!url || !url->isFileURL()) return url;
  auto resolved = resolveLinks(url->path());
  if (!resolved) return url;
  return CFURL::fileURLWithPath(*resolved);
}

bool checkResourceIsReachable(const CFURLRef& url, std::string* error) {
  if (!url || !url->isFileURL()) {
    if (error) *error = "not a file URL";
    return false;
  }
  struct stat st {};
  if (::stat(url->path().c_str(), &st) != 0) {
    if (error) *error = url->path() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<bool> isAliasFile(const CFURLRef& url) {
  LinkEntry entry = readLinkEntry(url);
  if (!entry.readable) return std::nullopt;
  return entry.isLink;
}

CFDataRef bookmarkDataWithContentsOfURL(const CFURLRef& url) {
  LinkEntry entry = readLinkEntry(url);
  // A link entry without a URL holds no bookmark data.
  if (!entry.isLink || entry.target.empty()) return nullptr;
  return std::make_shared<const CFData>(
      std::vector<std::uint8_t>(entry.target.begin(), entry.target.end()));
}

CFURLRef URLByResolvingBookmarkData(const CFDataRef& data, unsigned /*options*/,
                                    const CFURLRef& /*relativeTo*/, bool* isStale) {
  if (isStale) *isStale = false;
  if (!data) return nullptr;
  std::string text(data->bytes().begin(), data->bytes().end());
  CFURLRef target = CFURL::URLWithString(text);
  if (!target || !target->isFileURL()) return nullptr;
  const std::string& path = target->path();
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return nullptr;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  return CFURL::fileURLWithPath(path);
}

}  // namespace nsurl
