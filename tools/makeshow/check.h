// The check of a show's folder that "makeshow build" runs before it writes anything: every
// file the show names is looked for as the player will look for it, and every problem is
// collected, each with the file (and in a text file the line) that names the faulty thing.
#pragma once
#include <string>
#include <vector>

// One file of the folder and the member it becomes.
struct SourceFile {
  std::string file;    // its name in the folder
  std::string path;    // the folder's path and the name
  std::string member;  // the member name (a scene "x.lws" becomes "x.ngs")
  bool toSound = false;
  bool usable = false;              // read (a scene converted) and its member name fits the archive
  std::vector<unsigned char> bytes;  // the member's bytes, when read
};

struct ShowProblem {
  std::string file;  // a path, or "" for the folder as a whole
  int line = 0;      // 0 when the file has no lines or the problem is the file's as a whole
  std::string what;
};
using ShowProblems = std::vector<ShowProblem>;

// "makeshow: FILE:LINE: WHAT" (or without the line) on standard error.
void printProblem(const ShowProblem& problem);

// Everything the show needs, looked for among files (the members of both archives): the
// script (its parse, every scene its meta-scenes load, every META file and tune it names),
// lyrics.txt (its lines and the pictures they name), the objects every scene loads (the
// line of a LightWave scene that loads one), the pictures every object names, and the
// pictures the objects' surfaces use as textures (readable, 256 pixels wide). Problems are
// appended in the order found.
void checkShow(const std::string& dir, const std::vector<SourceFile>& files, ShowProblems& problems);
