#include "platform/registry/RegistryTree.h"

#include <algorithm>
#include <utility>

namespace platform::registry {
namespace {

// Must stay in the order of Root, because RootName and FindRoot convert between position and
// enumerator.
constexpr std::array<std::string_view, kRootCount> kRootNames = {
    "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"};

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

void MergeNode(Node& into, Node& from) {
  // Loading a file into an empty hive, the common case, moves the whole tree.
  if (into.values.empty() && into.subkeys.empty()) {
    into.Adopt(from);
    return;
  }
  for (Value& value : from.values) into.SetValue(std::move(value));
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
  const auto found = subkeyIndex_.find(Folded(subkeyName));
  return found == subkeyIndex_.end() ? nullptr : found->second;
}

Value* Node::FindValue(std::string_view valueName) {
  const auto found = valueIndex_.find(Folded(valueName));
  return found == valueIndex_.end() ? nullptr : &values[found->second];
}

void Node::SetValue(Value value) {
  const auto [found, added] = valueIndex_.try_emplace(Folded(value.name), values.size());
  if (!added) {
    Value& existing = values[found->second];
    existing.type = value.type;
    existing.text = std::move(value.text);
    existing.number = value.number;
    return;
  }
  values.push_back(std::move(value));
}

Node* Node::Subkey(std::string_view subkeyName, bool* created) {
  const auto [found, added] = subkeyIndex_.try_emplace(Folded(subkeyName), nullptr);
  if (!added) {
    *created = false;
    return found->second;
  }
  auto node = std::make_shared<Node>();
  node->name = std::string(subkeyName);
  node->parent = this;
  found->second = node.get();
  subkeys.push_back(std::move(node));
  *created = true;
  return subkeys.back().get();
}

bool Node::RemoveValue(std::string_view valueName) {
  const auto found = valueIndex_.find(Folded(valueName));
  if (found == valueIndex_.end()) return false;
  const std::size_t place = found->second;
  valueIndex_.erase(found);
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(place));
  // The values after it moved up one place.
  for (std::size_t i = place; i < values.size(); ++i) valueIndex_[Folded(values[i].name)] = i;
  return true;
}

void Node::RemoveSubkey(Node* subkey) {
  const auto found = std::find_if(subkeys.begin(), subkeys.end(),
                                  [&](const auto& node) { return node.get() == subkey; });
  if (found == subkeys.end()) return;
  subkeyIndex_.erase(Folded(subkey->name));
  // Handles that still hold the key see it as deleted.
  subkey->deleted = true;
  subkey->parent = nullptr;
  subkeys.erase(found);
}

void Node::Adopt(Node& other) {
  values = std::exchange(other.values, {});
  subkeys = std::exchange(other.subkeys, {});
  valueIndex_ = std::exchange(other.valueIndex_, {});
  subkeyIndex_ = std::exchange(other.subkeyIndex_, {});
  for (const auto& subkey : subkeys) subkey->parent = this;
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

void Merge(Tree& into, Tree&& from) {
  for (std::size_t i = 0; i < kRootCount; ++i) MergeNode(*into.roots[i], *from.roots[i]);
}

}  // namespace platform::registry
