// The wizard's pages as one list, and the moves between them: Next, Back,
// and the job's outcome. FPage is a place in this list; nothing else knows
// what page comes where.
#include <iterator>

#include "app/mainform.h"
#include "platform/vcl/application.h"

const TFMainform::Page TFMainform::kPages[] = {
    // panel             entering                        back   job
    {&TFMainform::Panel1, nullptr, false, false},                       // welcome
    {&TFMainform::Panel3, &TFMainform::enterDriveChoice, true, false},  // drive choice
    {&TFMainform::Panel4, &TFMainform::enterProgress, false, true},     // progress
    {&TFMainform::Panel5, &TFMainform::enterFinished, false, false},    // finished
};

std::int32_t TFMainform::pageCount() { return static_cast<std::int32_t>(std::size(kPages)); }

const TFMainform::Page* TFMainform::currentPage() const {
  return FPage >= 1 && FPage <= pageCount() ? &kPages[FPage - 1] : nullptr;
}

bool TFMainform::finished() const { return FPage >= pageCount(); }

void TFMainform::showPanel(TPanel* page) {
  for (const Page& each : kPages) (this->*each.panel)->SetVisible(this->*each.panel == page);
}

void TFMainform::enterDriveChoice() {
  fillDriveList();  // a USB floppy may have come or gone
}

void TFMainform::enterProgress() {
  PBStatus->SetPosition(0);
  LCylinderStatus->SetCaption("");
  LFormatStatus->SetCaption("");
}

void TFMainform::enterFinished() { BNext->SetFocus(); }

void TFMainform::ShowPage() {
  for (;;) {
    if (FPage == pageCount() + 1) {
      Close();  // asks FormCloseQuery, which lets a finished wizard go
      return;
    }
    const Page* page = currentPage();
    if (!page) return;
    const bool last = page == &kPages[pageCount() - 1];
    showPanel(this->*page->panel);
    // The buttons follow from the list. Next rests while the job runs; no
    // page leads back from the last one, whose Next ends the wizard and
    // where Close has nothing left to stop.
    BBack->SetEnabled(page->backAllowed);
    if (last) BNext->SetCaption("&Finish");
    BNext->SetEnabled(!page->runsJob);
    BCancel->SetEnabled(!last);
    if (page->enter) (this->*page->enter)();
    if (!page->runsJob) return;

    Application->ProcessMessages();  // the page shows before the job starts
    const bool written = CreateDisk();
    showJobEnd(written);
    FPage += written ? 1 : -1;  // bring up the page the job led to
  }
}

// A move the page does not offer (its button is disabled) changes nothing:
// Back from the finished page or Next on the progress page would run the
// job again, or leave it running unseen.
void TFMainform::BNextClick(TObject*) {
  const Page* page = currentPage();
  if (!page || page->runsJob) return;
  // A drive known to be refused keeps the wizard on the drive page, its
  // reason said there: no job starts on it.
  const Page* next = FPage < pageCount() ? &kPages[FPage] : nullptr;
  if (next && next->runsJob && refuseChosenDrive()) return;
  ++FPage;
  ShowPage();
}

void TFMainform::BBackClick(TObject*) {
  const Page* page = currentPage();
  if (!page || !page->backAllowed) return;
  --FPage;
  ShowPage();
}
