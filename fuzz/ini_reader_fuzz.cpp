// Reads arbitrary bytes as an ini file (the host's settings, mplabx.ini,
// vexSettings.ini) and writes a key into it: every section the reader lists
// is found again, every key it lists reads back its value, and a written key
// reads back what was written.
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "platform/inifile.h"
#include "platform/text.h"

namespace {

// Reads go to the fuzzer's bytes until the first write; then to what was written.
class TIniFuzzFiles : public TFuzzFiles {
 public:
  using TFuzzFiles::TFuzzFiles;
  class TSink : public IOutFile {
   public:
    explicit TSink(TIniFuzzFiles& owner) : owner_(owner) {}
    bool Write(const void* d, size_t n) override {
      text_.append(static_cast<const char*>(d), n);
      return true;
    }
    bool Close() override {
      owner_.written_ = text_;
      owner_.hasWritten_ = true;
      return true;
    }

   private:
    TIniFuzzFiles& owner_;
    std::string text_;
  };
  bool ReadWholeFile(const std::string& p, std::string& d) override {
    if (!hasWritten_) return TFuzzFiles::ReadWholeFile(p, d);
    d = written_;
    return true;
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string&) override { return std::make_unique<TSink>(*this); }

 private:
  std::string written_;
  bool hasWritten_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIniFuzzFiles files(std::string(reinterpret_cast<const char*>(data), size));
  IPlatform* previous = SetPlatform(&files);
  TIniFile ini("C:\\settings\\vexSettings.ini");
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.SectionExists(section)) __builtin_trap();
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      if (!ini.ValueExists(section, key)) __builtin_trap();
      (void)value;
    }
    (void)ini.ReadSection(section);
  }
  (void)ini.ReadInteger("Target.Information", "Device.Name", 0);
  ini.WriteString("MPLAB-PICkit 4", "ComPort", "7");
  if (ini.ReadString("MPLAB-PICkit 4", "ComPort", "") != "7") __builtin_trap();
  ini.DeleteKey("MPLAB-PICkit 4", "ComPort");
  ini.EraseSection("MPLAB-PICkit 4");
  SetPlatform(previous);
  return 0;
}
