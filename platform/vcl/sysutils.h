// The framework's exception classes. Only the framework raises them; the
// program entry and the input dispatch show them in the exception box.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// A control was asked for something its state does not allow (focusing a
// hidden or disabled control).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};
