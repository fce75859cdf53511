// The one list of the tool API DLL's functions against the lists kept apart
// from it on purpose: the simulator's own declarations (each with the same
// type as the binding's entry point), the names the tests use, and what the
// simulated tool DLLs export.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "sim_tool_api.h"
#include "sim_tool_log.h"
#include "common/tool_functions.h"

namespace {

// Each function the binding knows is declared by the simulator with the
// entry point's exact type.
#define PD_SAME_TYPE(name, parameters, arguments)                                         \
  static_assert(std::is_same_v<decltype(&::name), T##name>, #name " differs between the " \
                                                                  "binding and the simulator");
PD_TOOL_FUNCTIONS(PD_SAME_TYPE)
#undef PD_SAME_TYPE

std::string SimToolPath(const std::string& name) {
  std::string path = std::string(PD_SIM_TOOL_DIR) + "/" + name + ".dll";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(ToolFunctionsTest, TheTestsNameTheFunctionsOfTheListInItsOrder) {
  const std::vector<std::string> list(std::begin(kToolFunctionNames), std::end(kToolFunctionNames));
  const std::vector<std::string> tests(std::begin(kSimToolFunctions), std::end(kSimToolFunctions));
  EXPECT_EQ(list.size(), 19u);
  EXPECT_EQ(tests, list);
}

// Every simulated tool DLL exports each function of the list, and each
// variant that lacks one lacks exactly that one.
TEST(ToolFunctionsTest, TheSimulatedToolDllsExportTheListedFunctions) {
  IPlatform& p = NativePlatform();
  for (const char* dll : {"ICD2API", "RealICEAPI", "ICD3API"}) {
    void* module = p.LoadModule(SimToolPath(dll));
    ASSERT_NE(module, nullptr) << dll;
    for (const char* f : kToolFunctionNames) EXPECT_NE(p.BindSymbol(module, f), nullptr) << dll << " " << f;
    p.ReleaseModule(module);
  }
  for (const char* missing : kToolFunctionNames) {
    const std::string variant = std::string("simtool_without_") + missing;
    void* module = p.LoadModule(SimToolPath(variant));
    ASSERT_NE(module, nullptr) << variant;
    for (const char* f : kToolFunctionNames)
      EXPECT_EQ(p.BindSymbol(module, f) == nullptr, std::string(f) == missing) << variant << " " << f;
    p.ReleaseModule(module);
  }
}

}  // namespace
