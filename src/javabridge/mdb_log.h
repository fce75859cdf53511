// The two MDB log files in the settings folder (the folder of ErrorLogPath):
// "vexJBRlogv.txt" holds this library's own lines (the JVM option line and
// Java exceptions); "vexJBRlog.txt" gets the same lines and whatever the Java
// side logs after the log command. Nothing is written when the folder is
// missing.
#pragma once

#include <functional>
#include <string>

namespace javabridge {

class TMdbLog {
 public:
  // Where the folder comes from: by default the folder of ErrorLogPath()
  // (ending in "\"); tests point it elsewhere.
  using TFolderSource = std::function<std::string()>;
  void SetFolderSource(TFolderSource source) { source_ = std::move(source); }

  std::string Folder() const;  // ends in "\"
  bool FolderExists() const;
  // The folder (ending in "\") followed by "\vexJBRlog.txt": the separator
  // stands twice, which the file system accepts.
  std::string MainPath() const;
  std::string VerbosePath() const;

  // Creates both files anew, "vexJBRlogv.txt" first.
  void Empty();
  // Adds the text and CR LF to "vexJBRlogv.txt", then to "vexJBRlog.txt".
  void Append(const std::string& line);

 private:
  TFolderSource source_;
};

TMdbLog& MdbLog();

}  // namespace javabridge
