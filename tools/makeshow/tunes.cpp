/*
 * Makes the two tunes. Each plan is composed into a Song, rendered, reduced to 16-bit PCM, encoded
 * to an MP3 file in workDir and read back into a sound member; the file is removed only on
 * success.
 */
#include <cstdio>

#include "makeshow/music.h"
#include "makeshow/show.h"
#include "writers/file_util.h"
#include "writers/mp3_writer.h"

namespace {

// Renders one tune, encodes it with its LAME tag into a regular file and packs that file.
bool makeTune(Members& sound, const std::string& workDir, const TunePlan& plan, int channels, int kbps,
              const std::string& name) {
  Song song = composeTune(plan);
  std::vector<float> mix = renderSong(song);
  PcmSamples pcm;
  pcm.rate = plan.rate;
  pcm.channels = channels;
  pcm.samples = toPcm16(mix, channels);
  std::string path = workDir + "/" + name;
  std::vector<unsigned char> bytes;
  if (!writeMp3File(path, pcm, kbps) || !readWholeFile(path, bytes)) {
    std::fprintf(stderr, "makeshow: could not encode %s\n", path.c_str());
    return false;
  }
  std::remove(path.c_str());
  addMember(sound, name, std::move(bytes));
  return true;
}

}  // namespace

bool makeTunes(Members& sound, const std::string& workDir) {
  // lumen.mp3 is stereo at 160 and drift.mp3 mono at 64; && skips the second tune once the first
  // fails.
  return makeTune(sound, workDir, firstTunePlan(), 2, 160, "lumen.mp3") &&
         makeTune(sound, workDir, secondTunePlan(), 1, 64, "drift.mp3");
}
