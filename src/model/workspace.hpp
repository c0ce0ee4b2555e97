// Saved workspaces: a set of session tabs and the pane tree of their mosaic.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace calv {

// A pane tree. Inner nodes (splits) have exactly two children, owned exclusively; copying a
// tree copies every node. In saved workspaces a leaf holds an entry id, in the live mosaic a
// session id.
struct Layout {
  struct Leaf {
    std::optional<std::uint64_t> entry;  // none = an empty pane
    bool operator==(const Leaf&) const = default;
  };
  struct Split {
    bool vertical = false;  // true: `a` left of `b`; false: `a` above `b`
    float ratio = 0.5f;     // share of the area given to `a`
    std::unique_ptr<Layout> a;  // never null
    std::unique_ptr<Layout> b;  // never null

    Split(bool vertical, float ratio, Layout a, Layout b);
    Split(const Split& other);
    Split& operator=(const Split& other);
    Split(Split&&) noexcept = default;
    Split& operator=(Split&&) noexcept = default;
    ~Split();
    bool operator==(const Split& other) const;
  };

  std::variant<Leaf, Split> node;

  Layout() = default;
  Layout(Leaf leaf) : node(std::move(leaf)) {}
  Layout(Split split) : node(std::move(split)) {}

  static Layout leaf(std::optional<std::uint64_t> entry) { return Layout(Leaf{entry}); }
  static Layout split(bool vertical, float ratio, Layout a, Layout b) {
    return Layout(Split(vertical, ratio, std::move(a), std::move(b)));
  }

  bool is_leaf() const noexcept { return std::holds_alternative<Leaf>(node); }
  bool is_split() const noexcept { return std::holds_alternative<Split>(node); }
  Leaf& as_leaf() { return std::get<Leaf>(node); }
  const Leaf& as_leaf() const { return std::get<Leaf>(node); }
  Split& as_split() { return std::get<Split>(node); }
  const Split& as_split() const { return std::get<Split>(node); }

  // Number of nodes on the longest path from this node to a leaf (a single leaf is 1).
  std::size_t depth() const;
  // The first leaf when the leaves are walked `a` before `b`.
  const Leaf& first_leaf() const;

  bool operator==(const Layout& other) const { return node == other.node; }
};

struct Workspace {
  std::string name;
  std::vector<std::uint64_t> tabs;
  std::optional<Layout> layout;
  std::optional<std::uint64_t> active;
  std::int64_t created = 0;

  bool operator==(const Workspace&) const = default;
};

// The name of the automatic workspace taken at shut-down.
inline constexpr const char* kLastSessionName = "Dernière session";

}  // namespace calv
