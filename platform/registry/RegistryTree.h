#pragma once
// The registry's key tree, shared by the hive, the key calls and the file reader and writer.
// Nothing here locks: the hive's mutex guards every tree that belongs to a hive.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform::registry {

enum class Root { kLocalMachine, kClassesRoot, kCurrentUser };
constexpr std::size_t kRootCount = 3;

// The root's name as it stands in a file ("HKEY_LOCAL_MACHINE").
std::string_view RootName(Root root);
// The root named `name` (any case); false when there is none.
bool FindRoot(std::string_view name, Root* root);

// ASCII case-insensitive name comparison; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b);

struct Value {
  std::string name;  // empty for the key's default value
  DWORD type = REG_SZ;
  std::string text;  // REG_SZ, without the terminating NUL
  DWORD number = 0;  // REG_DWORD
};

// Values and subkeys are changed only through the members, which keep the name indexes: a key
// with many thousands of subkeys or values is searched in constant time, so loading a large file
// stays linear.
struct Node : std::enable_shared_from_this<Node> {
  std::string name;
  std::vector<Value> values;                   // in creation order
  std::vector<std::shared_ptr<Node>> subkeys;  // in creation order
  Node* parent = nullptr;                      // null for a root and for a deleted key
  bool deleted = false;  // set when the key is removed while a handle still holds it

  Node* FindSubkey(std::string_view subkeyName) const;
  Value* FindValue(std::string_view valueName);
  // Adds the value, or replaces type and data of the one with that name (keeping its name and
  // place).
  void SetValue(Value value);
  // Returns the subkey, creating it at the end when missing; *created tells which.
  Node* Subkey(std::string_view subkeyName, bool* created);
  // False when there is no value of that name.
  bool RemoveValue(std::string_view valueName);
  // Takes `subkey` out of this key's subkeys and marks it deleted.
  void RemoveSubkey(Node* subkey);
  // Takes over the values and subkeys of `other`, which is left empty; this key must have none.
  void Adopt(Node& other);

 private:
  // Folded (ASCII lower-case) name to the subkey, and to the value's place in `values`.
  std::unordered_map<std::string, Node*> subkeyIndex_;
  std::unordered_map<std::string, std::size_t> valueIndex_;
};

struct Tree {
  Tree();
  std::array<std::shared_ptr<Node>, kRootCount> roots;
  Node& root(Root r) { return *roots[static_cast<std::size_t>(r)]; }
  const Node& root(Root r) const { return *roots[static_cast<std::size_t>(r)]; }
};

// The path's key names, skipping empty ones (leading, trailing and repeated backslashes).
std::vector<std::string_view> SplitKeyPath(std::string_view path);
// A key name must not hold characters that would break a line of the file.
bool IsValidKeyName(std::string_view name);

// Adds every key and value of `from` to `into`; values already there are replaced. `from` is
// left in an unspecified state: what `into` lacks is moved, not copied.
void Merge(Tree& into, Tree&& from);

}  // namespace platform::registry
