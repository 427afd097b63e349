// Asking the user for a file to write, as a save dialog does: the renderer
// shows the system's own dialog (or a field of its own where the system has
// none), and a file that exists is written only after the user says so.
// Tests answer in place of the user (ScriptedSaveDialogs).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TSaveDialogRequest {
  std::string title;                  // the dialog's caption
  std::string fileName;               // the name it suggests, or the path it starts at
  std::string filterName;             // what the patterns are called: "Disk images (*.img, *.ima)"
  std::vector<std::string> patterns;  // "*.img", "*.ima"
  std::string defaultExtension;       // added to a name typed without one: "img"
};

struct TSaveDialogAnswer {
  bool chosen = false;  // false: the user cancelled
  std::string path;
  // The dialog itself asked before it gave the path of an existing file.
  bool overwriteAsked = false;
};

// The question before an existing file is overwritten.
std::string vclOverwriteQuestion(const std::string& path);
extern const char* const kVclOverwriteCaption;

// Asks for a file: a test's responder when one is set, else the renderer's
// dialog; nobody to ask is a cancel. When the answer names an existing file
// that the dialog did not ask about, the question above asks; No shows the
// dialog again at that file. Returns the chosen path (as the dialog gave it),
// or nothing when the user cancelled.
std::optional<std::string> vclChooseSaveFile(const TSaveDialogRequest& request);

using TSaveDialogResponder = std::function<TSaveDialogAnswer(const TSaveDialogRequest&)>;
void vclSetSaveDialogResponder(TSaveDialogResponder responder);

// A save dialog answered from a script, for tests: each dialog takes the
// next answer (a path, or a cancel) and is recorded; once the script runs
// out, the user cancels. Installs itself; uninstalls on destruction.
class ScriptedSaveDialogs {
 public:
  ScriptedSaveDialogs();
  ~ScriptedSaveDialogs();
  ScriptedSaveDialogs(const ScriptedSaveDialogs&) = delete;
  ScriptedSaveDialogs& operator=(const ScriptedSaveDialogs&) = delete;

  void choose(const std::string& path) { answers_.push_back({true, path, false}); }
  void cancel() { answers_.push_back({}); }
  const std::vector<TSaveDialogRequest>& shown() const { return shown_; }

 private:
  std::deque<TSaveDialogAnswer> answers_;
  std::vector<TSaveDialogRequest> shown_;
};
