/*
 * Holds the registry as nodes under a fixed set of roots, matching names without regard to ASCII
 * case. Setting a value or asking for a subkey first searches linearly and adds an entry only when
 * no match exists. Merging walks one tree and replays it onto the other through those same two
 * calls.
 */
#include "platform/registry/RegistryTree.h"

#include <algorithm>

namespace platform::registry {
namespace {

// Must stay in the order of Root, because RootName and FindRoot convert between position and
// enumerator.
constexpr std::array<std::string_view, kRootCount> kRootNames = {
    "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void MergeNode(Node& into, const Node& from) {
  for (const Value& value : from.values) into.SetValue(value);
  for (const auto& subkey : from.subkeys) {
    bool created = false;
    MergeNode(*into.Subkey(subkey->name, &created), *subkey);
  }
}

}  // namespace

std::string_view RootName(Root root) {
  return kRootNames[static_cast<std::size_t>(root)];
}

bool FindRoot(std::string_view name, Root* root) {
  for (std::size_t i = 0; i < kRootCount; ++i) {
    if (SameName(name, kRootNames[i])) {
      *root = static_cast<Root>(i);
      return true;
    }
  }
  return false;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

Node* Node::FindSubkey(std::string_view subkeyName) const {
  for (const auto& subkey : subkeys) {
    if (SameName(subkey->name, subkeyName)) return subkey.get();
  }
  return nullptr;
}

// The pointer aims into the values vector, so a later append through SetValue can leave it
// dangling.
Value* Node::FindValue(std::string_view valueName) {
  for (Value& value : values) {
    if (SameName(value.name, valueName)) return &value;
  }
  return nullptr;
}

void Node::SetValue(Value value) {
  if (Value* existing = FindValue(value.name)) {
    existing->type = value.type;
    existing->text = std::move(value.text);
    existing->number = value.number;
    return;
  }
  values.push_back(std::move(value));
}

Node* Node::Subkey(std::string_view subkeyName, bool* created) {
  if (Node* existing = FindSubkey(subkeyName)) {
    *created = false;
    return existing;
  }
  auto node = std::make_shared<Node>();
  node->name = std::string(subkeyName);
  // A plain pointer, since an owning one would form a cycle with subkeys and keep both nodes
  // alive.
  node->parent = this;
  subkeys.push_back(std::move(node));
  *created = true;
  return subkeys.back().get();
}

Tree::Tree() {
  for (std::size_t i = 0; i < kRootCount; ++i) {
    roots[i] = std::make_shared<Node>();
    roots[i]->name = std::string(kRootNames[i]);
  }
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    // Without a backslash find gives npos, which min turns into the rest of the path. For A\\B,
    // with its two backslashes, the ends are 1, 0 and 1, giving A, nothing and B.
    const std::size_t end = std::min(path.find('\\'), path.size());
    if (end > 0) names.push_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return names;
}

bool IsValidKeyName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be refused without the
    // cast.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

void Merge(Tree& into, const Tree& from) {
  for (std::size_t i = 0; i < kRootCount; ++i) MergeNode(*into.roots[i], *from.roots[i]);
}

}  // namespace platform::registry
