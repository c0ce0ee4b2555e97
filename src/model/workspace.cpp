/*
 * Copies, compares and measures pane trees by recursing through the two children of each split.
 * Copying rebuilds every node, so two trees never share one. A moved-from split has null children,
 * and the functions here accept that state.
 */
#include "model/workspace.hpp"

#include <algorithm>

namespace calv {

Layout::Split::Split(bool vertical_, float ratio_, Layout a_, Layout b_)
    : vertical(vertical_),
      ratio(ratio_),
      a(std::make_unique<Layout>(std::move(a_))),
      b(std::make_unique<Layout>(std::move(b_))) {}

Layout::Split::Split(const Split& o)
    : vertical(o.vertical),
      ratio(o.ratio),
      a(std::make_unique<Layout>(o.a ? *o.a : Layout())),
      b(std::make_unique<Layout>(o.b ? *o.b : Layout())) {}

Layout::Split& Layout::Split::operator=(const Split& o) {
  if (this != &o) {
    // The full copy is made before anything is replaced: a failed allocation leaves this split
    // intact, and `o` may even be a split inside this tree.
    Split copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Layout::Split::~Split() = default;

bool Layout::Split::operator==(const Split& o) const {
  if (vertical != o.vertical || ratio != o.ratio) return false;
  auto same = [](const std::unique_ptr<Layout>& x, const std::unique_ptr<Layout>& y) {
    if (!x || !y) return !x && !y;
    return *x == *y;
  };
  return same(a, o.a) && same(b, o.b);
}

std::size_t Layout::depth() const {
  if (is_leaf()) return 1;
  const Split& s = as_split();
  // A null child counts as one leaf.
  std::size_t da = s.a ? s.a->depth() : 1;
  std::size_t db = s.b ? s.b->depth() : 1;
  return 1 + std::max(da, db);
}

const Layout::Leaf& Layout::first_leaf() const {
  static const Leaf kEmpty{};
  const Layout* n = this;
  while (n->is_split()) {
    if (!n->as_split().a) return kEmpty;
    n = n->as_split().a.get();
  }
  return n->as_leaf();
}

}  // namespace calv
