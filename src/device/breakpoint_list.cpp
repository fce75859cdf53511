/*
 * Linear searches over two vectors: breakpoint addresses, found and removed by value or by index,
 * and live devices, whose lookups take the list's mutex. The single device list is held by a
 * function-local owner that RefListEnsure fills on demand.
 */
#include "device/breakpoint_list.h"

#include <algorithm>
#include <memory>

bool TbreakPointList::Remove(intptr_t address) {
  auto it = std::find(items_.begin(), items_.end(), address);
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

int32_t TbreakPointList::IndexOf(intptr_t address) const {
  auto it = std::find(items_.begin(), items_.end(), address);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// The index must be below Count(); it is not checked.
void TbreakPointList::Delete(size_t index) { items_.erase(items_.begin() + static_cast<ptrdiff_t>(index)); }

void TrefList::Remove(TrefListed* device) {
  std::lock_guard lock(mutex_);
  auto it = std::find(items_.begin(), items_.end(), device);
  if (it != items_.end()) items_.erase(it);
}

TrefListed* TrefList::FindByToolHandle(void* toolHandle) const {
  std::lock_guard lock(mutex_);
  return FindLocked(toolHandle);
}

// Callers must already hold mutex_.
TrefListed* TrefList::FindLocked(void* toolHandle) const {
  for (TrefListed* device : items_)
    if (device->ToolHandle() == toolHandle) return device;
  return nullptr;
}

namespace {
std::unique_ptr<TrefList>& TheRefList() {
  static std::unique_ptr<TrefList> list;
  return list;
}
}  // namespace

TrefList* RefList() { return TheRefList().get(); }

TrefList& RefListEnsure() {
  // After RefListFree the next call builds a fresh, empty list.
  if (!TheRefList()) TheRefList() = std::make_unique<TrefList>();
  return *TheRefList();
}

void RefListFree() { TheRefList().reset(); }
