// The two small lists of the device layer: the breakpoints set on the tool,
// and (native builds) the live device objects, through which a halt
// notification from the tool DLL finds its device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Breakpoint addresses in the order they were set. Duplicates are allowed.
class TbreakPointList {
 public:
  void Add(intptr_t address) { items_.push_back(address); }
  // Removes the first entry equal to `address`; false when there is none.
  bool Remove(intptr_t address);
  int32_t IndexOf(intptr_t address) const;
  void Delete(size_t index);
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }
  intptr_t operator[](size_t index) const { return items_.at(index); }
  const std::vector<intptr_t>& Items() const { return items_; }

 private:
  std::vector<intptr_t> items_;
};

// What the device list needs of a device: the tool handle it holds (null
// when not connected). It is kept here, not behind a virtual call: a halt
// callback searches the list on the tool's thread, also while a device is
// being destroyed on the host's thread, and a destructor rewrites the
// object's virtual table pointer.
class TrefListed {
 public:
  void* ToolHandle() const { return toolHandle_.load(std::memory_order_acquire); }

 protected:
  ~TrefListed() = default;
  void SetToolHandle(void* handle) { toolHandle_.store(handle, std::memory_order_release); }

 private:
  std::atomic<void*> toolHandle_{nullptr};
};

// Live device objects in construction order. A tool DLL's halt callback
// searches the list on the DLL's own thread while the host's thread adds and
// removes devices, so every access holds the list's lock.
class TrefList {
 public:
  void Add(TrefListed* device) {
    std::lock_guard lock(mutex_);
    items_.push_back(device);
  }
  // Removes the first entry that is `device`.
  void Remove(TrefListed* device);
  // The first device whose tool handle equals `toolHandle`, or null.
  TrefListed* FindByToolHandle(void* toolHandle) const;
  // Runs `action` on the first device whose tool handle equals `toolHandle`,
  // with the lock held so that the device cannot go away meanwhile; false
  // when there is none.
  template <typename F>
  bool WithDevice(void* toolHandle, F&& action) const {
    std::lock_guard lock(mutex_);
    TrefListed* device = FindLocked(toolHandle);
    if (device) action(*device);
    return device != nullptr;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  TrefListed* FindLocked(void* toolHandle) const;

  mutable std::mutex mutex_;
  std::vector<TrefListed*> items_;
};

// The library's one device list: none at load, created by the first device
// constructor (RefListEnsure), freed at unload (RefListFree).
TrefList* RefList();
TrefList& RefListEnsure();
void RefListFree();
