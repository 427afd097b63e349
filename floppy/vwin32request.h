// The retry rule of the VWIN32 disk requests, shared by the transfer and the
// track format.
#pragma once

#include "platform/win32/kernel.h"

constexpr int kVwin32Attempts = 5;

// Up to five attempts, each with a register block filled afresh by fill(block).
// After every attempt *status takes bits 8 to 23 of the returned EAX (the
// service's code in AH), or 128 when DeviceIoControl itself failed. An attempt
// succeeds when DeviceIoControl succeeded and the carry flag is clear.
template <typename Fill>
bool vwin32_retryrequest(HANDLE vwin32, DWORD controlCode, WORD* status, Fill fill) {
  for (int attempt = 0; attempt < kVwin32Attempts; ++attempt) {
    DIOC_REGISTERS registers = {};
    fill(registers);
    DWORD returned = 0;
    if (!DeviceIoControl(vwin32, controlCode, &registers, sizeof registers, &registers, sizeof registers, &returned,
                         nullptr)) {
      *status = 128;
      continue;
    }
    *status = static_cast<WORD>(registers.reg_EAX >> 8);
    if (!(registers.reg_Flags & CARRY_FLAG)) return true;
  }
  return false;
}
