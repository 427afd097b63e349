// Both Windows families over image files in a temporary folder: drive A: and
// B: are a.img and b.img; the kernel calls and the VWIN32 requests are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "floppy/floppydisk.h"
#include "platform/win32/kernel.h"
#include "tests/common/vwin32_emulator.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

enum class Family { kNt, kWin9x };

inline std::string familyName(const ::testing::TestParamInfo<Family>& info) {
  return info.param == Family::kNt ? "NT" : "Win9x";
}

constexpr std::size_t kDiskBytes = 1474560, kTrackBytes = 9216;

// A 512-byte sector with the fields of a 1.44 MB boot sector written over it.
inline std::string withBootFields(std::string s) {
  auto put16 = [&](std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  put16(0x0B, 512);
  put16(0x13, 2880);
  s[0x15] = static_cast<char>(0xF0);
  put16(0x18, 18);
  put16(0x1A, 2);
  s[510] = 0x55;
  s[511] = static_cast<char>(0xAA);
  return s;
}

class FloppyFamilies : public ::testing::TestWithParam<Family> {
 protected:
  TempDir dir;
  FakeDrives machine;
  std::string imageA = dir.file("a.img"), imageB = dir.file("b.img");
  std::vector<std::string> calls;  // kernel calls made

  void SetUp() override {
    machine.env["TARNWELL_DRIVE_A"] = imageA;
    machine.env["TARNWELL_DRIVE_B"] = imageB;
    vwin32_select(GetParam() == Family::kWin9x);
    vwin32_reset();
    win32_tracecalls_for_testing(&calls);
  }
  void TearDown() override {
    win32_tracecalls_for_testing(nullptr);
    vwin32_reset();
    vwin32_select(false);
  }
  bool nt() const { return GetParam() == Family::kNt; }

  // An image whose byte i of sector s is (s * 7 + i) & 0xFF... distinct per sector.
  static std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 512) & 0xFF);
    return bytes;
  }
  void makeImages(char fill = 'z') {
    dir.write("a.img", std::string(kDiskBytes, fill));
    dir.write("b.img", std::string(kDiskBytes, fill));
  }
  // Requests the VWIN32 device saw with a given control code.
  static std::vector<Vwin32Request> requests(DWORD controlCode) {
    std::vector<Vwin32Request> found;
    for (const Vwin32Request& r : vwin32_requests())
      if (r.controlCode == controlCode) found.push_back(r);
    return found;
  }
};
