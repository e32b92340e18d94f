// The Windows build compiles res/tindrell.rc with windres; the Linux build with
// tools/rcc. Both must give the same menu, dialog templates and icons: windres's
// binary .res output is read back and held against the tables. Skipped where
// the MinGW-w64 windres is not installed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/scratch_dir.h"
#include "res/resource.h"
#include "user/resource_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A reader over one resource's bytes.
struct Reader {
  // Borrowed, not copied: the buffer must outlive the reader and must not be resized while it is
  // in use.
  const Bytes& b;
  size_t at = 0;
  // Turns false at the first read past the end and is not set back. Such a read returns 0 and
  // leaves `at` alone, so a test can do a run of reads and check `ok` once after them.
  bool ok = true;

  // Little-endian: the bytes 34 12 give 0x1234. A single byte left at the end counts as a failed
  // read, not as a short value.
  uint32_t U16() {
    if (at + 2 > b.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = b[at] | b[at + 1] << 8;
    at += 2;
    return v;
  }
  uint32_t U32() { return U16() | U16() << 16; }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  // Rounds up to a multiple of four, counted from the start of `b`: 5 becomes 8, 8 stays 8.
  void Align4() { at = (at + 3) & ~size_t{3}; }
  // Leaves `at` just behind the terminator. Data that ends without one stops the loop too, because
  // the failed U16 returns 0.
  std::string Text() {  // NUL-terminated UTF-16, ASCII expected
    std::u16string s;
    while (ok) {
      char16_t c = static_cast<char16_t>(U16());
      if (c == 0) break;
      s += c;
    }
    return QString::fromStdU16String(s).toStdString();
  }
  // A name or an ordinal: "#<n>" for an ordinal.
  std::string NameOrOrdinal() {
    // Only peeks, so a plain string is still read from its first character and a short buffer does
    // not clear `ok` here. The bytes FF FF 80 00 give "#128".
    if (at + 2 <= b.size() && b[at] == 0xFF && b[at + 1] == 0xFF) {
      U16();
      return "#" + std::to_string(U16());
    }
    return Text();
  }
};

// Type and name keep the form NameOrOrdinal returns, so the tests look up numbered resources with
// strings such as "#4".
struct Resource {
  std::string type, name;
  Bytes data;
};

// Walks the entries front to back. An entry whose header or data runs past the end stops the walk,
// and those read before it are kept.
std::vector<Resource> ReadRes(const Bytes& file) {
  std::vector<Resource> resources;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    Reader r{file, at};
    uint32_t dataSize = r.U32(), headerSize = r.U32();
    Resource res;
    res.type = r.NameOrOrdinal();
    res.name = r.NameOrOrdinal();
    if (!r.ok || at + headerSize + dataSize > file.size()) break;
    // The rest of the header is not parsed; headerSize steps over it. The copy starts at offset 0,
    // which is what Align4 in the dialog test counts from.
    res.data.assign(file.begin() + at + headerSize, file.begin() + at + headerSize + dataSize);
    // A 32-bit .res file opens with an empty entry that marks its format; it must not count as a
    // resource.
    if (dataSize > 0) resources.push_back(std::move(res));
    // Entries start on four-byte boundaries: from 0, a 32-byte header with 5 bytes of data ends at
    // 37, and the next entry is at 40.
    at = (at + headerSize + dataSize + 3) & ~size_t{3};
  }
  return resources;
}

// Brings the spellings of a standard control class to one: "#128" and "Button" both give "BUTTON".
// Other class names come back unchanged, case included.
std::string ClassName(const std::string& nameOrOrdinal) {
  static const std::map<std::string, std::string> atoms = {{"#128", "BUTTON"},    {"#129", "EDIT"},
                                                           {"#130", "STATIC"},    {"#131", "LISTBOX"},
                                                           {"#132", "SCROLLBAR"}, {"#133", "COMBOBOX"}};
  auto it = atoms.find(nameOrOrdinal);
  if (it != atoms.end()) return it->second;
  QString upper = QString::fromStdString(nameOrOrdinal).toUpper();
  for (const auto& atom : atoms)
    if (upper.toStdString() == atom.second) return atom.second;
  return nameOrOrdinal;
}

// A popup's items follow it directly in the data, so the recursion shares one reader and carries
// on where the submenu ended.
void CompareMenuItems(Reader& r, const layer::res::MenuItem* items, int count, const std::string& path) {
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(path + " item " + std::to_string(i));
    const layer::res::MenuItem& item = items[i];
    const uint32_t flags = r.U16();
    // The end flag is the only mark of where a level stops, so it must be on the last item and on
    // no other.
    EXPECT_EQ((flags & 0x80) != 0, i == count - 1) << "MF_END";
    EXPECT_EQ((flags & 0x10) != 0, item.popup) << "MF_POPUP";
    // A popup has no id word. The flag in the data decides, not the table, so that a mismatch in
    // the table does not shift the reads after it.
    if (!(flags & 0x10)) {
      EXPECT_EQ(r.U16(), item.id);
    }
    const std::string text = r.Text();
    EXPECT_EQ(text, item.text ? item.text : "");
    if (item.separator) {
      EXPECT_EQ(flags & ~0x80u, 0u);
    }
    if (item.popup) CompareMenuItems(r, item.items, item.count, path + "/" + text);
  }
}

class WindresParity : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can rely on a
  // filled resources_.
  void SetUp() override {
    const QString windres = QStandardPaths::findExecutable("x86_64-w64-mingw32-windres");
    if (windres.isEmpty()) GTEST_SKIP() << "x86_64-w64-mingw32-windres is not installed";
    const std::string out = dir_ / "tindrell.res";
    QProcess process;
    process.start(windres, {"-I", TINDRELL_BINARY_DIR "/res", "-I", TINDRELL_SOURCE_DIR "/res",
                            TINDRELL_SOURCE_DIR "/res/tindrell.rc", "-O", "res", "-o", QString::fromStdString(out)});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::ifstream in(out, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    resources_ = ReadRes(file);
    ASSERT_FALSE(resources_.empty());
  }

  // The pointers lead into resources_ and hold only while that vector is unchanged; SetUp fills it
  // once.
  std::vector<const Resource*> OfType(const std::string& type) const {
    std::vector<const Resource*> found;
    for (const Resource& r : resources_)
      if (r.type == type) found.push_back(&r);
    return found;
  }
  const Resource* Find(const std::string& type, const std::string& name) const {
    for (const Resource& r : resources_)
      if (r.type == type && r.name == name) return &r;
    return nullptr;
  }

  platform_tests::ScratchDir dir_;
  std::vector<Resource> resources_;
};

TEST_F(WindresParity, Menus) {
  // Equal counts close the other direction: the loop finds each table entry in the output, and the
  // count shows a resource that only the output has.
  ASSERT_EQ(OfType("#4").size(), static_cast<size_t>(layer::res::kMenuCount));
  for (int m = 0; m < layer::res::kMenuCount; ++m) {
    const layer::res::Menu& menu = layer::res::kMenus[m];
    const Resource* res = Find("#4", "#" + std::to_string(menu.id));
    ASSERT_NE(res, nullptr) << "menu " << menu.id;
    Reader r{res->data};
    EXPECT_EQ(r.U16(), 0u);  // version
    EXPECT_EQ(r.U16(), 0u);  // header size
    CompareMenuItems(r, menu.items, menu.count, "menu " + std::to_string(menu.id));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.at, res->data.size());
  }
}

TEST_F(WindresParity, DialogTemplates) {
  ASSERT_EQ(OfType("#5").size(), static_cast<size_t>(layer::res::kDialogCount));
  for (int d = 0; d < layer::res::kDialogCount; ++d) {
    const layer::res::Dialog& dialog = layer::res::kDialogs[d];
    SCOPED_TRACE("dialog " + std::to_string(dialog.id));
    const Resource* res = Find("#5", "#" + std::to_string(dialog.id));
    ASSERT_NE(res, nullptr);
    Reader r{res->data};
    const uint32_t style = r.U32();
    EXPECT_EQ(style, dialog.style);
    EXPECT_EQ(r.U32(), dialog.exStyle);
    const int count = static_cast<int>(r.U16());
    ASSERT_EQ(count, dialog.count);
    EXPECT_EQ(r.S16(), dialog.x);
    EXPECT_EQ(r.S16(), dialog.y);
    EXPECT_EQ(r.S16(), dialog.cx);
    EXPECT_EQ(r.S16(), dialog.cy);
    // An absent menu or class is a single zero word, which reads as an empty string.
    EXPECT_EQ(r.NameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "");  // the dialog class
    EXPECT_EQ(r.Text(), dialog.caption);
    // The font fields exist only when this style bit is set, so the style read from the data
    // decides whether to consume them.
    if (style & 0x40) {  // DS_SETFONT
      EXPECT_EQ(static_cast<int>(r.U16()), dialog.pointSize);
      EXPECT_EQ(r.Text(), dialog.fontFace);
    }
    for (int i = 0; i < count; ++i) {
      const layer::res::DialogControl& c = dialog.controls[i];
      SCOPED_TRACE("control " + std::to_string(i) + " \"" + c.text + "\"");
      r.Align4();
      EXPECT_EQ(r.U32(), c.style);
      EXPECT_EQ(r.U32(), c.exStyle);
      EXPECT_EQ(r.S16(), c.x);
      EXPECT_EQ(r.S16(), c.y);
      EXPECT_EQ(r.S16(), c.cx);
      EXPECT_EQ(r.S16(), c.cy);
      // Read as signed so that an id of -1, stored as FFFF, equals the table's -1.
      EXPECT_EQ(r.S16(), c.id);
      EXPECT_EQ(ClassName(r.NameOrOrdinal()), c.className);
      // The one text each build words its own way: the system the program starts with.
      EXPECT_EQ(r.NameOrOrdinal(), c.id == IDC_STARTWITHSYSTEM ? std::string("Start with Windows") : c.text);
      // The size of the control's creation data, which is stepped over; the next control is
      // aligned after it.
      const uint32_t extra = r.U16();
      r.at += extra;
    }
    EXPECT_TRUE(r.ok);
  }
}

TEST_F(WindresParity, IconsHoldTheSameImages) {
  ASSERT_EQ(OfType("#14").size(), static_cast<size_t>(layer::res::kIconCount));
  for (int i = 0; i < layer::res::kIconCount; ++i) {
    const layer::res::Icon& icon = layer::res::kIcons[i];
    SCOPED_TRACE("icon " + std::to_string(icon.id));
    const Resource* group = Find("#14", "#" + std::to_string(icon.id));
    ASSERT_NE(group, nullptr);
    Reader g{group->data};
    g.U16();
    EXPECT_EQ(g.U16(), 1u);
    const uint32_t count = g.U16();
    const unsigned char* file = icon.data;
    // Bytes 4 and 5 of an .ico file hold its image count. It must match before the loop uses it to
    // index the file's directory.
    ASSERT_EQ(count, static_cast<uint32_t>(file[4] | file[5] << 8));
    for (uint32_t e = 0; e < count; ++e) {
      // The file has a 6-byte header and 16-byte entries, so entry 1 starts at 22. A group entry
      // has 14 bytes: it ends in a two-byte image id where the file has a four-byte offset.
      const unsigned char* entry = file + 6 + 16 * e;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(group->data[g.at + k], entry[k]);  // width, height, colours, reserved
      g.at += 4;
      EXPECT_EQ(g.U16(), static_cast<uint32_t>(entry[4] | entry[5] << 8));  // planes
      EXPECT_EQ(g.U16(), static_cast<uint32_t>(entry[6] | entry[7] << 8));  // bits
      const uint32_t size = g.U32();
      const uint32_t imageId = g.U16();
      const Resource* image = Find("#3", "#" + std::to_string(imageId));
      ASSERT_NE(image, nullptr);
      const uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | static_cast<uint32_t>(entry[15]) << 24;
      ASSERT_EQ(size, image->data.size());
      // Keeps the comparison below inside the icon's bytes.
      ASSERT_LE(offset + size, icon.size);
      EXPECT_TRUE(std::equal(image->data.begin(), image->data.end(), file + offset));
    }
  }
}

}  // namespace
