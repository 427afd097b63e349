#include "platform/udisks/udisks_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/udisks/libdbus.h"

namespace {

const char* const kService = "org.freedesktop.UDisks2";
const char* const kManagerPath = "/org/freedesktop/UDisks2";
const char* const kBlockInterface = "org.freedesktop.UDisks2.Block";
const char* const kNotAuthorized = "org.freedesktop.UDisks2.Error.NotAuthorized";  // also ...CanObtain, ...Dismissed
const char* const kNotGiven = "permission was not given";

constexpr int kListTimeoutMs = 25000;
constexpr int kPollMs = 50;

UdisksHooks g_hooks;

bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The private connection to the system bus, closed at the end of the question.
class Bus {
 public:
  explicit Bus(const dbus::Library& l) : l_(l) {
    dbus::Error error;
    l_.error_init(&error);
    connection_ = l_.bus_get_private(dbus::kBusSystem, &error);
    l_.error_free(&error);
    // A lost bus must end the question, not the program.
    if (connection_) l_.connection_set_exit_on_disconnect(connection_, 0);
  }
  ~Bus() {
    if (!connection_) return;
    l_.connection_close(connection_);
    l_.connection_unref(connection_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  dbus::Connection* get() const { return connection_; }

 private:
  const dbus::Library& l_;
  dbus::Connection* connection_ = nullptr;
};

// One message we own.
class Message {
 public:
  Message(const dbus::Library& l, dbus::Message* message) : l_(l), message_(message) {}
  ~Message() {
    if (message_) l_.message_unref(message_);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  dbus::Message* get() const { return message_; }

 private:
  const dbus::Library& l_;
  dbus::Message* message_;
};

// Sends a call and waits for its reply; with pump, the window's messages are
// handled meanwhile. Null when the call could not be sent or no reply came.
dbus::Message* call(const dbus::Library& l, dbus::Connection* bus, dbus::Message* message, int timeoutMs,
                    void (*pump)()) {
  dbus::PendingCall* pending = nullptr;
  if (!l.connection_send_with_reply(bus, message, &pending, timeoutMs) || !pending) return nullptr;
  while (!l.pending_call_get_completed(pending)) {
    // False when the bus is gone: then no reply can come.
    if (!l.connection_read_write_dispatch(bus, kPollMs)) break;
    if (pump) pump();
  }
  dbus::Message* reply = l.pending_call_get_completed(pending) ? l.pending_call_steal_reply(pending) : nullptr;
  if (!reply) l.pending_call_cancel(pending);
  l.pending_call_unref(pending);
  return reply;
}

// The first string of a reply (an error's message).
std::string firstString(const dbus::Library& l, dbus::Message* message) {
  dbus::MessageIter it;
  if (!l.message_iter_init(message, &it) || l.message_iter_get_arg_type(&it) != dbus::kTypeString) return "";
  const char* text = nullptr;
  l.message_iter_get_basic(&it, &text);
  return text ? text : "";
}

// Whether the interfaces of one object (a{sa{sv}}) hold a Block interface
// whose DeviceNumber property is this device number (its Device is the
// device file's name).
bool blockWithDevice(const dbus::Library& l, dbus::MessageIter* interfaces, dev_t device) {
  dbus::MessageIter entry;
  for (l.message_iter_recurse(interfaces, &entry); l.message_iter_get_arg_type(&entry) == dbus::kTypeDictEntry;
       l.message_iter_next(&entry)) {
    dbus::MessageIter field;
    l.message_iter_recurse(&entry, &field);
    if (l.message_iter_get_arg_type(&field) != dbus::kTypeString) continue;
    const char* name = nullptr;
    l.message_iter_get_basic(&field, &name);
    if (!name || std::strcmp(name, kBlockInterface) != 0 || !l.message_iter_next(&field) ||
        l.message_iter_get_arg_type(&field) != dbus::kTypeArray)
      continue;
    dbus::MessageIter property;
    for (l.message_iter_recurse(&field, &property); l.message_iter_get_arg_type(&property) == dbus::kTypeDictEntry;
         l.message_iter_next(&property)) {
      dbus::MessageIter pair, value;
      l.message_iter_recurse(&property, &pair);
      if (l.message_iter_get_arg_type(&pair) != dbus::kTypeString) continue;
      const char* key = nullptr;
      l.message_iter_get_basic(&pair, &key);
      if (!key || std::strcmp(key, "DeviceNumber") != 0 || !l.message_iter_next(&pair) ||
          l.message_iter_get_arg_type(&pair) != dbus::kTypeVariant)
        continue;
      l.message_iter_recurse(&pair, &value);
      if (l.message_iter_get_arg_type(&value) != dbus::kTypeUint64) return false;
      std::uint64_t number = 0;
      l.message_iter_get_basic(&value, &number);
      return number == static_cast<std::uint64_t>(device);
    }
  }
  return false;
}

// The object path of udisks2's block object for this device number; empty
// when udisks2 is not there or does not know the device.
std::string findBlockObject(const dbus::Library& l, dbus::Connection* bus, dev_t device) {
  const Message request(
      l, l.message_new_method_call(kService, kManagerPath, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"));
  if (!request.get()) return "";
  const Message reply(l, call(l, bus, request.get(), kListTimeoutMs, nullptr));
  if (!reply.get() || l.message_get_type(reply.get()) != dbus::kMessageMethodReturn) return "";
  dbus::MessageIter objects, object;
  if (!l.message_iter_init(reply.get(), &objects) || l.message_iter_get_arg_type(&objects) != dbus::kTypeArray)
    return "";
  for (l.message_iter_recurse(&objects, &object); l.message_iter_get_arg_type(&object) == dbus::kTypeDictEntry;
       l.message_iter_next(&object)) {
    dbus::MessageIter field;
    l.message_iter_recurse(&object, &field);
    if (l.message_iter_get_arg_type(&field) != dbus::kTypeObjectPath) continue;
    const char* path = nullptr;
    l.message_iter_get_basic(&field, &path);
    if (path && l.message_iter_next(&field) && l.message_iter_get_arg_type(&field) == dbus::kTypeArray &&
        blockWithDevice(l, &field, device))
      return path;
  }
  return "";
}

// Block.OpenDevice(mode, {"flags": <flags>}), which polkit may ask the user
// about first.
dbus::Message* openDevice(const dbus::Library& l, dbus::Connection* bus, const std::string& object, bool write,
                          int flags, void (*pump)()) {
  const Message request(l, l.message_new_method_call(kService, object.c_str(), kBlockInterface, "OpenDevice"));
  if (!request.get()) return nullptr;
  l.message_set_allow_interactive_authorization(request.get(), 1);
  dbus::MessageIter args, options, entry, value;
  const char* mode = write ? "rw" : "r";
  const char* key = "flags";
  l.message_iter_init_append(request.get(), &args);
  const bool built =
      l.message_iter_append_basic(&args, dbus::kTypeString, &mode) &&
      l.message_iter_open_container(&args, dbus::kTypeArray, "{sv}", &options) &&
      l.message_iter_open_container(&options, dbus::kTypeDictEntry, nullptr, &entry) &&
      l.message_iter_append_basic(&entry, dbus::kTypeString, &key) &&
      l.message_iter_open_container(&entry, dbus::kTypeVariant, "i", &value) &&
      l.message_iter_append_basic(&value, dbus::kTypeInt32, &flags) && l.message_iter_close_container(&entry, &value) &&
      l.message_iter_close_container(&options, &entry) && l.message_iter_close_container(&args, &options);
  if (!built) return nullptr;
  // The user may take their time over the question.
  return call(l, bus, request.get(), INT_MAX, pump);
}

// Shows the waiting text for as long as the object lives.
class WaitingText {
 public:
  explicit WaitingText(const std::string& text) {
    if (g_hooks.showWaiting) g_hooks.showWaiting(text.c_str());
  }
  ~WaitingText() {
    if (g_hooks.showWaiting) g_hooks.showWaiting("");
  }
  WaitingText(const WaitingText&) = delete;
  WaitingText& operator=(const WaitingText&) = delete;
};

UdisksAnswer answerFrom(const dbus::Library& l, dbus::Message* reply) {
  UdisksAnswer answer;
  answer.asked = true;
  if (!reply) {
    answer.error = EIO;
    answer.words = "udisks2 gave no answer";
    return answer;
  }
  if (l.message_get_type(reply) == dbus::kMessageError) {
    const char* name = l.message_get_error_name(reply);
    if (startsWith(name, kNotAuthorized)) {
      answer.error = EACCES;
      answer.words = kNotGiven;
    } else {
      const std::string message = firstString(l, reply);
      answer.error = startsWith(name, "org.freedesktop.UDisks2.Error.DeviceBusy") ? EBUSY : EIO;
      answer.words = "udisks2 could not open it" + (message.empty() ? std::string() : ": " + message);
    }
    return answer;
  }
  dbus::MessageIter it;
  int fd = -1;
  if (l.message_iter_init(reply, &it) && l.message_iter_get_arg_type(&it) == dbus::kTypeUnixFd)
    l.message_iter_get_basic(&it, &fd);  // a descriptor of our own now
  if (fd < 0) {
    answer.error = EIO;
    answer.words = "udisks2 gave no device";
  }
  answer.fd = fd;
  return answer;
}

// A failure that says the flags were not taken (older udisks2 refuses O_DIRECT).
bool flagsRefused(const dbus::Library& l, dbus::Message* reply) {
  if (!reply || l.message_get_type(reply) != dbus::kMessageError) return false;
  const char* name = l.message_get_error_name(reply);
  return startsWith(name, "org.freedesktop.UDisks2.Error.OptionNotPermitted") ||
         startsWith(name, "org.freedesktop.DBus.Error.InvalidArgs");
}

}  // namespace

UdisksHooks udisks_sethooks(const UdisksHooks& hooks) { return std::exchange(g_hooks, hooks); }

bool udisks_knowsdevice(dev_t device) {
  const dbus::Library* library = dbus::load();
  if (!library) return false;
  const Bus bus(*library);
  return bus.get() && library->connection_can_send_type(bus.get(), dbus::kTypeUnixFd) &&
         !findBlockObject(*library, bus.get(), device).empty();
}

UdisksAnswer udisks_opendevice(dev_t device, bool write, const std::string& path) {
  UdisksAnswer none;
  const dbus::Library* library = dbus::load();
  if (!library) return none;
  const dbus::Library& l = *library;
  const Bus bus(l);
  if (!bus.get() || !l.connection_can_send_type(bus.get(), dbus::kTypeUnixFd)) return none;
  const std::string object = findBlockObject(l, bus.get(), device);
  if (object.empty()) return none;

  const UdisksAgent asking = g_hooks.currentAgent ? g_hooks.currentAgent() : g_hooks.agent;
  const bool desktop = asking == UdisksAgent::kDesktop;
  UdisksAnswer answer;
  {
    const WaitingText waiting("Waiting for permission to use " + path + "...");
    std::unique_ptr<TextAgent> agent;
    if (!desktop) {
      if (g_hooks.releaseTerminal) g_hooks.releaseTerminal();
      agent = std::make_unique<TextAgent>();
    }
    void (*const pump)() = desktop ? g_hooks.pumpMessages : nullptr;
    // A writer claims the device for itself; a reader leaves a writer at work alone.
    const int claim = write ? O_EXCL : 0;
    Message first(l, openDevice(l, bus.get(), object, write, claim | O_DIRECT, pump));
    if (flagsRefused(l, first.get())) {
      const Message second(l, openDevice(l, bus.get(), object, write, claim, pump));
      answer = answerFrom(l, second.get());
    } else {
      answer = answerFrom(l, first.get());
    }
    agent.reset();
    if (!desktop && g_hooks.retakeTerminal) g_hooks.retakeTerminal();
  }
  // Direct I/O as on a device we open ourselves, where udisks2 did not set it.
  if (answer.fd >= 0) {
    const int status = fcntl(answer.fd, F_GETFL);
    if (status < 0 || (!(status & O_DIRECT) && fcntl(answer.fd, F_SETFL, status | O_DIRECT) != 0)) {
      answer.error = errno;
      answer.words = "direct access could not be set";
      close(answer.fd);
      answer.fd = -1;
    }
  }
  return answer;
}
