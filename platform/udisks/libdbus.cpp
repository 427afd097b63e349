#include "platform/udisks/libdbus.h"

#include <dlfcn.h>

namespace dbus {
namespace {

template <typename Function>
bool bind(void* handle, const char* name, Function*& slot) {
  slot = reinterpret_cast<Function*>(dlsym(handle, name));
  return slot != nullptr;
}

bool bindAll(void* handle, Library& l) {
  return bind(handle, "dbus_error_init", l.error_init) && bind(handle, "dbus_error_free", l.error_free) &&
         bind(handle, "dbus_bus_get_private", l.bus_get_private) &&
         bind(handle, "dbus_connection_set_exit_on_disconnect", l.connection_set_exit_on_disconnect) &&
         bind(handle, "dbus_connection_close", l.connection_close) &&
         bind(handle, "dbus_connection_unref", l.connection_unref) &&
         bind(handle, "dbus_connection_can_send_type", l.connection_can_send_type) &&
         bind(handle, "dbus_connection_send_with_reply", l.connection_send_with_reply) &&
         bind(handle, "dbus_connection_read_write_dispatch", l.connection_read_write_dispatch) &&
         bind(handle, "dbus_pending_call_get_completed", l.pending_call_get_completed) &&
         bind(handle, "dbus_pending_call_steal_reply", l.pending_call_steal_reply) &&
         bind(handle, "dbus_pending_call_cancel", l.pending_call_cancel) &&
         bind(handle, "dbus_pending_call_unref", l.pending_call_unref) &&
         bind(handle, "dbus_message_new_method_call", l.message_new_method_call) &&
         bind(handle, "dbus_message_unref", l.message_unref) &&
         bind(handle, "dbus_message_set_allow_interactive_authorization",
              l.message_set_allow_interactive_authorization) &&
         bind(handle, "dbus_message_get_type", l.message_get_type) &&
         bind(handle, "dbus_message_get_error_name", l.message_get_error_name) &&
         bind(handle, "dbus_message_iter_init", l.message_iter_init) &&
         bind(handle, "dbus_message_iter_init_append", l.message_iter_init_append) &&
         bind(handle, "dbus_message_iter_append_basic", l.message_iter_append_basic) &&
         bind(handle, "dbus_message_iter_open_container", l.message_iter_open_container) &&
         bind(handle, "dbus_message_iter_close_container", l.message_iter_close_container) &&
         bind(handle, "dbus_message_iter_get_arg_type", l.message_iter_get_arg_type) &&
         bind(handle, "dbus_message_iter_recurse", l.message_iter_recurse) &&
         bind(handle, "dbus_message_iter_next", l.message_iter_next) &&
         bind(handle, "dbus_message_iter_get_basic", l.message_iter_get_basic);
}

const Library* loadOnce() {
  void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static Library library;
  if (bindAll(handle, library)) return &library;
  dlclose(handle);
  return nullptr;
}

}  // namespace

const Library* load() {
  static const Library* const library = loadOnce();
  return library;
}

}  // namespace dbus
