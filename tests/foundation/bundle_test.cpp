/*
 * Checks how Bundle turns an Info.plist into answers about an app, and which inputs it must
 * refuse. The fixture builds .app folders in a temporary home and passes their root to
 * initWithURL, while charset cases go straight to fromInfoPlist as bytes. Refusal shows as an
 * empty result, so a test asserts that a bundle exists before it asks for keys. The main bundle is
 * tested apart, without the fixture, because it needs no folder.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/home.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// LSUIElement is a boolean and CFBundleName is left out on purpose for the lookups: the first is
// present but not a string, the second is absent.
const std::string kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.tencent.xinWeChat</string>
  <key>CFBundleDisplayName</key><string>微信</string>
  <key>LSUIElement</key><true/>
</dict></plist>)";

// The dictionary takes ownership of the nodes put into it, so freeing it frees them too. The
// serialized bytes are a separate allocation with a release call of their own. CFBundleVersion is
// an integer, so that a string lookup on it has something to reject.
std::string binaryPlist() {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.hnc.Discord"));
  plist_dict_set_item(dict, "CFBundleName", plist_new_string("Discord"));
  plist_dict_set_item(dict, "CFBundleVersion", plist_new_uint(42));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  // The length is passed because a binary plist can contain zero bytes, at which a plain C string
  // would end.
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(dict);
  return out;
}

class BundleTest : public ::testing::Test {
 protected:
  velquin::testing::TemporaryHome home;
  // An .app folder whose Contents/Info.plist holds `bytes` (no file when nullopt).
  fs::path app(const std::string& name, const std::optional<std::string>& bytes) {
    fs::path root = home.path() / (name + ".app");
    fs::create_directories(root / "Contents");
    // With nullopt the Contents folder exists but holds no file, while an empty string makes a
    // file of zero bytes. The temporary stream is closed at the end of the statement, so the
    // content is on disk before the path is returned.
    if (bytes) std::ofstream(root / "Contents/Info.plist", std::ios::binary) << *bytes;
    return root;
  }
};

// The three documents spell the same identifier: é is the byte E9 in ISO-8859-1, E9 00 in UTF-16LE
// and C3 A9 in UTF-8. One expected value therefore serves them all.
TEST_F(BundleTest, DecodesTheCharsetAnInfoPlistDeclares) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist version=\"1.0\"><dict>"
                     "<key>CFBundleIdentifier</key><string>org.example.caf\xe9</string></dict></plist>"},
      {"UTF-16LE with a byte-order mark", [] {
         std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict>"
                            "<key>CFBundleIdentifier</key><string>org.example.caf\xe9</string></dict></plist>";
         std::string utf16 = "\xff\xfe";
         // A Latin-1 byte equals its code point, so a zero high byte after it gives UTF-16LE: 'c'
         // becomes 63 00 and é becomes E9 00.
         for (unsigned char c : text) utf16 += {static_cast<char>(c), '\0'};  // Latin-1 widened
         return utf16;
       }()},
      {"UTF-8 with a byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                       "<key>CFBundleIdentifier</key><string>org.example.caf\xc3\xa9</string>"
                                       "</dict></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bundle = Bundle::fromInfoPlist(c.bytes);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.example.café");
  }
  EXPECT_FALSE(Bundle::fromInfoPlist("<?xml version=\"1.0\" encoding=\"no-such-charset\"?><plist><dict/></plist>"))
      << "an unknown charset is not guessed at";
}

TEST_F(BundleTest, AnInfoPlistThatIsNotARegularFileIsRefusedWithoutWaiting) {
  fs::path fifo = app("Fifo", std::nullopt);
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((fifo / "Contents/Info.plist").c_str(), 0600), 0);
  EXPECT_FALSE(Bundle::initWithURL(fifo)) << "a FIFO";
  fs::path device = app("Device", std::nullopt);
  // The link leads to a device, so what counts is the kind of file at its target; reading
  // /dev/zero to the end would never finish.
  fs::create_symlink("/dev/zero", device / "Contents/Info.plist");
  EXPECT_FALSE(Bundle::initWithURL(device)) << "a file that never ends";
}

TEST_F(BundleTest, ReadsXmlAndBinaryInfoPlists) {
  auto wechat = Bundle::initWithURL(app("WeChat", kXml));
  ASSERT_TRUE(wechat);
  EXPECT_EQ(wechat->bundleIdentifier(), "com.tencent.xinWeChat");
  EXPECT_EQ(wechat->stringForInfoDictionaryKey("CFBundleDisplayName"), "微信");
  EXPECT_EQ(wechat->bundleURL(), home.path() / "WeChat.app");
  // Presence and type are separate questions: the key is there whatever its type, but only a
  // string value is returned as a string.
  EXPECT_TRUE(wechat->hasInfoDictionaryKey("LSUIElement"));
  EXPECT_FALSE(wechat->stringForInfoDictionaryKey("LSUIElement")) << "not a string";
  EXPECT_FALSE(wechat->stringForInfoDictionaryKey("CFBundleName")) << "absent";

  auto discord = Bundle::initWithURL(app("Discord", binaryPlist()));
  ASSERT_TRUE(discord);
  EXPECT_EQ(discord->bundleIdentifier(), "com.hnc.Discord");
  EXPECT_EQ(discord->stringForInfoDictionaryKey("CFBundleName"), "Discord");
  // The integer 42 is not converted to "42".
  EXPECT_FALSE(discord->stringForInfoDictionaryKey("CFBundleVersion"));

  // Copy and original are both destroyed at the end of the test, so the copy must not release
  // anything the original still uses.
  auto copy = *discord;
  EXPECT_EQ(copy.bundleIdentifier(), "com.hnc.Discord");
}

TEST_F(BundleTest, UnopenableBundles) {
  // "array" and "string" are readable plists whose root is not a dictionary. "huge" would be
  // acceptable but for its size: the value alone fills kMaxInfoPlistBytes, and the tags around it
  // push the file over that limit.
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"malformed", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>x"},
      {"garbage", "\x01\x02 not a plist at all"},
      {"array", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
      {"string", "<plist version=\"1.0\"><string>x</string></plist>"},
      {"huge", "<plist version=\"1.0\"><dict><key>k</key><string>" + std::string(Bundle::kMaxInfoPlistBytes, 'x') +
                   "</string></dict></plist>"},
  };
  for (const auto& c : cases) EXPECT_FALSE(Bundle::initWithURL(app(c.name, c.bytes))) << c.name;
  // Here the .app folder itself does not exist, unlike the "missing" case, which lacks only the
  // plist.
  EXPECT_FALSE(Bundle::initWithURL(home.path() / "Nowhere.app"));
  EXPECT_FALSE(Bundle::fromInfoPlist(""));
}

TEST(MainBundleTest, IsTheProgramsOwnInfoPlist) {
  const Bundle& main = Bundle::mainBundle();
  // Equal addresses show that repeated calls hand out one and the same object.
  EXPECT_EQ(&main, &Bundle::mainBundle());
  EXPECT_EQ(main.bundleIdentifier(), "org.velquin.Velquin");
  EXPECT_EQ(main.stringForInfoDictionaryKey("CFBundleShortVersionString"), "1.0.0");
  EXPECT_EQ(main.stringForInfoDictionaryKey("CFBundleName"), "Velquin");
}

}  // namespace
}  // namespace platform
