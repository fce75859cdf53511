// Gives an object an interface identity without reference counting: the
// counting calls answer -1 and never free the object, which its one owner
// frees explicitly.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define PD_STDCALL __stdcall
#else
#define PD_STDCALL
#endif

// An interface identifier, laid out as a Windows GUID.
struct TGUID {
  uint32_t d1;
  uint16_t d2;
  uint16_t d3;
  uint8_t d4[8];
  friend bool operator==(const TGUID& a, const TGUID& b);
};

inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kENoInterface = static_cast<int32_t>(0x80004002u);

// {00000000-0000-0000-C000-000000000046}
extern const TGUID IID_IUnknown;

class IUnknownIntf {
 public:
  virtual int32_t PD_STDCALL QueryInterface(const TGUID& iid, void** object) = 0;
  virtual int32_t PD_STDCALL _AddRef() = 0;
  virtual int32_t PD_STDCALL _Release() = 0;

 protected:
  ~IUnknownIntf() = default;
};

class TiUnknownImp : public IUnknownIntf {
 public:
  virtual ~TiUnknownImp() = default;
  // Success (0) and the interface when the object's class implements `iid`,
  // otherwise E_NOINTERFACE and null.
  int32_t PD_STDCALL QueryInterface(const TGUID& iid, void** object) override;
  int32_t PD_STDCALL _AddRef() override { return -1; }
  int32_t PD_STDCALL _Release() override { return -1; }

 protected:
  // The interfaces the class implements: a derived class answers its own
  // identifiers with the matching interface pointer and passes the rest on
  // to its base. This class answers IUnknown.
  virtual void* FindInterface(const TGUID& iid);
};
