// Tests whether a text is an IPv4 or IPv6 address literal.
#include "pxnet/iptext.h"

#include "pxnet/textutil.h"

namespace pxnet {

namespace {

bool IsDecimalOctet(const std::string& Part) {
  if (Part.empty()) return false;
  for (char C : Part)
    if (C < '0' || C > '9') return false;
  int32_t V;
  return StrToIntStrict(Part, V) && V <= 255;
}

bool IsHexWord(const std::string& Item) {
  int32_t V;
  return HexToIntStrict(Item, V) && V <= 0xFFFF;
}

}  // namespace

bool IsIP(const std::string& Value) {
  std::string Rest = Value;
  for (int I = 0; I < 3; ++I)
    if (!IsDecimalOctet(Fetch(Rest, "."))) return false;
  // The fourth part is all that is left, so a fifth part makes it fail.
  return IsDecimalOctet(Rest);
}

bool IsIP6(const std::string& Value) {
  if (Value == "::") return true;
  std::string Rest = Value;
  int Items = 0;
  int ZeroGroups = 0;
  bool First = true;
  while (!Rest.empty()) {
    std::string Item = Fetch(Rest, ":");
    const bool WasFirst = First;
    First = false;
    if (Item.empty() && !WasFirst) ++ZeroGroups;
    if (ZeroGroups > 1) return false;
    ++Items;
    if (Item.empty()) continue;
    if (Items > 8) return false;
    const bool Last = Rest.empty();
    if (Last) {
      if (!IsHexWord(SeparateRight(Item, "%"))) return false;
      Item = SeparateLeft(Item, "%");
    }
    if (!IsHexWord(Item)) return false;
    if (Last) return Items > 1 || ZeroGroups > 0;
  }
  return false;
}

}  // namespace pxnet
