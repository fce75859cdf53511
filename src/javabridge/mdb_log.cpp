#include "javabridge/mdb_log.h"

#include "files/install_dirs.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace javabridge {

namespace {

void WriteFile(const std::string& path, const std::string& data) {
  if (auto f = Platform().CreateOutFile(path)) {
    f->Write(data.data(), data.size());
    f->Close();
  }
}

void AppendFile(const std::string& path, const std::string& text) {
  std::string data;
  if (Platform().FileExists(path) && !Platform().ReadWholeFile(path, data)) return;
  WriteFile(path, data + text);
}

}  // namespace

std::string TMdbLog::Folder() const {
  return source_ ? source_() : ExtractFilePath(ErrorLogPath());
}

bool TMdbLog::FolderExists() const { return Platform().DirExists(Folder()); }

std::string TMdbLog::MainPath() const { return Folder() + "\\vexJBRlog.txt"; }
std::string TMdbLog::VerbosePath() const { return Folder() + "\\vexJBRlogv.txt"; }

void TMdbLog::Empty() {
  if (!FolderExists()) return;
  WriteFile(VerbosePath(), "");
  WriteFile(MainPath(), "");
}

void TMdbLog::Append(const std::string& line) {
  if (!FolderExists()) return;
  AppendFile(VerbosePath(), line + "\r\n");
  AppendFile(MainPath(), line + "\r\n");
}

TMdbLog& MdbLog() {
  static TMdbLog log;
  return log;
}

}  // namespace javabridge
