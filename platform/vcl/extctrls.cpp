#include "platform/vcl/extctrls.h"

void TPanel::SetBevelOuter(TBevelCut bevel) {
  bevel_ = bevel;
  Changed();
}

void TImage::SetPicture(const TPicture& picture) {
  picture_ = picture;
  if (AutoSize && !picture_.Empty())
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  else
    Changed();
}
