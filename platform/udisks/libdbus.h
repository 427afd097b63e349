// The few functions of libdbus-1 that the udisks2 client calls, declared here
// and looked up at run time, so that setup.exe itself needs nothing but the C
// library: a machine without libdbus simply has no udisks2 path.
//
// The types are opaque to us except the two the library lets its callers
// place on the stack (DBusError, DBusMessageIter); those are declared with
// the library's public layout, the iterator with room to spare.
#pragma once

#include <cstdint>

namespace dbus {

struct Connection;
struct Message;
struct PendingCall;

using Bool = std::uint32_t;

struct Error {
  const char* name;
  const char* message;
  unsigned int flags;  // five one-bit fields of the library's own
  void* padding;
};

struct MessageIter {
  alignas(void*) unsigned char opaque[128];  // the library's is 72 bytes on 64-bit machines
};

// Type codes of the wire format.
enum : int {
  kTypeInvalid = 0,
  kTypeInt32 = 'i',
  kTypeUint64 = 't',
  kTypeString = 's',
  kTypeObjectPath = 'o',
  kTypeUnixFd = 'h',
  kTypeArray = 'a',
  kTypeVariant = 'v',
  kTypeDictEntry = 'e',
};
enum : int { kMessageMethodReturn = 2, kMessageError = 3 };
enum : int { kBusSystem = 1 };

struct Library {
  void (*error_init)(Error*);
  void (*error_free)(Error*);
  Connection* (*bus_get_private)(int type, Error*);
  void (*connection_set_exit_on_disconnect)(Connection*, Bool);
  void (*connection_close)(Connection*);
  void (*connection_unref)(Connection*);
  Bool (*connection_can_send_type)(Connection*, int type);
  Bool (*connection_send_with_reply)(Connection*, Message*, PendingCall** pending, int timeoutMs);
  Bool (*connection_read_write_dispatch)(Connection*, int timeoutMs);
  Bool (*pending_call_get_completed)(PendingCall*);
  Message* (*pending_call_steal_reply)(PendingCall*);
  void (*pending_call_cancel)(PendingCall*);
  void (*pending_call_unref)(PendingCall*);
  Message* (*message_new_method_call)(const char* destination, const char* path, const char* interface,
                                      const char* method);
  void (*message_unref)(Message*);
  void (*message_set_allow_interactive_authorization)(Message*, Bool);
  int (*message_get_type)(Message*);
  const char* (*message_get_error_name)(Message*);
  Bool (*message_iter_init)(Message*, MessageIter*);
  void (*message_iter_init_append)(Message*, MessageIter*);
  Bool (*message_iter_append_basic)(MessageIter*, int type, const void* value);
  Bool (*message_iter_open_container)(MessageIter*, int type, const char* signature, MessageIter* sub);
  Bool (*message_iter_close_container)(MessageIter*, MessageIter* sub);
  int (*message_iter_get_arg_type)(MessageIter*);
  void (*message_iter_recurse)(MessageIter*, MessageIter* sub);
  Bool (*message_iter_next)(MessageIter*);
  void (*message_iter_get_basic)(MessageIter*, void* value);
};

// The library, loaded once; null when libdbus-1.so.3 or one of the functions
// is missing.
const Library* load();

}  // namespace dbus
