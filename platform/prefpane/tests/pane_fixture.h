// SPDX-License-Identifier: GPL-3.0-or-later
// Pane bundles for the host's tests: a bundle around the marker library (marker_pane.cpp), whose
// constructor records every load in the file DESKCRAFT_TEST_PANE_MARKER names.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pane_test {

namespace fs = std::filesystem;

struct MarkerPaneOptions {
  std::string name = "Downloaded Pane";         // CFBundleName
  std::string identifier = "org.example.pane";  // CFBundleIdentifier
};

// Writes <folder>/<bundle>.prefPane with the marker library; returns its path.
inline fs::path writeMarkerPane(const fs::path& folder, const std::string& bundle,
                                const MarkerPaneOptions& options = {}) {
  fs::path root = folder / (bundle + ".prefPane");
  fs::create_directories(root / "Contents/Linux");
  fs::create_directories(root / "Contents/Resources");
  std::ofstream(root / "Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
      << "<key>CFBundleName</key><string>" << options.name << "</string>\n"
      << "<key>CFBundleIdentifier</key><string>" << options.identifier << "</string>\n"
      << "<key>CFBundleExecutable</key><string>libMarkerPane.so</string>\n"
      << "<key>NSPrincipalClass</key><string>MarkerPane</string>\n"
      << "<key>NSMainNibFile</key><string>Marker</string>\n</dict></plist>\n";
  std::ofstream(root / "Contents/Resources/Marker.ui")
      << "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"mainView\">"
      << "<layout class=\"QVBoxLayout\" name=\"layout\"><item>"
      << "<widget class=\"QLabel\" name=\"markerLabel\"><property name=\"text\"><string>"
      << options.name << "</string></property></widget></item></layout></widget></ui>\n";
  fs::copy_file(MARKER_PANE_LIBRARY, root / "Contents/Linux/libMarkerPane.so",
                fs::copy_options::overwrite_existing);
  return root;
}

// The libraries that were loaded, one line each, in the order they were; none before any was.
inline std::vector<std::string> loadedLibraries(const fs::path& markerFile) {
  std::vector<std::string> lines;
  std::ifstream in(markerFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The library inside a bundle, as the marker names it.
inline std::string libraryOf(const fs::path& bundle) {
  return (bundle / "Contents/Linux/libMarkerPane.so").string();
}

}  // namespace pane_test
