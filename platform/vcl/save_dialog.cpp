#include "platform/vcl/save_dialog.h"

#include <filesystem>

#include "platform/vcl/application.h"

namespace {
TSaveDialogResponder g_saveDialogResponder;

// A file that writing would overwrite: an existing regular file (through a
// link too). A folder or a device is no file to replace; the drive list
// says what it is.
bool existingFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(path), ignored);
}

TSaveDialogAnswer ask(const TSaveDialogRequest& request) {
  if (g_saveDialogResponder) return g_saveDialogResponder(request);
  if (TRenderer* renderer = Application->Renderer()) return renderer->saveDialog(request);
  return {};
}
}  // namespace

const char* const kVclOverwriteCaption = "Confirm Save As";

std::string vclOverwriteQuestion(const std::string& path) {
  return path + " already exists.\nDo you want to replace it?";
}

void vclSetSaveDialogResponder(TSaveDialogResponder responder) { g_saveDialogResponder = std::move(responder); }

std::optional<std::string> vclChooseSaveFile(const TSaveDialogRequest& request) {
  TSaveDialogRequest next = request;
  for (;;) {
    const TSaveDialogAnswer answer = ask(next);
    if (!answer.chosen || answer.path.empty()) return std::nullopt;
    if (answer.overwriteAsked || !existingFile(answer.path)) return answer.path;
    const std::string question = vclOverwriteQuestion(answer.path);
    if (Application->MessageBox(question.c_str(), kVclOverwriteCaption,
                                MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES)
      return answer.path;
    next.fileName = answer.path;  // back to the dialog, at the file it gave
  }
}

ScriptedSaveDialogs::ScriptedSaveDialogs() {
  vclSetSaveDialogResponder([this](const TSaveDialogRequest& request) {
    shown_.push_back(request);
    if (answers_.empty()) return TSaveDialogAnswer{};
    TSaveDialogAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

ScriptedSaveDialogs::~ScriptedSaveDialogs() { vclSetSaveDialogResponder(nullptr); }
