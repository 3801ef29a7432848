// First stage of the LightWave scene reader: the text of a scene (LWSC 1 to 5) into items,
// references and tracks. Lines end with LF, CRLF or a lone CR; tabs count as spaces. Every
// count is checked against the lines left before anything is reserved for it, and unknown
// keywords, brace blocks and plug-in sections are skipped.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "scene/lws_local.h"
#include "scene/ngs_layout.h"

namespace {

using std::string_view;

// Only space and tab separate tokens. CR and LF never reach here because splitLines cuts lines at
// them. Any other control character counts as part of a token.
bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs at both ends. A line of nothing but spaces becomes empty, and take() then
// treats it as blank.
string_view trim(string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The next space-separated token of s (s advances past it).
string_view nextToken(string_view& s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  // The leading spaces are already skipped, so n counts only the token's own characters. When s is
  // empty or all spaces, the result is an empty token and s ends empty. Every caller reads an
  // empty token as "no more on this line".
  size_t n = 0;
  while (n < s.size() && !isSpace(s[n])) n++;
  string_view t = s.substr(0, n);
  s.remove_prefix(n);
  return t;
}

// strtod needs a NUL-terminated string and a string_view is not one, so the token is copied into a
// 65-byte buffer: 64 characters plus the terminator. The token must be used up entirely, so "1.5x"
// fails. NaN fails the range test, because every comparison with NaN is false. "3.5e38" is above
// FLT_MAX (about 3.4e38) and is refused.
bool parseNumber(string_view token, double& out) {
  if (token.empty() || token.size() > 64) return false;
  char buffer[65];
  std::memcpy(buffer, token.data(), token.size());
  buffer[token.size()] = 0;
  char* end = nullptr;
  double v = std::strtod(buffer, &end);
  // The engine keeps its numbers in single precision: a larger one has no value there.
  if (end != buffer + token.size() || !(std::fabs(v) <= FLT_MAX)) return false;
  out = v;
  return true;
}

// A number as a message shows it.
std::string numberText(double v) {
  // %.9g gives up to nine significant digits and drops trailing zeros. For example, 25.0 shows as
  // "25" and 1000000 as "1000000".
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Accepts 1 to 8 hex digits in either case, with no "0x" prefix, because 'x' is not a digit. Eight
// digits fill exactly 32 bits, so the shifts never lose a digit. For example, "1000000A" gives
// 0x1000000A.
bool parseHex(string_view token, uint32_t& out) {
  if (token.empty() || token.size() > 8) return false;
  uint32_t v = 0;
  for (char c : token) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

// A track holds at most this many channels. Both channel-count checks and the 18-number
// Pre/PostBehavior buffer rest on it.
constexpr int MAX_CHANNELS = 9;
// Version-1 key frames are checked against this bound in readOldKeys. Converted key times are
// checked against it in timesToFrames.
constexpr double LARGEST_KEY_FRAME = 1e6;  // keys lie within +-this many frames

// Every reading method advances the cursor at through the split lines and reports errors through
// fail(). current names the kind of item declared last. It is set only right after a push_back
// onto the matching vector, so whenever it is not NONE, back() of that vector exists.
struct Reader {
  LwsDocument& doc;
  std::vector<string_view> lines;
  size_t at = 0;  // next line to read
  enum { NONE, OBJECT, LIGHT, CAMERA, BONE } current = NONE;

  explicit Reader(LwsDocument& d) : doc(d) {}

  // at is the index just past the line last taken, so it is also that line's 1-based number. For
  // example, after lines[0] is taken, at is 1.
  int lineNumber() const { return static_cast<int>(at); }  // of the line last taken
  // The first error wins. When later calls fail while callers unwind, the original message and
  // line stay. The result is always false, so callers can write return fail(...).
  bool fail(const std::string& reason) {
    if (doc.error.empty()) {
      doc.errorLine = lineNumber();
      doc.error = reason;
    }
    return false;
  }
  // Each kind of skipped content is recorded once, in the order it was first met. A repeat is
  // found by a linear scan of the list.
  void note(const std::string& kind) {
    for (const std::string& s : doc.skipped)
      if (s == kind) return;
    doc.skipped.push_back(kind);
  }
  // A token that is not a number the engine can hold: not a number at all, or one beyond
  // single precision (1e308 is a number, but no float).
  bool badNumber(string_view t, const char* what) {
    std::string text(t.substr(0, 64));
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (t.size() <= 64 && !text.empty() && end == text.c_str() + text.size() && !std::isnan(v))
      return fail("number " + text + " in " + what + " is beyond single precision");
    return fail("bad number \"" + std::string(t) + "\" in " + what);
  }
  // Counts every line not yet taken, blank ones included.
  size_t linesLeft() const { return lines.size() - at; }
  // The next line that is not blank, trimmed; false at the end of the text.
  bool take(string_view& line) {
    while (at < lines.size()) {
      line = trim(lines[at++]);
      if (!line.empty()) return true;
    }
    return false;
  }
  // Restores at, so nothing is consumed. This lets callers look for an optional keyword such as
  // EndBehavior before deciding to take the line.
  bool peek(string_view& line) {
    size_t keep = at;
    bool got = take(line);
    at = keep;
    return got;
  }

  // Numbers read as one stream across line breaks (version-1 records break lines anywhere);
  // a line that starts with a keyword ends the stream.
  string_view pending;
  // Takes the next token from pending. When pending is used up, the next line is loaded only if it
  // begins like a number, so a keyword line stays for line() to dispatch. For example, with
  // pending "1 2" and a next line "3 4", the third call returns 3. lineNumber() then names the
  // line the token came from.
  bool number(double& out, const char* what) {
    for (;;) {
      string_view t = nextToken(pending);
      if (!t.empty()) {
        if (!parseNumber(t, out)) return badNumber(t, what);
        return true;
      }
      if (!numberLineFollows()) return fail(std::string("missing numbers in ") + what);
      take(pending);
    }
  }
  // A count of things that follow, bounded by the lines left; countLine keeps its line.
  int countLine = 0;
  // perItem is the fewest numbers one item needs, and a line is assumed to hold at most 16
  // numbers. With L lines left plus the current one, at most (L+1)*16/perItem items fit. For
  // example, with 10 lines left and perItem 6 the limit is 176/6, about 29.3, so 29 passes and 30
  // fails. countLine is set before the checks so that later errors can point back at it.
  bool count(int& out, const char* what, size_t perItem) {
    double v;
    if (!number(v, what)) return false;
    countLine = lineNumber();
    std::string shown = "count " + numberText(v) + " in " + what;
    if (v != std::floor(v)) return fail(shown + " is not a whole number");
    if (v < 0) return fail(shown + " is negative");
    if (v > static_cast<double>(linesLeft() + 1) * 16 / perItem) return fail(shown + " is more than the file holds");
    out = static_cast<int>(v);
    return true;
  }
  // A count that the keys after it outnumber: refused on its own line.
  bool countTooSmall(int line, int n, const char* what) {
    at = static_cast<size_t>(line);
    return fail("count " + std::to_string(n) + " in " + what + " is less than the keys that follow");
  }
  // Whether the next line that is not blank starts with a number.
  bool numberLineFollows() {
    string_view line;
    return peek(line) && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-' || line[0] == '+' ||
                          line[0] == '.');
  }
  // Whatever remains of pending after a record's last number must be blank. For example, an extra
  // number at the end of the last key line makes this fail.
  bool endOfRecord(const char* what) {
    if (!trim(pending).empty()) return fail(std::string("unexpected text after ") + what);
    return true;
  }

  bool skipBlock();
  bool skipPlugin();
  bool readEngineSection(string_view pluginClass);
  bool engineLine(LwsEngineOptions& e, string_view key, string_view rest);
  bool readInt(string_view rest, int& out, double low, double high, const char* what);
  bool readEnvelopeBlock(LwsEnvelope& env, const char* what);
  bool behaviours(const double* b, int n, const char* what);
  bool readOldKeys(LwsTrack& track, int wanted, const char* what);
  bool readListKeys(LwsTrack& track, int wanted, const char* what);
  bool readNewMotion(LwsTrack& track, const char* what);
  bool readMotion(LwsTrack& track, int wanted, const char* what);
  bool readScalar(string_view rest, LwsTrack& track, const char* what);
  bool readFirstValue(string_view rest, double& out, const char* what);
  bool readNumbers(string_view rest, double* out, int n, const char* what);
  bool readRef(string_view rest, LwsRef& ref, bool typed, const char* what);
  bool readId(string_view& rest, bool& hasId, uint32_t& id, bool nameFollows = false);
  bool line(string_view text);
  bool itemLine(string_view key, string_view rest, bool& handled);
  bool lightLine(LwsLight& l, string_view key, string_view rest, bool& handled);
};

// A brace block opened by the line just taken: lines up to the matching "}".
bool Reader::skipBlock() {
  int depth = 1;
  string_view line;
  while (depth > 0) {
    if (!take(line)) return fail("block not closed before the end of the file");
    if (line[0] == '{') depth++;
    else if (line == "}") depth--;
  }
  return true;
}

// A plug-in's own lines up to "EndPlugin".
bool Reader::skipPlugin() {
  string_view line;
  for (;;) {
    if (!take(line)) return fail("plug-in section not closed before the end of the file");
    if (line == "EndPlugin" || line.substr(0, 10) == "EndPlugin ") return true;
  }
}

// A whole number within [low, high].
bool Reader::readInt(string_view rest, int& out, double low, double high, const char* what) {
  double v;
  if (!readNumbers(rest, &v, 1, what)) return false;
  if (v != std::floor(v) || v < low || v > high)
    return fail(std::string(what) + " must be a whole number from " + std::to_string(static_cast<long long>(low)) +
                " to " + std::to_string(static_cast<long long>(high)));
  out = static_cast<int>(v);
  return true;
}

// The engine's own section: key/value lines up to "EndPlugin". It belongs to the item declared
// last, or to the scene when no item is declared yet or its class is "MasterHandler".
bool Reader::readEngineSection(string_view pluginClass) {
  // At this point lineNumber() is the "Plugin" line, which is what e->line records. The given flag
  // turns a second section for the same target into an error.
  LwsEngineOptions* e = &doc.engine;
  // A class other than MasterHandler goes to the current item. back() exists here because current
  // is set only after a push.
  if (pluginClass != "MasterHandler") switch (current) {
      case OBJECT: e = &doc.objects.back().engine; break;
      case LIGHT: e = &doc.lights.back().engine; break;
      case CAMERA: e = &doc.cameras.back().engine; break;
      case BONE: e = &doc.bones.back().engine; break;
      default: break;
    }
  if (e->given) return fail(std::string("a second ") + LWS_ENGINE_SECTION + " section for the same item");
  e->given = true;
  e->line = lineNumber();
  string_view line;
  for (;;) {
    if (!take(line)) return fail(std::string(LWS_ENGINE_SECTION) + " section not closed before the end of the file");
    if (line == "EndPlugin") return true;
    string_view rest = line;
    string_view key = nextToken(rest);
    if (!engineLine(*e, key, trim(rest))) return false;
  }
}

// Each known key fills its own fields, and a repeated key overwrites the earlier value. Unlike
// outside this section, an unknown key here is an error.
bool Reader::engineLine(LwsEngineOptions& e, string_view key, string_view rest) {
  if (key == "NgsLayout") {
    e.hasLayout = true;
    // Clearing the list makes a repeated NgsLayout replace the earlier one instead of adding to
    // it. Each name must be exactly four characters, with at most 16 names. "NgsLayout FORM TAGS"
    // gives two entries, and a bare "NgsLayout" gives an empty list with hasLayout set.
    e.layout.clear();
    for (string_view t = nextToken(rest); !t.empty(); t = nextToken(rest)) {
      if (t.size() != 4 || e.layout.size() >= 16) return fail("bad subchunk name \"" + std::string(t) + "\" in NgsLayout");
      e.layout.emplace_back(t);
    }
    return true;
  }
  if (key == "Ripple") {
    // Nine numbers: axis x, y, z, centre x, y, z, speed, wavelength and mode. For example, "Ripple
    // 0 1 0 0 0 0 2 10 3" gives axis (0,1,0), speed 2, wavelength 10 and mode 3.
    double v[9];
    if (!readNumbers(rest, v, 9, "Ripple")) return false;
    if (v[8] != std::floor(v[8]) || v[8] < 0 || v[8] > 255) return fail("Ripple mode must be a whole number from 0 to 255");
    e.hasRipple = true;
    for (int i = 0; i < 3; i++) {
      e.rippleAxis[i] = v[i];
      e.rippleCentre[i] = v[3 + i];
    }
    e.rippleSpeed = v[6];
    e.rippleWavelength = v[7];
    e.rippleMode = static_cast<int>(v[8]);
    return true;
  }
  if (key == "RippleAmplitude") return readScalar(rest, e.rippleAmplitude, "RippleAmplitude");
  if (key == "RadialRipple") return readInt(rest, e.radialRipple, 0, 1, "RadialRipple");
  if (key == "HeightField") return readInt(rest, e.heightField, 0, 1, "HeightField");
  if (key == "DissolveDrawing") return readInt(rest, e.dissolveDrawing, 0, 1, "DissolveDrawing");
  if (key == "MorphChain") return readInt(rest, e.morphChain, 0, 255, "MorphChain");
  if (key == "LightFlags") return readInt(rest, e.lightFlags, 0, ngs::kLightFlags, "LightFlags");
  if (key == "Particles") {
    double v[2];
    if (!readNumbers(rest, v, 2, "Particles")) return false;
    // -1 is allowed alongside indices 0 to 65534.
    if (v[1] != std::floor(v[1]) || v[1] < -1 || v[1] > 65534)
      return fail("Particles drift object must be an object index from 0 to 65534, or -1");
    e.hasParticles = true;
    e.particleLifetime = v[0];
    e.particleDrift = static_cast<int>(v[1]);
    e.particleLine = lineNumber();
    return true;
  }
  if (key == "ParentBone") {
    // The line is recorded before the range check, so it is set even when the value is refused,
    // which ends parsing anyway.
    e.parentBoneLine = lineNumber();
    return readInt(rest, e.parentBone, -1, 65535, "ParentBone");
  }
  if (key == "NgsCameras") return readInt(rest, e.headerCameras, 0, 65535, "NgsCameras");
  return fail("unknown key \"" + std::string(key) + "\" in the " + LWS_ENGINE_SECTION + " section");
}

// Reads exactly n tokens, all from this one line, unlike number(), which runs across lines. Tokens
// after the nth are not checked.
bool Reader::readNumbers(string_view rest, double* out, int n, const char* what) {
  for (int i = 0; i < n; i++) {
    string_view t = nextToken(rest);
    if (t.empty()) return fail(std::string("missing numbers in ") + what);
    if (!parseNumber(t, out[i])) return badNumber(t, what);
  }
  return true;
}

// "{ Envelope", the key count, "Key" lines, "Behaviors", "}".
bool Reader::readEnvelopeBlock(LwsEnvelope& env, const char* what) {
  string_view line;
  // The opening line only has to start with "{".
  if (!take(line) || line.substr(0, 1) != "{") return fail(std::string("envelope block missing in ") + what);
  // Clearing pending keeps leftover tokens of an earlier record from being read as the key count.
  // The count therefore comes from the next line that starts with a number.
  pending = {};
  int n;
  // With perItem 16 the limit is the lines left plus one, which matches one Key line per key.
  if (!count(n, what, 16)) return false;
  int nLine = countLine;
  if (!endOfRecord(what)) return false;
  env.keys.clear();
  // Pre and post stay 1 unless a Behaviors line in this block says otherwise.
  env.pre = env.post = 1;
  for (int i = 0; i < n; i++) {
    if (!take(line)) return fail(std::string("file ends inside an envelope of ") + what);
    string_view rest = line;
    if (nextToken(rest) != "Key") return fail(std::string("\"Key\" line expected in ") + what);
    LwsKey k;
    k.line = lineNumber();
    double shape;
    // readNumbers takes rest by value and does not advance it, so each nextToken after it moves
    // past the number just read. For example, "Key 1 0.5 0 ..." gives value 1, time 0.5 and shape
    // 0, and up to six parameters follow.
    if (!readNumbers(rest, &k.value, 1, what)) return false;
    nextToken(rest);
    if (!readNumbers(rest, &k.time, 1, what)) return false;
    nextToken(rest);
    if (!readNumbers(rest, &shape, 1, what)) return false;
    nextToken(rest);
    // Only whole shapes from 0 to 5 are kept. Anything else becomes -1 and is refused on the next
    // line.
    k.shape = shape >= 0 && shape <= 5 && shape == std::floor(shape) ? static_cast<int>(shape) : -1;
    if (k.shape < 0) return fail(std::string("unknown key shape in ") + what);
    // With fewer than six parameters, the remaining p entries keep their defaults. Any beyond six
    // are ignored.
    for (int p = 0; p < 6; p++) {
      string_view t = nextToken(rest);
      if (t.empty()) break;
      if (!parseNumber(t, k.p[p])) return badNumber(t, what);
    }
    // Times must be strictly increasing, so two keys at the same time are refused.
    if (!env.keys.empty() && !(k.time > env.keys.back().time)) return fail(std::string("key times not increasing in ") + what);
    env.keys.push_back(k);
  }
  // Behaviours and whatever else the block holds, up to its end.
  for (;;) {
    if (!take(line)) return fail(std::string("envelope block of ") + what + " not closed");
    if (line == "}") return true;
    if (line[0] == '{') {
      if (!skipBlock()) return false;
      continue;
    }
    string_view rest = line;
    string_view key = nextToken(rest);
    // A Key line after the counted keys means the count was too small. The error is placed on the
    // count's line.
    if (key == "Key") return countTooSmall(nLine, n, what);
    // Only Behaviors is read here. Other lines in the block are passed over without a note.
    if (key == "Behaviors") {
      double b[2];
      if (!readNumbers(rest, b, 2, what) || !behaviours(b, 2, what)) return false;
      env.pre = static_cast<int>(b[0]);
      env.post = static_cast<int>(b[1]);
    }
  }
}

// Behaviour codes: whole numbers from 0 to 5.
bool Reader::behaviours(const double* b, int n, const char* what) {
  // Negative, above 5, or fractional values fail. For example, 1.5 is refused.
  for (int i = 0; i < n; i++)
    if (b[i] < 0 || b[i] > 5 || b[i] != std::floor(b[i])) return fail(std::string("unknown behaviour in ") + what);
  return true;
}

// Version 1: channel count, key count, per key the values then frame, linear, T, C, B;
// "EndBehavior n" follows.
bool Reader::readOldKeys(LwsTrack& track, int wanted, const char* what) {
  int channels, n;
  // Each key needs one number per channel plus frame, linear, tension, continuity and bias, which
  // gives the channels+5 below. With 9 channels and 10 lines left, the key limit is 176/14, about
  // 12.6, so 12.
  if (!count(channels, what, 1)) return false;
  if (channels < 1 || channels > MAX_CHANNELS) return fail(std::string("channel count out of range in ") + what);
  if (!count(n, what, channels + 5)) return false;
  int nLine = countLine;
  track.oldForm = true;
  track.oldKeys.clear();
  for (int i = 0; i < n; i++) {
    LwsOldKey k;
    // For a nine-channel track, channels 6 to 8 start at 1 and the others at 0. Values the file
    // does not supply keep these starting values.
    for (int c = 0; c < wanted; c++) k.values[c] = wanted == 9 && c >= 6 ? 1 : 0;
    for (int c = 0; c < channels; c++)
      if (!number(c < 9 ? k.values[c] : k.frame, what)) return false;
    double linear;
    // number() reads across line breaks, so one key may span several lines.
    if (!number(k.frame, what) || !number(linear, what) || !number(k.tension, what) || !number(k.continuity, what) ||
        !number(k.bias, what))
      return false;
    k.linear = linear != 0;
    if (!(std::fabs(k.frame) <= LARGEST_KEY_FRAME)) return fail(std::string("key frame out of range in ") + what);
    if (!track.oldKeys.empty() && !(k.frame > track.oldKeys.back().frame))
      return fail(std::string("key frames not increasing in ") + what);
    // The engine keeps whole frames: two keys may not round to the same one.
    if (!track.oldKeys.empty() && std::lround(k.frame) <= std::lround(track.oldKeys.back().frame))
      return fail("key frames " + numberText(track.oldKeys.back().frame) + " and " + numberText(k.frame) + " in " +
                  what + " round to the same whole frame");
    track.oldKeys.push_back(k);
  }
  if (!endOfRecord(what)) return false;
  // Another number line after the last counted key means there are more keys than the count said.
  // The error is placed on the count's line.
  if (numberLineFollows()) return countTooSmall(nLine, n, what);
  string_view line;
  // nextToken works on the peeked copy. take() then reads the same line again, because peek
  // restored at.
  if (peek(line) && nextToken(line) == "EndBehavior") {
    take(line);
    string_view rest = line;
    nextToken(rest);
    double e;
    if (!readNumbers(rest, &e, 1, what)) return false;
    // 0 and 2 are kept as they are, and any other value becomes 1. For example, 3 becomes 1.
    track.endBehaviour = e == 0 ? 0 : e == 2 ? 2 : 1;
  }
  return true;
}

// Version 2: channel count, then per channel its key count and keys of value, time (s) and
// four numbers (the last three tension, continuity, bias); "Pre/PostBehavior" pairs follow.
bool Reader::readListKeys(LwsTrack& track, int /*wanted*/, const char* what) {
  int channels;
  // wanted is not used by this form. Each key has six numbers, which is the perItem given for the
  // key counts.
  if (!count(channels, what, 1)) return false;
  if (channels < 1 || channels > MAX_CHANNELS) return fail(std::string("channel count out of range in ") + what);
  // Each count stands on a line of its own and each key on one line: a line of several
  // numbers where a count belongs is a key the count before did not announce.
  int previousCount = 0, previousLine = 0;
  for (int c = 0; c < channels; c++) {
    if (c > 0) {
      if (!endOfRecord(what)) return false;
      string_view next;
      // The comma operator discards the first token, so the test is whether a second token exists.
      // A line with two or more numbers where a count belongs is a key, so the previous count was
      // too small.
      if (peek(next) && (nextToken(next), !nextToken(next).empty())) return countTooSmall(previousLine, previousCount, what);
    }
    int n;
    if (!count(n, what, 6)) return false;
    previousCount = n;
    previousLine = countLine;
    LwsEnvelope& env = track.channel[c];
    track.hasChannel[c] = true;
    env.keys.clear();
    for (int i = 0; i < n; i++) {
      LwsKey k;
      // The third number of each key is read and not kept. The remaining three go to p[0..2].
      double unused;
      if (!number(k.value, what)) return false;
      // This is set after the value is read, so the key's line is the line holding its first
      // number.
      k.line = lineNumber();
      if (!number(k.time, what) || !number(unused, what) || !number(k.p[0], what) ||
          !number(k.p[1], what) || !number(k.p[2], what))
        return false;
      if (!env.keys.empty() && !(k.time > env.keys.back().time))
        return fail(std::string("key times not increasing in ") + what);
      env.keys.push_back(k);
    }
  }
  if (!endOfRecord(what)) return false;
  if (numberLineFollows()) return countTooSmall(previousLine, previousCount, what);
  string_view line;
  if (peek(line) && nextToken(line) == "Pre/PostBehavior") {
    take(line);
    string_view rest = line;
    nextToken(rest);
    // One pre/post pair per channel, in channel order.
    double b[2 * MAX_CHANNELS];
    // Exactly 2 * channels numbers must be on the line. For example, 3 channels need 6. The
    // 18-slot buffer covers the 9-channel limit.
    if (!readNumbers(rest, b, 2 * channels, what) || !behaviours(b, 2 * channels, what)) return false;
    for (int c = 0; c < channels; c++) {
      track.channel[c].pre = static_cast<int>(b[2 * c]);
      track.channel[c].post = static_cast<int>(b[2 * c + 1]);
    }
  }
  return true;
}

// Versions 3 to 5: "NumChannels n", then "Channel k" lines each with its envelope block.
bool Reader::readNewMotion(LwsTrack& track, const char* what) {
  string_view line;
  if (!take(line)) return fail(std::string("file ends in ") + what);
  string_view rest = line;
  if (nextToken(rest) != "NumChannels") return fail(std::string("\"NumChannels\" expected in ") + what);
  double n;
  if (!readNumbers(rest, &n, 1, what)) return false;
  // Each channel needs at least one line, so the count cannot exceed the lines left.
  if (n < 0 || n != std::floor(n) || n > static_cast<double>(linesLeft())) return fail(std::string("channel count in ") + what + " is more than the file holds");
  // Channels the file leaves out keep their defaults (hand-written scenes list only some).
  for (int i = 0; i < static_cast<int>(n); i++) {
    // The loop stops at the first line that is not "Channel", so fewer channels than NumChannels
    // are accepted.
    if (!peek(line) || nextToken(line) != "Channel") break;
    take(line);
    rest = line;
    double channel;
    if (nextToken(rest) != "Channel" || !readNumbers(rest, &channel, 1, what))
      return fail(std::string("\"Channel\" expected in ") + what);
    LwsEnvelope scratch;
    // A channel index that is fractional or outside 0 to 8 still has its block read, into scratch,
    // and is then dropped. A repeated index replaces the earlier one, because readEnvelopeBlock
    // clears its keys.
    bool used = channel >= 0 && channel < MAX_CHANNELS && channel == std::floor(channel);
    int c = used ? static_cast<int>(channel) : 0;
    if (!readEnvelopeBlock(used ? track.channel[c] : scratch, what)) return false;
    if (used) track.hasChannel[c] = true;
    else note("channels beyond the ninth");
  }
  return true;
}

bool Reader::readMotion(LwsTrack& track, int wanted, const char* what) {
  // Clearing pending means the rest of the keyword line is not read. The motion's numbers start on
  // the next line.
  track.line = lineNumber();
  pending = {};
  if (doc.version >= 3) return readNewMotion(track, what);
  if (doc.version == 2) return readListKeys(track, wanted, what);
  return readOldKeys(track, wanted, what);
}

// A number, or "(envelope)" and the envelope in the version's form.
bool Reader::readScalar(string_view rest, LwsTrack& track, const char* what) {
  // Resetting the track makes a repeated keyword replace the earlier value. A plain number such as
  // "LightIntensity 0.8" becomes a single key holding 0.8 at the key's default time.
  track = LwsTrack();
  track.line = lineNumber();
  string_view t = nextToken(rest);
  if (t == "(envelope)") {
    if (doc.version >= 3) {
      track.hasChannel[0] = true;
      // From version 3, the block follows directly, with no NumChannels line, and fills channel 0.
      return readEnvelopeBlock(track.channel[0], what);
    }
    // Versions 1 and 2 use the motion forms with one wanted channel.
    return readMotion(track, 1, what);
  }
  double v;
  if (t.empty()) return fail(std::string("missing value of ") + what);
  if (!parseNumber(t, v)) return badNumber(t, what);
  track.hasChannel[0] = true;
  LwsKey k;
  k.value = v;
  track.channel[0].keys.push_back(k);
  return true;
}

// A parameter the engine holds as one number: an envelope gives its value at its first key.
bool Reader::readFirstValue(string_view rest, double& out, const char* what) {
  LwsTrack track;
  if (!readScalar(rest, track, what)) return false;
  // A track with no keys gives 0. For example, an envelope with keys 0.2 then 0.9 gives 0.2 and
  // adds a note.
  if (track.oldForm) out = track.oldKeys.empty() ? 0 : track.oldKeys[0].values[0];
  else out = track.channel[0].keys.empty() ? 0 : track.channel[0].keys[0].value;
  if (track.oldForm || track.channel[0].keys.size() > 1) note(std::string("envelopes of ") + what + " (first value used)");
  return true;
}

// Typed references are hex ids, marked Baked from version 4 and Typed before it. Untyped ones are
// whole object numbers within ±1e9. For example, "ParentObject 2" is stored as Ordinal1 in version
// 2 and as Ordinal0 in version 3.
bool Reader::readRef(string_view rest, LwsRef& ref, bool typed, const char* what) {
  ref.line = lineNumber();
  string_view t = nextToken(rest);
  if (typed) {
    if (!parseHex(t, ref.value)) return fail(std::string("bad item id \"") + std::string(t) + "\" in " + what);
    ref.form = doc.version >= 4 ? LwsRefForm::Baked : LwsRefForm::Typed;
    return true;
  }
  double v;
  if (!parseNumber(t, v) || v != std::floor(v) || std::fabs(v) > 1e9)
    return fail(std::string("bad object number \"") + std::string(t) + "\" in " + what);
  if (v < 0) {  // -1 and below: no item
    ref.form = LwsRefForm::None;
    return true;
  }
  ref.form = doc.version >= 3 ? LwsRefForm::Ordinal0 : LwsRefForm::Ordinal1;
  ref.value = static_cast<uint32_t>(v);
  return true;
}

// The baked id on a declaring line of versions 4 and 5 (8 hex digits before the rest).
bool Reader::readId(string_view& rest, bool& hasId, uint32_t& id, bool nameFollows) {
  // The token must be exactly 8 hex digits. With nameFollows set, something must also remain after
  // it, so "LoadObject 1000000A" keeps "1000000A" as the name and has no id. When no id is found,
  // rest is left as it was, and the result is always true.
  if (doc.version < 4) return true;
  string_view copy = rest;
  string_view t = nextToken(copy);
  if (t.size() == 8 && parseHex(t, id) && (!nameFollows || !trim(copy).empty())) {
    hasId = true;
    rest = trim(copy);
  }
  return true;
}

bool Reader::lightLine(LwsLight& l, string_view key, string_view rest, bool& handled) {
  handled = true;
  // Versions 1 and 2 give colours from 0 to 255. For example, 255 128 0 becomes 1, about 0.502,
  // and 0.
  double scale = doc.version >= 3 ? 1.0 : 1.0 / 255.0;
  if (key == "LightMotion") return readMotion(l.motion, 9, "LightMotion");
  if (key == "LightColor") {
    l.colourLine = lineNumber();
    if (!readNumbers(rest, l.colour, 3, "LightColor")) return false;
    for (double& c : l.colour) c *= scale;
    return true;
  }
  if (key == "LgtIntensity" || key == "LightIntensity") return readScalar(rest, l.intensity, "LightIntensity");
  if (key == "LightType") {
    double t;
    if (!readNumbers(rest, &t, 1, "LightType")) return false;
    // Values outside 0 to 4 become 1. Fractional values inside the range are cut down by the cast,
    // so 2.7 becomes 2.
    l.type = static_cast<int>(t >= 0 && t <= 4 ? t : 1);
    return true;
  }
  // The line is recorded for either keyword before its value is read.
  if (key == "Falloff" || key == "LightRange") l.falloffLine = lineNumber();
  if (key == "Falloff") return readFirstValue(rest, l.falloff, "Falloff");
  if (key == "LightFalloffType") {
    double t;
    if (!readNumbers(rest, &t, 1, "LightFalloffType")) return false;
    // Values above 0 and below 4 are cut down to an int, so 3.9 becomes 3 and 0.5 becomes 0.
    // Anything else becomes 0.
    l.falloffType = t > 0 && t < 4 ? static_cast<int>(t) : 0;
    return true;
  }
  if (key == "LightRange") return readFirstValue(rest, l.range, "LightRange");
  if (key == "ConeAngle" || key == "LightConeAngle") return readScalar(rest, l.cone, "LightConeAngle");
  if (key == "EdgeAngle" || key == "LightEdgeAngle") return readFirstValue(rest, l.edge, "LightEdgeAngle");
  if (key == "LensFlare") {
    double v;
    if (!readNumbers(rest, &v, 1, "LensFlare")) return false;
    l.flare = v != 0;
    return true;
  }
  if (key == "FlareIntensity") return readFirstValue(rest, l.flareIntensity, "FlareIntensity");
  if (key == "LensFlareOptions") {
    double v;
    if (!readNumbers(rest, &v, 1, "LensFlareOptions")) return false;
    // Values from 0 to below 65536 are kept, and any other value becomes 0.
    l.flareOptions = v >= 0 && v < 65536 ? static_cast<int>(v) : 0;
    return true;
  }
  if (key == "FlareRingColor") {
    if (!readNumbers(rest, l.ringColour, 3, "FlareRingColor")) return false;
    for (double& c : l.ringColour) c *= scale;
    return true;
  }
  if (key == "FlareRingSize") return readFirstValue(rest, l.ringSize, "FlareRingSize");
  if (key == "ShadowType" || key == "ShadowCasting") return readInt(rest, l.shadowType, 0, 2, "ShadowType");
  handled = false;
  return true;
}

// Keywords that belong to the item declared last.
bool Reader::itemLine(string_view key, string_view rest, bool& handled) {
  // A bone takes only a parent. A target line on a bone, or any reference line before an item
  // exists, leaves ref null, and the line is left unhandled.
  handled = true;
  bool typed = key == "ParentItem" || key == "TargetItem";
  if (key == "ParentObject" || key == "ParentItem" || key == "TargetObject" || key == "TargetItem") {
    bool parent = key[0] == 'P';
    LwsRef* ref = nullptr;
    switch (current) {
      case OBJECT: ref = parent ? &doc.objects.back().parent : &doc.objects.back().target; break;
      case LIGHT: ref = parent ? &doc.lights.back().parent : &doc.lights.back().target; break;
      case CAMERA: ref = parent ? &doc.cameras.back().parent : &doc.cameras.back().target; break;
      case BONE:
        if (parent) ref = &doc.bones.back().parent;
        break;
      default: break;
    }
    if (!ref) {
      handled = false;
      return true;
    }
    return readRef(rest, *ref, typed, parent ? "parent reference" : "target reference");
  }
  if (current == OBJECT) {
    LwsObject& o = doc.objects.back();
    if (key == "ObjectMotion") return readMotion(o.motion, 9, "ObjectMotion");
    if (key == "PivotPoint" || key == "PivotPosition") return readNumbers(rest, o.pivot, 3, "PivotPosition");
    if (key == "ShadowOptions") {
      double v;
      if (!readNumbers(rest, &v, 1, "ShadowOptions")) return false;
      o.shadowOptions = v >= 0 && v < 256 ? static_cast<int>(v) : 0;
      return true;
    }
    if (key == "ObjDissolve" || key == "ObjectDissolve") {
      o.hasDissolve = true;
      return readScalar(rest, o.dissolve, "ObjectDissolve");
    }
    if (key == "Metamorph" || key == "MorphAmount") {
      o.hasMorph = true;
      return readScalar(rest, o.morph, "MorphAmount");
    }
    if (key == "MorphTarget") {
      // From version 5 the morph target is a hex id, and before that an object number.
      if (doc.version >= 5) return readRef(rest, o.morphTarget, true, "MorphTarget");
      if (!readRef(rest, o.morphTarget, false, "MorphTarget")) return false;
      return true;
    }
    if (key == "MTSEMorphing") {
      double v;
      if (!readNumbers(rest, &v, 1, "MTSEMorphing")) return false;
      o.morphOption = v != 0;
      return true;
    }
    if (key == "ItemActive") {
      int v;
      if (!readInt(rest, v, 0, 1, "ItemActive")) return false;
      o.active = v != 0;
      return true;
    }
    if (key == "UnseenByCamera") {
      int v;
      if (!readInt(rest, v, 0, 1, "UnseenByCamera")) return false;
      o.unseenByCamera = v != 0;
      return true;
    }
    if (key == "BoneFalloffType") {
      double v;
      if (!readNumbers(rest, &v, 1, "BoneFalloffType")) return false;
      o.boneFalloff = v >= 0 && v < 256 ? static_cast<int>(v) : 0;
      return true;
    }
  }
  // lightLine sets handled itself. Keys that match nothing for the current kind fall through to
  // handled = false below.
  if (current == LIGHT) return lightLine(doc.lights.back(), key, rest, handled);
  if (current == CAMERA) {
    LwsCamera& c = doc.cameras.back();
    if (key == "CameraMotion") return readMotion(c.motion, 9, "CameraMotion");
    if (key == "ZoomFactor") return readScalar(rest, c.zoom, "ZoomFactor");
  }
  if (current == BONE) {
    LwsBone& b = doc.bones.back();
    if (key == "BoneMotion") return readMotion(b.motion, 9, "BoneMotion");
    if (key == "BoneRestPosition") return readNumbers(rest, b.restPosition, 3, "BoneRestPosition");
    if (key == "BoneRestDirection") return readNumbers(rest, b.restDirection, 3, "BoneRestDirection");
    if (key == "BoneRestLength") return readFirstValue(rest, b.restLength, "BoneRestLength");
    if (key == "BoneStrength") return readFirstValue(rest, b.strength, "BoneStrength");
    if (key == "ScaleBoneStrength") {
      double v;
      if (!readNumbers(rest, &v, 1, "ScaleBoneStrength")) return false;
      b.scaleStrength = v != 0;
      return true;
    }
  }
  handled = false;
  return true;
}

// Dispatches one trimmed, non-blank line. Declaring keywords push a new item and set current, and
// the keywords that follow apply to that item.
bool Reader::line(string_view text) {
  if (text[0] == '{') {
    note("brace blocks");
    return skipBlock();
  }
  if (text == "}") return fail("\"}\" without a block");
  string_view rest = text;
  string_view key = nextToken(rest);
  rest = trim(rest);
  if (key == "Plugin") {
    string_view words = rest;
    // After the class, the second word is skipped. The rest of the line, compared whole, picks out
    // the engine's own section.
    string_view pluginClass = nextToken(words);
    nextToken(words);
    if (trim(words) == LWS_ENGINE_SECTION) return readEngineSection(pluginClass);
    note("plug-in sections");
    return skipPlugin();
  }
  if (key == "LoadObject" || key == "LoadObjectLayer" || key == "AddNullObject") {
    LwsObject o;
    o.line = lineNumber();
    // LoadObjectLayer has a layer number before the optional id and the name. The name is the rest
    // of the line, spaces included.
    if (key == "LoadObjectLayer") {
      double layer;
      string_view t = nextToken(rest);
      if (!parseNumber(t, layer) || layer != std::floor(layer) || layer < 0 || layer > 65535)
        return fail("bad layer number in LoadObjectLayer");
      o.layer = static_cast<int>(layer);
      rest = trim(rest);
    }
    readId(rest, o.hasId, o.id, true);
    o.isNull = key == "AddNullObject";
    o.path = std::string(rest);
    if (o.path.empty()) return fail(std::string("missing name in ") + std::string(key));
    doc.objects.push_back(std::move(o));
    current = OBJECT;
    return true;
  }
  if (key == "AddLight") {
    LwsLight l;
    l.line = lineNumber();
    readId(rest, l.hasId, l.id);
    doc.lights.push_back(l);
    current = LIGHT;
    return true;
  }
  // Only in version 1 does ShowCamera declare a camera. From version 2 it falls through to
  // itemLine and is noted.
  if (key == "AddCamera" || (key == "ShowCamera" && doc.version < 2)) {
    LwsCamera c;
    c.line = lineNumber();
    if (key == "AddCamera") readId(rest, c.hasId, c.id);
    doc.cameras.push_back(c);
    current = CAMERA;
    return true;
  }
  if (key == "AddBone") {
    if (doc.objects.empty()) return fail("bone declared before any object");
    LwsBone b;
    b.line = lineNumber();
    readId(rest, b.hasId, b.id);
    // A bone belongs to the object declared last.
    b.object = static_cast<int>(doc.objects.size()) - 1;
    doc.bones.push_back(b);
    current = BONE;
    return true;
  }
  if (key == "FirstFrame" || key == "LastFrame") {
    double v;
    if (!readNumbers(rest, &v, 1, "the frame range")) return false;
    // Frames must be whole and within ±1e6. The line is kept for the range check after parsing.
    if (v != std::floor(v) || std::fabs(v) > 1e6) return fail("frame number out of range");
    (key == "FirstFrame" ? doc.firstFrame : doc.lastFrame) = static_cast<int>(v);
    (key == "FirstFrame" ? doc.firstFrameLine : doc.lastFrameLine) = lineNumber();
    return true;
  }
  if (key == "FramesPerSecond") {
    if (!readNumbers(rest, &doc.framesPerSecond, 1, "FramesPerSecond")) return false;
    // The engine holds the rate as a float: one that rounds to 0 there is no rate.
    if (!(doc.framesPerSecond > 0 && doc.framesPerSecond <= 1000 && static_cast<float>(doc.framesPerSecond) > 0))
      return fail("FramesPerSecond out of range");
    return true;
  }
  if (key == "AmbientColor") {
    doc.ambientColourLine = lineNumber();
    if (!readNumbers(rest, doc.ambientColour, 3, "AmbientColor")) return false;
    // Versions 1 and 2 give ambient colour from 0 to 255, scaled here to 0 to 1.
    if (doc.version < 3)
      for (double& c : doc.ambientColour) c /= 255.0;
    return true;
  }
  if (key == "EnableLensFlares" || key == "EnableShadowMaps") {
    int v;
    if (!readInt(rest, v, 0, 1, key == "EnableLensFlares" ? "EnableLensFlares" : "EnableShadowMaps")) return false;
    (key == "EnableLensFlares" ? doc.lensFlares : doc.shadowMaps) = v != 0;
    return true;
  }
  if (key == "AmbIntensity" || key == "AmbientIntensity") return readScalar(rest, doc.ambientIntensity, "AmbientIntensity");
  // Any line that is not a scene keyword goes to itemLine. When nothing takes it, a note is made
  // once.
  bool handled = false;
  if (!itemLine(key, rest, handled)) return false;
  if (!handled) note("keywords the engine has no use for");
  return true;
}

// CRLF counts as one break, and a lone CR or LF each ends a line. For example, "a\r\nb\rc\n" gives
// a, b and c. A final line with no break is still added, and a trailing break adds no empty line.
void splitLines(const char* text, int32_t length, std::vector<string_view>& lines) {
  int32_t start = 0;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text + start, static_cast<size_t>(i - start));
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') i++;
    start = i + 1;
  }
  if (start < length) lines.emplace_back(text + start, static_cast<size_t>(length - start));
}

// Key times to frames: seconds from version 2 on; 2-D Bezier handles hold times too. Frames
// are bounded as version 1's are; false with the line of a key beyond them.
bool timesToFrames(LwsTrack& track, double fps, LwsDocument& doc) {
  // Each key time is multiplied by fps. For example, 2.5 s at 30 fps is frame 75. There is no
  // Reader here, so the error is written to doc directly. Only channel envelopes are converted.
  for (LwsEnvelope& env : track.channel)
    for (LwsKey& k : env.keys) {
      double seconds = k.time;
      k.time *= fps;
      if (!(std::fabs(k.time) <= LARGEST_KEY_FRAME)) {
        doc.errorLine = k.line;
        doc.error = "key time " + numberText(seconds) + " s is frame " + numberText(k.time) +
                    ", beyond the frames a scene may key (-1000000 to 1000000)";
        return false;
      }
      // With shape 5, p[0] and p[2] hold times, so they are scaled as well.
      if (k.shape == 5) {
        k.p[0] *= fps;
        k.p[2] *= fps;
      }
    }
  return true;
}

}  // namespace

bool parseLws(const char* text, int32_t length, LwsDocument& doc) {
  // The document is reset first so nothing from an earlier parse remains. Null text or a negative
  // length counts as empty, which then fails on the missing "LWSC".
  doc = LwsDocument();
  Reader r(doc);
  if (!text || length < 0) length = 0;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {  // a UTF-8 byte order mark
    text += 3;
    length -= 3;
  }
  splitLines(text, length, r.lines);
  string_view line;
  if (!r.take(line) || line != "LWSC") return r.fail("not a LightWave scene (no \"LWSC\")");
  double version;
  // The second non-blank line must be a whole number from 1 to 5.
  if (!r.take(line) || !parseNumber(line, version) || version < 1 || version > 5 || version != std::floor(version))
    return r.fail("unknown scene version");
  doc.version = static_cast<int>(version);
  // Each line is dispatched until the text ends or the first failure.
  while (r.take(line))
    if (!r.line(line)) return false;
  // The range is refused on the later of its two lines (the one that broke it).
  int rangeLine = std::max(doc.firstFrameLine, doc.lastFrameLine);
  if (doc.lastFrame < doc.firstFrame) {
    // Setting at makes fail() report this line.
    r.at = static_cast<size_t>(rangeLine);
    return r.fail("LastFrame comes before FirstFrame");
  }
  // The subtraction is done in long long so that wide ranges cannot overflow int. For example, 0
  // to 65535 is accepted as 65536 frames, while -1000000 to 1000000 is refused.
  if (static_cast<long long>(doc.lastFrame) - doc.firstFrame > 65535) {
    r.at = static_cast<size_t>(rangeLine);
    return r.fail("frame range longer than 65536 frames");
  }
  // Version-1 keys already hold frames, so only version 2 and later are converted.
  if (doc.version >= 2) {
    double fps = doc.framesPerSecond;
    // The && stops at the first failure, so no later track is converted and doc.error keeps that
    // key's line. Values already collapsed by readFirstValue are plain numbers and are not
    // converted.
    bool ok = timesToFrames(doc.ambientIntensity, fps, doc);
    for (LwsObject& o : doc.objects)
      ok = ok && timesToFrames(o.engine.rippleAmplitude, fps, doc) && timesToFrames(o.motion, fps, doc) &&
           timesToFrames(o.dissolve, fps, doc) && timesToFrames(o.morph, fps, doc);
    for (LwsLight& l : doc.lights)
      ok = ok && timesToFrames(l.motion, fps, doc) && timesToFrames(l.intensity, fps, doc) &&
           timesToFrames(l.cone, fps, doc);
    for (LwsCamera& c : doc.cameras) ok = ok && timesToFrames(c.motion, fps, doc) && timesToFrames(c.zoom, fps, doc);
    for (LwsBone& b : doc.bones) ok = ok && timesToFrames(b.motion, fps, doc);
    if (!ok) return false;
  }
  return true;
}
