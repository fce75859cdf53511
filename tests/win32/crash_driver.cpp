// A DLL that looks like a driver to dbghost (it exports DBG_NAME and
// DBG_ESTABLISH_COMMUNICATION1) and crashes when asked its name: what dbghost
// reports when the module it loaded crashes.
extern "C" __declspec(dllexport) void DBG_NAME(void* name) {
  *static_cast<volatile unsigned char*>(name) = 0;
  *static_cast<volatile int*>(nullptr) = 0;
}

extern "C" __declspec(dllexport) int DBG_ESTABLISH_COMMUNICATION1() { return 0; }
