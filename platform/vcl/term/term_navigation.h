// Which controls of a form the keyboard reaches in the terminal, in tab
// order (the order the controls were created in): buttons, check boxes and
// drop-down lists that can take the focus, and links. A link is a label with
// the hand cursor; link labels that follow each other on adjacent rows are
// one link, reached through its first label.
#pragma once

#include <vector>

class TControl;
class TForm;
class TermLayout;

bool termIsLink(const TControl& control);
std::vector<TControl*> termTabOrder(TForm& form, const TermLayout& layout);
// The labels of the link whose first label is head (head alone for any
// other control).
std::vector<const TControl*> termLinkGroup(const TForm& form, const TermLayout& layout, const TControl& head);
// The first label of the link that label belongs to (label itself when it
// starts one or is no link).
const TControl* termLinkHead(const TForm& form, const TermLayout& layout, const TControl& label);
