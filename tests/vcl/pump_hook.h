// Sets the application's pump hook for the life of the object, so that a
// test acts "during" a long operation as a user would, and always removes it.
#pragma once

#include <functional>

#include "platform/vcl/application.h"

class ScopedPumpHook {
 public:
  explicit ScopedPumpHook(std::function<void()> hook) { Application->SetPumpHook(std::move(hook)); }
  ~ScopedPumpHook() { Application->SetPumpHook(nullptr); }
  ScopedPumpHook(const ScopedPumpHook&) = delete;
  ScopedPumpHook& operator=(const ScopedPumpHook&) = delete;
};
