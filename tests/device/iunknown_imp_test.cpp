// Interface identity without reference counting.
#include <gtest/gtest.h>

#include "device/iunknown_imp.h"

namespace {

const TGUID IID_ITestSettings = {0x40DA4450, 0x59EE, 0x4915, {0x93, 0x07, 0x73, 0x46, 0x99, 0x44, 0x7F, 0xB5}};
const TGUID IID_IOther = {0xFD60B4DA, 0x05D0, 0x4D92, {0x9F, 0xE7, 0x65, 0x26, 0x97, 0xDF, 0x39, 0xDF}};

// An interface with a protected non-virtual destructor, so an object cannot be deleted through an
// ITestSettings pointer.
class ITestSettings {
 public:
  virtual int Value() = 0;

 protected:
  ~ITestSettings() = default;
};

class TTestSettings : public TiUnknownImp, public ITestSettings {
 public:
  int Value() override { return 42; }

 protected:
  // The static_cast moves this to the ITestSettings subobject, whose address differs from the
  // TiUnknownImp base. Every other identifier goes to the base, which answers IID_IUnknown and
  // fails for the rest.
  void* FindInterface(const TGUID& iid) override {
    if (iid == IID_ITestSettings) return static_cast<ITestSettings*>(this);
    return TiUnknownImp::FindInterface(iid);
  }
};

}  // namespace

TEST(TiUnknownImp, AnswersTheInterfacesOfItsClass) {
  TTestSettings settings;
  // p starts non-null so the query is seen to overwrite it.
  void* p = &settings;
  EXPECT_EQ(settings.QueryInterface(IID_ITestSettings, &p), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<ITestSettings*>(p)->Value(), 42);

  EXPECT_EQ(settings.QueryInterface(IID_IUnknown, &p), 0);
  EXPECT_EQ(p, static_cast<IUnknownIntf*>(&settings));

  // p is made non-null again so the check after the failed query proves that the out pointer is
  // cleared.
  p = &settings;
  EXPECT_EQ(settings.QueryInterface(IID_IOther, &p), static_cast<int32_t>(0x80004002u));
  EXPECT_EQ(p, nullptr);
}

TEST(TiUnknownImp, CountingNeverFrees) {
  auto* settings = new TTestSettings;
  IUnknownIntf* unknown = settings;
  for (int i = 0; i < 3; ++i) {
    // Both calls answer -1 and never free. Two releases for each add would take a real count below
    // zero and free the object.
    EXPECT_EQ(unknown->_AddRef(), -1);
    EXPECT_EQ(unknown->_Release(), -1);
    EXPECT_EQ(unknown->_Release(), -1);
  }
  EXPECT_EQ(settings->Value(), 42);  // still alive (ASan would see a freed object)
  delete settings;                   // the owner frees it explicitly
}
