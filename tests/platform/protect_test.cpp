// CryptProtectData and CryptUnprotectData: round trips, a per-user key bound to the machine, and
// failure without harm on damaged blobs and key files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "crypt/protect_key.h"
#include "scratch_dir.h"
#include "support/case_name.h"
#include "win32.h"

namespace platform_tests {
namespace {

using Bytes = std::vector<uint8_t>;

// Seals and opens byte vectors through the two blob calls, with nullopt for a refusal, so tests
// can compare results directly. The fixture points XDG_CONFIG_HOME at a folder that does not exist
// yet; the first successful Protect creates the key file there, and later calls depend on it. Most
// tests seal a value, then change one thing, such as the blob, the entropy, the user's folder or
// the key file, and see whether Unprotect still opens it. Output blobs are copied and then
// released with LocalFree.
std::optional<Bytes> Protect(const Bytes& plain, const Bytes* entropy = nullptr) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  DATA_BLOB extra{entropy ? static_cast<DWORD>(entropy->size()) : 0,
                  entropy ? const_cast<BYTE*>(entropy->data()) : nullptr};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, entropy ? &extra : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  Bytes sealed(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

// A refused call gives nullopt while an opened empty value gives an empty vector, and the "Empty"
// round trip relies on that difference. Without entropy a null pointer is passed, not a blob of
// length 0.
std::optional<Bytes> Unprotect(const Bytes& sealed, const Bytes* entropy = nullptr) {
  // DATA_BLOB holds a pointer to non-const bytes, hence the cast.
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
  DATA_BLOB extra{entropy ? static_cast<DWORD>(entropy->size()) : 0,
                  entropy ? const_cast<BYTE*>(entropy->data()) : nullptr};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, entropy ? &extra : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  Bytes plain(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return plain;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An empty needle counts as found in any non-empty haystack, so the result says something only for
// real content.
bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The mask keeps the set-id and sticky bits too, so a comparison with 0600 also fails when one of
// those is set.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Each test is one user: its own, not yet existing, configuration folder.
class ProtectTest : public testing::Test {
 protected:
  ProtectTest() : config_("XDG_CONFIG_HOME", dir_ / "alice") {}

  std::string KeyFile() const { return layer::ProtectKeyFilePath(); }

  // Must stay declared before config_: members are built in this order, and config_ is initialised
  // with a path from dir_. Destruction runs the other way round, so the folder outlives the
  // environment setting.
  ScratchDir dir_;
  ScopedEnv config_;
};

struct RoundTripCase {
  const char* name;
  std::string plain;
};

class RoundTripTest : public ProtectTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, OpensWhatItSealedAndHidesIt) {
  Bytes plain = Text(GetParam().plain);
  std::optional<Bytes> sealed = Protect(plain);
  ASSERT_TRUE(sealed);
  // A very short value can turn up in the sealed bytes by chance, and an empty one is found
  // anywhere. So "p" skips this check, while the 8 bytes of "hunter22" take it.
  if (plain.size() >= 4) {
    EXPECT_FALSE(Contains(*sealed, plain));
  }
  EXPECT_EQ(Unprotect(*sealed), plain);
  std::optional<Bytes> again = Protect(plain);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed) << "a fresh nonce makes every sealing different";
}

// "NulInside" needs its explicit length of 10 (3 letters, the NUL, 6 letters); built from the bare
// literal, the string would end after "nul".
INSTANTIATE_TEST_SUITE_P(Values, RoundTripTest,
                         testing::Values(RoundTripCase{"Empty", std::string()}, RoundTripCase{"OneLetter", "p"},
                                         RoundTripCase{"Word", "hunter22"},
                                         RoundTripCase{"Utf8WithBlanks", "pässwörd ünd späces"},
                                         RoundTripCase{"NulInside", std::string("nul\0inside", 10)},
                                         RoundTripCase{"LongestField", std::string(255, 'x')}),
                         test_support::CaseName());

TEST_F(ProtectTest, EntropyMustMatch) {
  Bytes entropy = Text("salt"), other = Text("pepper");
  std::optional<Bytes> sealed = Protect(Text("secret"), &entropy);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(Unprotect(*sealed, &entropy), Text("secret"));
  EXPECT_FALSE(Unprotect(*sealed, &other));
  // Leaving the entropy out must fail just as a wrong one does.
  EXPECT_FALSE(Unprotect(*sealed));
}

TEST_F(ProtectTest, AnotherUserCannotOpen) {
  std::optional<Bytes> sealed = Protect(Text("alice's password"));
  ASSERT_TRUE(sealed);
  // From here to the end of the test all calls work in bob's folder.
  ScopedEnv bob("XDG_CONFIG_HOME", dir_ / "bob");
  // Gives bob a working key first, so the refusal below comes from a different key and not from a
  // missing one.
  ASSERT_TRUE(Protect(Text("bob's password")));  // bob has a key of his own
  EXPECT_FALSE(Unprotect(*sealed));
}

TEST_F(ProtectTest, KeyIsPrivateToTheUser) {
  ASSERT_TRUE(Protect(Text("secret")));
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), layer::kProtectKeyBytes);
  EXPECT_EQ(ModeOf(dir_ / "alice/Tindrell"), 0700u);
  // Neither folder existed before the call, so sealing has to create both levels as private, not
  // just the inner one.
  EXPECT_EQ(ModeOf(dir_ / "alice"), 0700u);
}

TEST_F(ProtectTest, KeyIsBoundToTheMachine) {
  uint8_t fileKey[layer::kProtectKeyBytes] = {1, 2, 3};
  uint8_t here[layer::kProtectKeyBytes], again[layer::kProtectKeyBytes], elsewhere[layer::kProtectKeyBytes];
  // The first two derivations have equal inputs and must agree; the third differs only by one
  // character in the machine id and must not.
  layer::DeriveSealingKey(fileKey, layer::MachineId(), nullptr, 0, here);
  layer::DeriveSealingKey(fileKey, layer::MachineId(), nullptr, 0, again);
  layer::DeriveSealingKey(fileKey, layer::MachineId() + "x", nullptr, 0, elsewhere);
  // An empty id would be the same everywhere and bind the key to nothing.
  EXPECT_FALSE(layer::MachineId().empty());
  EXPECT_TRUE(std::equal(std::begin(here), std::end(here), std::begin(again)));
  EXPECT_FALSE(std::equal(std::begin(here), std::end(here), std::begin(elsewhere)));
}

TEST_F(ProtectTest, DamagedBlobsDoNotOpen) {
  std::optional<Bytes> sealed = Protect(Text("secret"));
  ASSERT_TRUE(sealed);
  // Flipping the lowest bit always changes the byte, and taking the bytes in turn leaves no part
  // of the blob that could be altered unnoticed.
  for (size_t i = 0; i < sealed->size(); ++i) {
    Bytes flipped = *sealed;
    flipped[i] ^= 0x01;
    EXPECT_FALSE(Unprotect(flipped)) << "byte " << i << " flipped";
  }
  // Starts at 0, so the empty blob is among the cuts, and ends one byte short of the whole.
  for (size_t size = 0; size < sealed->size(); ++size) {
    EXPECT_FALSE(Unprotect(Bytes(sealed->begin(), sealed->begin() + static_cast<std::ptrdiff_t>(size))))
        << "cut to " << size;
  }
  Bytes longer = *sealed;
  // Extra bytes at the end must be refused, not ignored.
  longer.push_back(0);
  EXPECT_FALSE(Unprotect(longer));
}

TEST_F(ProtectTest, MissingKeyFileFailsAndCreatesNothing) {
  std::optional<Bytes> sealed = Protect(Text("secret"));
  ASSERT_TRUE(sealed);
  std::filesystem::remove_all(dir_ / "alice");
  EXPECT_FALSE(Unprotect(*sealed));
  // Opening must not make a key: a new one could not open the old blob anyway.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "alice"));
}

TEST_F(ProtectTest, RejectsMissingArguments) {
  Bytes plain = Text("secret");
  DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
  // Claims 4 bytes but points nowhere, unlike an empty blob.
  DATA_BLOB noData{4, nullptr};
  DATA_BLOB out{};
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(CryptProtectData(&noData, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptUnprotectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptUnprotectData(&noData, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
}

// No key exists when the threads start, so several may try to create it at once. If two of them
// kept different keys, the blobs sealed with the one that did not reach the file would fail to
// open below.
TEST_F(ProtectTest, RacingSealersShareOneKey) {
  constexpr int kSealers = 8;
  // Sized beforehand, so each thread writes only its own slot and needs no lock; the joins come
  // before the first read.
  std::vector<std::optional<Bytes>> sealed(kSealers);
  std::vector<std::thread> sealers;
  for (int i = 0; i < kSealers; ++i) sealers.emplace_back([&, i] { sealed[i] = Protect(Text("secret")); });
  for (std::thread& t : sealers) t.join();
  for (const std::optional<Bytes>& blob : sealed) {
    ASSERT_TRUE(blob);
    EXPECT_EQ(Unprotect(*blob), Text("secret"));
  }
}

struct DamagedKeyCase {
  const char* name;
  std::optional<size_t> keyFileBytes;  // nullopt: a folder stands where the key file belongs
  // Whether the next Protect puts a new key in place of what stands there.
  bool sealingRepairs;
};
// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of raw bytes.
void PrintTo(const DamagedKeyCase& c, std::ostream* os) { *os << c.name; }

class DamagedKeyTest : public ProtectTest, public testing::WithParamInterface<DamagedKeyCase> {};

TEST_P(DamagedKeyTest, OldValuesStayClosedAndSealingGoesOn) {
  std::optional<Bytes> sealed = Protect(Text("secret"));
  ASSERT_TRUE(sealed);
  std::filesystem::remove(KeyFile());
  if (GetParam().keyFileBytes) {
    // Written with mode 0600 so that the length is the only thing wrong; a wider mode would be
    // refused for another reason.
    dir_.Write("alice/Tindrell/key", std::string(*GetParam().keyFileBytes, 'k'), 0600);
  } else {
    std::filesystem::create_directory(KeyFile());
  }
  // Has to come before the next Protect, which may replace the damaged file.
  EXPECT_FALSE(Unprotect(*sealed));
  std::optional<Bytes> fresh = Protect(Text("new secret"));
  ASSERT_EQ(fresh.has_value(), GetParam().sealingRepairs);
  if (!fresh) return;
  EXPECT_EQ(Unprotect(*fresh), Text("new secret"));
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), layer::kProtectKeyBytes);
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  // The repaired file holds a different key, so values sealed with the lost one stay closed for
  // good.
  EXPECT_FALSE(Unprotect(*sealed));
}

// "Long" shows that the length must match exactly: a mere minimum would let 33 bytes through. A
// folder cannot be replaced like a file, so sealing fails there.
INSTANTIATE_TEST_SUITE_P(KeyFiles, DamagedKeyTest,
                         testing::Values(DamagedKeyCase{"Empty", 0, true}, DamagedKeyCase{"Short", 31, true},
                                         DamagedKeyCase{"Long", 33, true},
                                         DamagedKeyCase{"Folder", std::nullopt, false}),
                         test_support::CaseName());

// A key file others can read is refused like a damaged one, but kept as it is: never replaced,
// never widened; made private again, it opens what it sealed.
TEST_F(ProtectTest, AKeyReadableByOthersIsRefusedAndKeptAsItIs) {
  std::optional<Bytes> sealed = Protect(Text("secret"));
  ASSERT_TRUE(sealed);
  std::string before = ReadFileText(KeyFile());
  // Readable by the group, by others, and by both.
  for (mode_t exposed : {0640, 0604, 0644}) {
    SCOPED_TRACE(exposed);
    chmod(KeyFile().c_str(), exposed);
    EXPECT_FALSE(Unprotect(*sealed));
    // Replacing the key here, as is done for a damaged one, would lose every value sealed with it
    // although its bytes are intact.
    EXPECT_FALSE(Protect(Text("new secret")));
    EXPECT_EQ(ModeOf(KeyFile()), exposed);
    EXPECT_EQ(ReadFileText(KeyFile()), before);
  }
  chmod(KeyFile().c_str(), 0600);
  EXPECT_EQ(Unprotect(*sealed), Text("secret"));
}

}  // namespace
}  // namespace platform_tests
