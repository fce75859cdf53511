/*
 * Answers interface queries through each class's FindInterface chain and compares identifiers
 * field by field.
 */
#include "device/iunknown_imp.h"

#include <cstring>

const TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool operator==(const TGUID& a, const TGUID& b) {
  return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, sizeof a.d4) == 0;
}

int32_t PD_STDCALL TiUnknownImp::QueryInterface(const TGUID& iid, void** object) {
  void* found = FindInterface(iid);
  // A null object pointer still gets the status.
  if (object) *object = found;
  return found ? kSOk : kENoInterface;
}

void* TiUnknownImp::FindInterface(const TGUID& iid) {
  return iid == IID_IUnknown ? static_cast<IUnknownIntf*>(this) : nullptr;
}
