// The breakpoint list and the library's list of live devices.
#include <gtest/gtest.h>

#include <vector>

#include "device/breakpoint_list.h"

namespace {

// Add appends in order and keeps duplicates. Remove deletes only the first equal address and
// returns false when the address is absent, leaving the list unchanged. Address 0 is handled like
// any other.
TEST(TbreakPointList, KeepsOrderAllowsDuplicatesAndRemovesTheFirstEqual) {
  struct Case {
    const char* label;
    std::vector<intptr_t> added;
    std::vector<intptr_t> removed;
    std::vector<bool> removedOk;
    std::vector<intptr_t> left;
  };
  const std::vector<Case> cases = {
      {"duplicates kept", {0x100, 0x200, 0x100}, {}, {}, {0x100, 0x200, 0x100}},
      {"first equal removed", {0x100, 0x200, 0x100, 0x300}, {0x100}, {true}, {0x200, 0x100, 0x300}},
      {"absent address", {0x100}, {0x200}, {false}, {0x100}},
      {"middle one", {1, 2, 3}, {2}, {true}, {1, 3}},
      {"all, in another order", {1, 2, 3}, {3, 1, 2}, {true, true, true}, {}},
      {"address zero is an address", {0, 5}, {0}, {true}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TbreakPointList list;
    for (intptr_t a : c.added) list.Add(a);
    // Removals run in the listed order, and each result is checked against the removedOk entry at
    // the same index.
    for (size_t i = 0; i < c.removed.size(); ++i) EXPECT_EQ(list.Remove(c.removed[i]), c.removedOk[i]);
    EXPECT_EQ(list.Items(), c.left);
  }
}

// IndexOf gives the first position of an address, or -1. After Delete(0), the second 10 moves from
// index 2 to index 1.
TEST(TbreakPointList, IndexOfAndDelete) {
  TbreakPointList list;
  for (intptr_t a : {10, 20, 10, 30}) list.Add(a);
  EXPECT_EQ(list.IndexOf(10), 0);
  EXPECT_EQ(list.IndexOf(30), 3);
  EXPECT_EQ(list.IndexOf(40), -1);
  list.Delete(0);
  EXPECT_EQ(list.IndexOf(10), 1);
  EXPECT_EQ(list[0], 20);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

// SetHandle lets a test connect and disconnect a device that is already in the list.
class TFakeDevice : public TrefListed {
 public:
  explicit TFakeDevice(void* handle) { SetToolHandle(handle); }
  void SetHandle(void* handle) { SetToolHandle(handle); }
};

// FindByToolHandle returns the first device, in Add order, whose handle matches, and passes over
// the one with a null handle. Handles are read at lookup time, so removing a reveals c, and
// clearing b's handle hides b.
TEST(TrefList, FindsTheFirstDeviceWithTheToolHandle) {
  int h1 = 0, h2 = 0;
  TFakeDevice a(&h1), b(&h2), c(&h1), unconnected(nullptr);
  TrefList list;
  for (TFakeDevice* d : {&unconnected, &a, &b, &c}) list.Add(d);
  EXPECT_EQ(list.FindByToolHandle(&h1), &a);
  EXPECT_EQ(list.FindByToolHandle(&h2), &b);
  int other = 0;
  EXPECT_EQ(list.FindByToolHandle(&other), nullptr);
  list.Remove(&a);
  EXPECT_EQ(list.FindByToolHandle(&h1), &c);
  b.SetHandle(nullptr);  // disconnected: no longer found by its old handle
  EXPECT_EQ(list.FindByToolHandle(&h2), nullptr);
}

// RefList gives null until RefListEnsure first creates the single library list. Later calls to
// RefListEnsure return that same object, and RefListFree destroys it. The opening ASSERT requires
// that no earlier test left the list alive.
TEST(TrefList, OneLibraryListCreatedOnFirstUseAndFreed) {
  ASSERT_EQ(RefList(), nullptr);
  TrefList& first = RefListEnsure();
  EXPECT_EQ(&RefListEnsure(), &first);
  EXPECT_EQ(RefList(), &first);
  TFakeDevice d(&first);
  first.Add(&d);
  EXPECT_EQ(RefList()->Count(), 1u);
  RefListFree();
  EXPECT_EQ(RefList(), nullptr);
}

}  // namespace
