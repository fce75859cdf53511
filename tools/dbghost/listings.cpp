// dbghost drivers and dbghost chips.
#include "listings.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace dbghost {

const std::vector<const TBuildIdentity*>& AllBuilds() {
  // Built once, on the first call, from the kBuilds array and in its order. Every later call
  // returns the same function-local static.
  static const std::vector<const TBuildIdentity*> builds(std::begin(kBuilds), std::end(kBuilds));
  return builds;
}

std::string ToolName(const TBuildIdentity& build) {
  const std::string d = build.description;
  // Keeps the description up to the first " debugger driver", so "X debugger driver for Y" gives
  // "X". A description without that phrase is answered whole.
  const size_t end = d.find(" debugger driver");
  return end == std::string::npos ? d : d.substr(0, end);
}

namespace {

std::string FamilyText(const TBuildIdentity& b) {
  // A Java bridge build is named by its family alone. Every other build also shows its toolDll in
  // parentheses.
  return b.IsJavaBridge() ? "MPLAB X (Java bridge)" : std::string("MPLAB 8 tool API (") + b.toolDll + ")";
}

}  // namespace

std::vector<TDriverRow> DriversIn(const std::string& folder, const std::function<bool(const std::string&)>& exists) {
  std::vector<TDriverRow> rows;
  for (const TBuildIdentity* b : AllBuilds()) {
    // `folder` is joined to the file name with no separator added, so it must already end in one.
    // `exists` is called once per build.
    const std::string file = std::string(b->id) + ".dll";
    rows.push_back({b, file, exists(folder + file)});
  }
  return rows;
}

std::string DriversText(const std::string& folder, const std::vector<TDriverRow>& rows) {
  size_t tool = 0;
  // The first pass finds the longest tool name so that the family column lines up. If the longest
  // name has 8 characters, every name is padded to 10.
  for (const TDriverRow& r : rows) tool = std::max(tool, ToolName(*r.build).size());
  std::string s = "drivers in " + folder + ":\n";
  for (const TDriverRow& r : rows) {
    std::string name = ToolName(*r.build);
    name.resize(tool + 2, ' ');
    s += "  " + r.file + "  " + name + FamilyText(*r.build) + (r.found ? "" : "  (not there)") + "\n";
  }
  return s;
}

TJsonRecord DriversRecord(const std::string& folder, const std::vector<TDriverRow>& rows) {
  std::string list = "[";
  // A comma goes before each object except the first: once anything follows "[", the list is
  // longer than one character. The family is written as "mplabx" or "native".
  for (const TDriverRow& r : rows)
    list += (list.size() > 1 ? "," : "") + std::string("{\"file\":") + TJsonRecord::Quoted(r.file) +
            ",\"build\":" + TJsonRecord::Quoted(r.build->displayName) + ",\"tool\":" +
            TJsonRecord::Quoted(ToolName(*r.build)) + ",\"family\":\"" +
            (r.build->IsJavaBridge() ? "mplabx" : "native") + "\",\"found\":" + (r.found ? "true" : "false") + "}";
  TJsonRecord rec("drivers");
  // The folder goes in through Text, which quotes it. The drivers array is already JSON text, so
  // it goes in through Raw.
  rec.Text("folder", folder).Raw("drivers", list + "]");
  return rec;
}

std::string ResolveDriver(const std::string& name, const std::string& exeFolder,
                          const std::function<bool(const std::string&)>& exists) {
  // The name as given is always the first candidate.
  std::vector<std::string> names = {name};
  const std::string lower = [&] {
    std::string l = name;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return l;
  }();
  // ".dll" is added as a second candidate only when the name does not already end in it, compared
  // without regard to case. "ntb_t2" tries "ntb_t2" and then "ntb_t2.dll"; "ntb_t2.DLL" tries only
  // itself.
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".dll") != 0) names.push_back(name + ".dll");
  for (const std::string& n : names)
    if (exists(n)) return n;
  // A name holding "\\", "/" or ":" is taken as a path, so it is never looked for in exeFolder.
  // Both candidates are tried there, in the same order.
  const bool bare = name.find_first_of("\\/:") == std::string::npos;
  if (bare && !exeFolder.empty())
    for (const std::string& n : names)
      if (exists(exeFolder + n)) return exeFolder + n;
  // An unfound name comes back unchanged, with no ".dll" added.
  return name;
}

std::string ChipsText(const std::string& source, const std::string& file, const std::vector<std::string>& chips) {
  // Any source other than "simulators" is worded as a chip list and names `file`.
  std::string s = source == "simulators" ? "the simulated tools know " + std::to_string(chips.size()) + " chips:\n"
                                         : "the chip list " + file + " knows " + std::to_string(chips.size()) +
                                               " chips:\n";
  for (const std::string& c : chips) s += "  " + c + "\n";
  return s;
}

TJsonRecord ChipsRecord(const std::string& source, const std::string& file, const std::vector<std::string>& chips) {
  std::string list = "[";
  for (const std::string& c : chips) list += (list.size() > 1 ? "," : "") + TJsonRecord::Quoted(c);
  TJsonRecord r("chips");
  r.Text("source", source);
  // An empty file name becomes JSON null rather than an empty string.
  if (file.empty())
    r.Null("file");
  else
    r.Text("file", file);
  return r.Raw("chips", list + "]");
}

}  // namespace dbghost
