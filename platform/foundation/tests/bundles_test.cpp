// SPDX-License-Identifier: GPL-3.0-or-later
// Bundles: information lists in XML and binary form, resources, and lookup by identifier in the
// application folders.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "foundation/bundle.h"
#include "foundation/paths.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

// The arguments go into the XML unescaped, so they must not hold characters such as "<" or "&".
// The bundle name is the same for every list.
std::string infoXml(const std::string& identifier, const std::string& version = "1.0") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         identifier + "</string><key>CFBundleVersion</key><string>" + version +
         "</string><key>CFBundleName</key><string>Editor</string></dict></plist>\n";
}

// Converts through libplist's node tree. If parsing or writing fails the result is an empty
// string, which the caller has to check for.
std::string binaryFromXml(const std::string& xml) {
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
  char* bin = nullptr;
  uint32_t length = 0;
  if (node) plist_to_bin(node, &bin, &length);
  // Built with the length, because binary data may hold NUL bytes that would end a C string early.
  std::string out = bin ? std::string(bin, length) : std::string();
  std::free(bin);
  plist_free(node);
  return out;
}

fs::path makeBundle(const fs::path& path, const std::string& info) {
  fs_test::writeFile(path / "Contents" / "Info.plist", info);
  return path;
}

std::string identifierOf(const BundleRef& bundle) {
  if (!bundle) return "(no bundle)";
  auto id = bundle->bundleIdentifier();
  return id ? ustr::toUtf8(id->value()) : "(no identifier)";
}

TEST(Bundle, ReadsXmlAndBinaryInformationLists) {
  TempHome home;
  std::string binary = binaryFromXml(infoXml("org.example.Binary", "2.5"));
  // A search limited to position 0 is a "starts with" check. A failed conversion gives an empty
  // string and stops the test here, before it could pass for a binary list.
  ASSERT_EQ(binary.rfind("bplist00", 0), 0u);
  auto xmlBundle = NSBundle::bundleWithPath(
      makeBundle(home.root() / "Xml.app", infoXml("org.example.Xml", "1.2")).string());
  // The URL is made from a path with a trailing slash, while the path and URL expected below have
  // none.
  auto binBundle = NSBundle::bundleWithURL(
      CFURL::fileURLWithPath(makeBundle(home.root() / "Bin.app", binary).string() + "/"));
  ASSERT_TRUE(xmlBundle && binBundle);
  EXPECT_EQ(identifierOf(xmlBundle), "org.example.Xml");
  EXPECT_EQ(identifierOf(binBundle), "org.example.Binary");
  EXPECT_EQ(binBundle->version()->value(), u"2.5");
  EXPECT_EQ(binBundle->bundlePath(), (home.root() / "Bin.app").string());
  EXPECT_EQ(binBundle->bundleURL()->path(), (home.root() / "Bin.app").string());
  EXPECT_EQ(cf::as<CFString>(xmlBundle->infoDictionary()->valueForKey(u"CFBundleName"))->value(),
            u"Editor");
}

TEST(Bundle, FoldersWithoutAUsableInformationList) {
  TempHome home;
  fs::create_directories(home.root() / "Empty.app");
  makeBundle(home.root() / "Broken.app", "<plist><dict><key>x</key>");
  makeBundle(home.root() / "Array.app", "<plist version=\"1.0\"><array/></plist>");
  makeBundle(home.root() / "Number.app",
             "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>7</integer>"
             "<key>CFBundleVersion</key><real>1.5</real></dict></plist>");
  for (const char* name : {"Empty.app", "Broken.app", "Array.app", "Number.app"}) {
    auto bundle = NSBundle::bundleWithPath((home.root() / name).string());
    ASSERT_TRUE(bundle) << name;
    ASSERT_TRUE(bundle->infoDictionary()) << name;
    EXPECT_FALSE(bundle->bundleIdentifier()) << name;
    EXPECT_FALSE(bundle->version()) << name;
  }
  fs_test::writeFile(home.root() / "file.app", "");
  EXPECT_FALSE(NSBundle::bundleWithPath((home.root() / "file.app").string()));
  EXPECT_FALSE(NSBundle::bundleWithPath((home.root() / "missing.app").string()));
  EXPECT_FALSE(NSBundle::bundleWithPath(""));
  EXPECT_FALSE(NSBundle::bundleWithURL(CFURL::URLWithString("https://example.org/A.app")));
}

TEST(Bundle, ResourcesStayInsideTheBundle) {
  TempHome home;
  auto path = makeBundle(home.root() / "Editor.app", infoXml("org.example.Editor"));
  fs_test::writeFile(path / "Contents" / "Resources" / "Credits.rtf", "{\\rtf1}");
  fs_test::writeFile(path / "Contents" / "Resources" / "icon", "");
  fs_test::writeFile(home.root() / "outside.rtf", "");
  auto bundle = NSBundle::bundleWithPath(path.string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->pathForResource(u"Credits", u"rtf"),
            (path / "Contents" / "Resources" / "Credits.rtf").string());
  EXPECT_EQ(bundle->pathForResource(u"icon", u""),
            (path / "Contents" / "Resources" / "icon").string());
  struct {
    std::u16string name, type;
  } refused[] = {{u"Credits", u"txt"},
                 {u"../../../outside", u"rtf"},
                 {u"..", u""},
                 {u"Resources/Credits", u"rtf"},
                 {u"", u"rtf"},
                 {u"Credits", u"rtf/x"},
                 {std::u16string(u"Credits\0x", 9), u"rtf"}};
  for (const auto& r : refused) {
    EXPECT_EQ(bundle->pathForResource(r.name, r.type), "") << ustr::toUtf8(r.name);
  }
}

TEST(Bundle, FoundByIdentifierInTheApplicationFoldersInOrder) {
  TempHome home;
  fs::path user = home.home() / "Applications";
  fs::path shared = home.dataDirs() / "applications";
  ::setenv("XDG_DATA_DIRS",
           (home.dataDirs().string() + "::relative:" + home.dataDirs().string()).c_str(), 1);
  // XDG_DATA_DIRS holds the shared folder twice with an empty and a relative entry between. The
  // last two are dropped and the repeat is listed once, which leaves four folders.
  EXPECT_EQ(NSBundle::applicationFolders(),
            (std::vector<std::string>{user.string(), "/Applications", shared.string(),
                                      paths::executablePath().parent_path().string()}));

  // Both bundles carry one identifier, and the version tells which of them was found.
  makeBundle(user / "Mine.app", infoXml("org.example.Both", "user"));
  makeBundle(shared / "Shared.app", infoXml("org.example.Both", "shared"));
  makeBundle(shared / "Only.app", infoXml("org.example.Shared"));
  makeBundle(shared / "Utilities" / "Tool.app", infoXml("org.example.Tool"));
  // Two folders below the application folder, one more than Tool.app above, and so out of the
  // lookup's reach.
  makeBundle(shared / "Utilities" / "Deeper" / "Deep.app", infoXml("org.example.Deep"));
  makeBundle(shared / "NotAnApp", infoXml("org.example.NoSuffix"));
  makeBundle(home.root() / "elsewhere" / "Linked.app", infoXml("org.example.Linked"));
  fs::create_directory_symlink(home.root() / "elsewhere" / "Linked.app", user / "Linked.app");

  // Asks for the version only once a bundle was found, so a failed lookup reads as "(none)"
  // instead of using a null reference.
  auto version = [](const char* id) {
    auto bundle = NSBundle::bundleWithIdentifier(ustr::fromUtf8(id));
    return bundle && bundle->version() ? ustr::toUtf8(bundle->version()->value()) : "(none)";
  };
  EXPECT_EQ(version("org.example.Both"), "user");
  EXPECT_EQ(identifierOf(NSBundle::bundleWithIdentifier(u"org.example.Shared")),
            "org.example.Shared");
  EXPECT_EQ(NSBundle::bundleWithIdentifier(u"org.example.Tool")->bundlePath(),
            (shared / "Utilities" / "Tool.app").string());
  // The path reported is that of the link in the application folder, not of the bundle it leads
  // to.
  EXPECT_EQ(NSBundle::bundleWithIdentifier(u"org.example.Linked")->bundlePath(),
            (user / "Linked.app").string());
  // Matching is exact: another case, a mere prefix and the empty identifier find nothing.
  for (const char16_t* missing :
       {u"org.example.Deep", u"org.example.NoSuffix", u"ORG.EXAMPLE.SHARED", u"org.example", u""}) {
    EXPECT_FALSE(NSBundle::bundleWithIdentifier(missing)) << ustr::toUtf8(missing);
  }
  // Looked up afresh: a bundle installed later is found, one removed is gone.
  makeBundle(user / "Late.app", infoXml("org.example.Late"));
  EXPECT_TRUE(NSBundle::bundleWithIdentifier(u"org.example.Late"));
  fs::remove_all(user / "Mine.app");
  // With the user's copy gone, the shared bundle that it had masked is found.
  EXPECT_EQ(version("org.example.Both"), "shared");
}

}  // namespace
