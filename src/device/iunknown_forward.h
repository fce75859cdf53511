// A class built on TiUnknownImp that also implements a further interface
// inherits the three basic operations twice; this answers both through
// TiUnknownImp.
#pragma once

#include "device/iunknown_imp.h"

#define PD_IUNKNOWN_FORWARD                                                      \
  int32_t PD_STDCALL QueryInterface(const TGUID& iid, void** object) override { \
    return TiUnknownImp::QueryInterface(iid, object);                            \
  }                                                                              \
  int32_t PD_STDCALL _AddRef() override { return TiUnknownImp::_AddRef(); }     \
  int32_t PD_STDCALL _Release() override { return TiUnknownImp::_Release(); }
