// The version information of nimbral.exe as Windows reads it for the file's
// properties: the numbers and texts the build gave it.

#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // A size of zero means the file has no version block or could not be read; the ASSERT then
    // stops the test before the fetch into `data_`.
    DWORD size = GetFileVersionInfoSizeA(NIMBRAL_EXECUTABLE, nullptr);
    ASSERT_NE(0u, size) << NIMBRAL_EXECUTABLE << " has no version information";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(NIMBRAL_EXECUTABLE, 0, size, data_.data()));
  }

  // A text of the US English, Unicode table, or "(missing)".
  std::string text(const char *name) {
    char *value = nullptr;
    UINT length = 0;
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(data_.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
      return "(missing)";
    // The length counts the closing NUL, so one is dropped; a zero length gives an empty text
    // rather than wrapping below zero.
    return std::string(value, length > 0 ? length - 1 : 0);
  }

  std::vector<char> data_;
};

TEST_F(VersionResource, NamesTheProgramItsVersionAndItsLicence) {
  EXPECT_EQ(NIMBRAL_VERSION, text("FileVersion"));
  EXPECT_EQ(NIMBRAL_VERSION, text("ProductVersion"));
  EXPECT_EQ("nimbral", text("ProductName"));
  EXPECT_EQ("nimbral.exe", text("OriginalFilename"));
  EXPECT_EQ(NIMBRAL_DESCRIPTION, text("FileDescription"));
  EXPECT_EQ(NIMBRAL_COPYRIGHT, text("LegalCopyright"));
}

TEST_F(VersionResource, HoldsTheVersionAsNumbers) {
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // The root path "\\" yields the fixed block of numbers rather than a text.
  ASSERT_TRUE(VerQueryValueA(data_.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  ASSERT_EQ(VS_FFI_SIGNATURE, fixed->dwSignature);
  char numbers[64];
  // Each DWORD packs two 16-bit numbers, high half first: a dwFileVersionMS of 0x00010002 gives
  // "1.2".
  snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
           fixed->dwFileVersionMS & 0xffff, fixed->dwFileVersionLS >> 16,
           fixed->dwFileVersionLS & 0xffff);
  // The fixed block holds four numbers, so the three-part version text must match with a fourth
  // part of 0.
  EXPECT_EQ(std::string(NIMBRAL_VERSION) + ".0", numbers);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
}

}  // namespace
