#include "platform/vcl/term/term_navigation.h"

#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/term/term_kinds.h"
#include "platform/vcl/term/term_layout.h"

namespace {
// Whether b continues the link that a is part of.
bool continues(const TermLayout& layout, const TControl& a, const TControl& b) {
  return termIsLink(a) && termIsLink(b) && a.Parent() == b.Parent() && layout.place(b).row == layout.place(a).row + 1;
}

// Every link in the form as its labels, in creation order.
void collectLinks(const TControl& parent, const TermLayout& layout, std::vector<std::vector<const TControl*>>& links) {
  const TControl* previous = nullptr;
  for (const auto& child : parent.Controls()) {
    if (termIsLink(*child)) {
      if (previous && continues(layout, *previous, *child))
        links.back().push_back(child.get());
      else
        links.push_back({child.get()});
      previous = child.get();
    } else {
      previous = nullptr;
    }
    collectLinks(*child, layout, links);
  }
}

void collectStops(TControl& parent, const TermLayout& layout, const TControl* previous, std::vector<TControl*>& out) {
  for (const auto& child : parent.Controls()) {
    TControl& c = *child;
    const bool link = termIsLink(c);
    if (c.CanFocus() && (c.TabStop() || (link && !(previous && continues(layout, *previous, c))))) out.push_back(&c);
    previous = link ? &c : nullptr;
    collectStops(c, layout, nullptr, out);
  }
}
}  // namespace

bool termIsLink(const TControl& control) { return termKindTraits(control).linkable && vclIsLink(control); }

std::vector<TControl*> termTabOrder(TForm& form, const TermLayout& layout) {
  std::vector<TControl*> out;
  collectStops(form, layout, nullptr, out);
  return out;
}

std::vector<const TControl*> termLinkGroup(const TForm& form, const TermLayout& layout, const TControl& head) {
  std::vector<std::vector<const TControl*>> links;
  collectLinks(form, layout, links);
  for (const auto& link : links)
    if (link.front() == &head) return link;
  return {&head};
}

const TControl* termLinkHead(const TForm& form, const TermLayout& layout, const TControl& label) {
  std::vector<std::vector<const TControl*>> links;
  collectLinks(form, layout, links);
  for (const auto& link : links)
    for (const TControl* member : link)
      if (member == &label) return link.front();
  return &label;
}
