// library_tools.h: the message-base libraries' own tools (smapi's sqtool, SQINFO, JAMLIB's jamtool), run by the tests.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
  std::string output;  // standard output and standard error
  int status = -1;
};

// Whether the tools were built (from their sources beside the project):
// without them every test that needs them fails, saying so.
bool library_tools_built();
extern const char LIBRARY_TOOLS_MISSING[];

// Runs a tool (sqtool, sqinfo, jamtool) with its arguments.
ToolRun run_tool(const std::string& name, const std::vector<std::string>& args);

// What the libraries' checkers find wrong with a base (path without
// extension): empty when every one of them takes it as sound. Squish:
// SQINFO's -e and sqtool's sqbase; JAM: jamtool's check.
std::string library_findings(bool squish, const std::string& base);

// A tool running beside the test, its standard output read line by line:
// a holder of a base's lock, a writer paused half-way.
class ToolProcess {
 public:
  ToolProcess(const std::string& name, const std::vector<std::string>& args);
  ~ToolProcess();
  // The next line of its output, without the line end; empty at its end.
  std::string line();
  // Ends it at once (its locks go with it), and waits for it.
  void stop();
  // Waits for its end: its exit status.
  int finish();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string pending_;
};
