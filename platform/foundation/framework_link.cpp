// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a bundle's framework with dlopen after checking the file it comes from.
#include "foundation/framework_link.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"

namespace framework_link {

namespace {

// Far above any framework of ours (the update framework is under 1 MiB).
constexpr std::size_t kMaxFrameworkSize = std::size_t(256) << 20;

bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file holds everything the dynamic loader will map from it. The loader reads the
// headers with read() and reports what it does not like itself; what it maps past the end of the
// file only faults later, as SIGBUS, so that is what is checked here.
std::string checkWhole(int fd, std::uint64_t size) {
  ElfW(Ehdr) header{};
  if (size < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
    return "is too short for a shared library (" + std::to_string(size) + " bytes)";
  }
  if (header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 ||
      header.e_ident[EI_MAG2] != ELFMAG2 || header.e_ident[EI_MAG3] != ELFMAG3) {
    return "is not a shared library (no ELF header)";
  }
  // Another class or byte order: the loader refuses it cleanly, with its own words.
  const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (header.e_ident[EI_CLASS] != nativeClass) return {};
  if (header.e_type != ET_DYN)
    return "is not a shared library (ELF type " + std::to_string(header.e_type) + ")";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) {
    return "has no program headers the loader can read";
  }
  const std::uint64_t tableEnd =
      std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
  if (header.e_phoff >= size || tableEnd > size) {
    return "is truncated: its program headers end at byte " + std::to_string(tableEnd) + " of " +
           std::to_string(size);
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
    return "cannot be read";
  }
  for (const ElfW(Phdr) & segment : segments) {
    const std::uint64_t end = std::uint64_t(segment.p_offset) + segment.p_filesz;
    if (segment.p_filesz > 0 && (end < segment.p_offset || end > size)) {
      return "is truncated: " + std::to_string(size) + " bytes where its segments need " +
             std::to_string(end);
    }
  }
  return {};
}

}  // namespace

Result load(const std::string& file, const char* entryPoint) {
  Result result;
  regular_file::Opened opened = regular_file::open(file, kMaxFrameworkSize);
  if (opened.outcome != regular_file::Outcome::ok) {
    result.outcome =
        opened.outcome == regular_file::Outcome::missing ? Outcome::missing : Outcome::unusable;
    result.problem = std::move(opened.problem);
    return result;
  }
  result.problem = checkWhole(opened.fd.get(), opened.size);
  if (!result.problem.empty()) return result;
  // Loading through the descriptor loads the very file that was checked, even when the path has
  // since been pointed elsewhere.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(opened.fd.get());
  const bool throughDescriptor = ::access(byDescriptor.c_str(), F_OK) == 0;
  void* handle =
      ::dlopen(throughDescriptor ? byDescriptor.c_str() : file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    const char* why = ::dlerror();
    result.problem = std::string("cannot be loaded: ") + (why ? why : "unknown error");
    return result;
  }
  // Only the library's own definition counts, not one it sees through its dependencies.
  void* symbol = ::dlsym(handle, entryPoint);
  Dl_info where{};
  link_map* definedIn = nullptr;
  link_map* library = nullptr;
  const bool own =
      symbol &&
      ::dladdr1(symbol, &where, reinterpret_cast<void**>(&definedIn), RTLD_DL_LINKMAP) != 0 &&
      ::dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && definedIn == library;
  if (!own) {
    ::dlclose(handle);
    result.problem = std::string("does not define its entry point ") + entryPoint;
    return result;
  }
  if (throughDescriptor) opened.fd.release();
  result.outcome = Outcome::loaded;
  return result;
}

}  // namespace framework_link

void linkRequiredFramework(const char* fileName, const char* entryPoint) {
  const std::filesystem::path executable = paths::executablePath();
  const std::filesystem::path file = executable.parent_path() / ".." / "Frameworks" / fileName;
  framework_link::Result result = framework_link::load(file.string(), entryPoint);
  switch (result.outcome) {
    case framework_link::Outcome::loaded:
      return;
    case framework_link::Outcome::missing:
      std::fprintf(stderr,
                   "%s: error while loading shared libraries: %s: cannot open shared object "
                   "file: No such file or directory (looked for %s)\n",
                   executable.filename().c_str(), fileName, file.lexically_normal().c_str());
      std::fflush(stderr);
      std::_Exit(127);
    case framework_link::Outcome::unusable:
      NSLog("the framework " + file.lexically_normal().string() + " " + result.problem +
            "; going on without it");
      return;
  }
}
