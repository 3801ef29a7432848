// The "inspect script" command, run as the program users run.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "programs.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
struct ToolRun {
  int status;
  std::string out;
};

// The directory is wrapped in single quotes so that a path with spaces reaches the program as one
// argument; standard error is discarded.
ToolRun inspectScript(const std::string& dir) {
  std::string command = builtProgram("inspect") + " script '" + dir + "' 2>/dev/null";
  CommandRun run = runCommand(command);
  return {run.status, run.out};
}

// Writes a demo.paq holding the script as its only member, final.scr, in the directory the tool is
// pointed at.
void writeArchive(const TempDir& dir, const std::string& script) {
  std::string error;
  ASSERT_TRUE(writePaqArchive(dir.file("demo.paq"),
                              {{"final.scr", std::vector<unsigned char>(script.begin(), script.end())}}, false, &error))
      << error;
}
}  // namespace

TEST(InspectScript, PrintsTheTablesTheScriptNamed) {
  TempDir dir;
  // The lines end in CRLF. defscene and defmeta fill the scene and meta tables without making
  // timed entries, while the other four lines each become one entry.
  writeArchive(dir, "defscene 2 \"two.ngs\"\r\ndefmeta 4 m.met\r\nplaytune 0 7 t.mp3\r\n"
                    "loadmeta 24 4 { 2 0 }\r\nmirrorscene 48 2 into 0\r\nfreemeta 49 1\r\n");
  ToolRun run = inspectScript(dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  // The entries are listed in time order with the script's first number scaled by 65536/24 and
  // truncated: 24 gives 65536, 48 gives 131072, and 49 gives 133802.67, so 133802. Meta 4's
  // sceneIndex [2, 0] is the { 2 0 } list given to loadmeta.
  const char* expected[] = {
      "{\"index\": 0, \"time\": 0, \"kind\": 3, \"keyword\": \"playtune\", \"first\": 7, \"second\": 0, \"third\": 0}",
      "{\"index\": 1, \"time\": 65536, \"kind\": 7, \"keyword\": \"loadmeta\", \"first\": 4,",
      "{\"index\": 2, \"time\": 131072, \"kind\": 14, \"keyword\": \"mirrorscene\", \"first\": 2, \"second\": 0,",
      "{\"index\": 3, \"time\": 133802, \"kind\": 8, \"keyword\": \"freemeta\", \"first\": 1,",
      "\"scenes\": [\n    {\"number\": 2, \"name\": \"two.ngs\", \"inMeta\": 1}\n  ]",
      "{\"number\": 1, \"fileName\": \"\", \"sceneIndex\": []}",
      "{\"number\": 4, \"fileName\": \"m.met\", \"sceneIndex\": [2, 0]}",
      "\"tunes\": [\n    {\"number\": 7, \"name\": \"t.mp3\"}\n  ]",
      "\"metaLimit\": 5\n}",
  };
  for (const char* piece : expected) EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
}

TEST(InspectScript, ParseFailureShowsTheMessage) {
  TempDir dir;
  writeArchive(dir, "defscene 0 a\r\nplayscene 0 9 ; no such scene\r\n");
  ToolRun run = inspectScript(dir.path());
  EXPECT_EQ(run.status, 1);
  // The whole standard output must be this single parse message, CRLF included, and the status
  // must be 1. The second line asks for scene 9, which was never defined.
  EXPECT_EQ(run.out, "scene.scr: scene number out of range in line #2\r\n");
}
