// Small real file trees for the Java back-end tests, named in the Windows
// path form the layers use.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.h"

namespace jbtest {

// A path in the form the layers take: "\" separators (the POSIX platform maps
// them back to "/").
std::string WinForm(const std::filesystem::path& p);

// The tests' one temporary folder.
using ::TTempDir;

// A complete MPLAB X library folder at `rel` of `dir`: its properties list one
// jar, which exists.
void MakeCompleteLib(const TTempDir& dir, const std::string& rel);

std::string ReadText(const std::filesystem::path& p);  // empty when missing
// Every occurrence of `from` replaced.
std::string Subst(std::string text, const std::string& from, const std::string& to);

}  // namespace jbtest
