// makeshow import SCENE.lws SHOWDIR [--search DIR]... [--tune FILE]: a LightWave scene as
// LightWave saves it, with the objects it loads and the pictures they name, copied into a show
// folder under member names that fit the archive, with the references rewritten, and a script
// (final.scr) and lyric list that play it at once.
#pragma once

// argv[1] is "import". Returns the process status: 0, 1 after the problems it printed, 2 for a
// usage error.
int importCommand(int argc, char** argv);
