/*
 * Writes the two MDB log files into a folder that is either the injected source's answer or the
 * folder of ErrorLogPath(). Every operation works the folder out again and does nothing when it
 * does not exist. Empty recreates both files as empty, Append adds one line to both, and MdbLog
 * hands out the one shared instance.
 */
#include "javabridge/mdb_log.h"

#include "files/install_dirs.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace javabridge {

namespace {

// Creates the file anew, or truncates it, and writes the data; when CreateOutFile gives no file,
// the call does nothing.
void WriteFile(const std::string& path, const std::string& data) {
  if (auto f = Platform().CreateOutFile(path)) {
    f->Write(data.data(), data.size());
    f->Close();
  }
}

}  // namespace

std::string TMdbLog::Folder() const {
  // The source is asked on every call, so a source set later, or a changed ErrorLogPath, takes
  // effect at once.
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
  // In place and shared: the Java side keeps "vexJBRlog.txt" open for its own lines.
  Platform().AppendToFile(VerbosePath(), line + "\r\n");
  Platform().AppendToFile(MainPath(), line + "\r\n");
}

// A function-local static: built on the first call and shared by every caller after that.
TMdbLog& MdbLog() {
  static TMdbLog log;
  return log;
}

}  // namespace javabridge
