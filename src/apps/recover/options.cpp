/*
 * Turns the command line into a TOptions in two phases. A first loop separates option words from
 * positional words; an option's value comes either after "=" in the same word or from the next
 * word. The first positional word then chooses the command. Options that do not belong to that
 * command are refused, and the remaining positional words are checked by count and stored as
 * Source and Target. ParseSize and ParseNumberList turn the --size and --only texts into numbers,
 * and SplitList cuts the comma lists of --types, --exclude and --only.
 */
#include "apps/recover/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include "core/reflection.h"

namespace XRecover {

namespace {

// Splits at commas, trims white space at both ends of each part and drops parts that end up empty.
// The extra "," appended to text flushes the last part through the same branch. Example: " jpg,
// ,mov " gives ["jpg", "mov"], and ", ," gives an empty vector.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text + ",") {
    if (c == ',') {
      while (!cur.empty() && std::isspace(static_cast<unsigned char>(cur.back()))) cur.pop_back();
      size_t b = 0;
      while (b < cur.size() && std::isspace(static_cast<unsigned char>(cur[b]))) ++b;
      if (b < cur.size()) parts.push_back(cur.substr(b));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return parts;
}

}  // namespace

// Splits the text into a leading run of digits and dots (the number) and the rest (the unit). A
// trailing "ib" or "b" is dropped from the unit, so "k", "kb" and "kib" all mean 1024. Example:
// "1.5M" gives num "1.5" and unit "m", so 1.5 * 1048576 = 1572864 bytes.
bool ParseSize(const std::string& text, int64_t& size) {
  std::string t = XCore::XLowerCase(text);
  if (t.empty()) return false;
  size_t i = 0;
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
  const std::string num = t.substr(0, i);
  std::string unit = t.substr(i);
  // Rejects an empty number, "." alone, and numbers with two dots such as "1.2.3".
  if (num.empty() || std::count(num.begin(), num.end(), '.') > 1 || num == ".") return false;
  if (unit.size() >= 2 && unit.substr(unit.size() - 2) == "ib") unit = unit.substr(0, unit.size() - 2);
  else if (unit.size() >= 2 && unit.back() == 'b') unit.pop_back();
  else if (unit == "b") unit.clear();
  double mult = 1;
  if (unit.empty()) mult = 1;
  else if (unit == "k") mult = 1024.0;
  else if (unit == "m") mult = 1024.0 * 1024;
  else if (unit == "g") mult = 1024.0 * 1024 * 1024;
  else if (unit == "t") mult = 1024.0 * 1024 * 1024 * 1024;
  else return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(num.c_str(), &end);
  // The number holds only digits and one dot, so end normally reaches its end. errno catches
  // ERANGE on a huge number.
  if (errno || *end) return false;
  // Fractions of a byte are cut off, so "0.5" becomes 0 and is rejected by the next line.
  double bytes = std::floor(v * mult);
  // The negated test also rejects NaN. The 9.0e18 limit stays below the int64_t maximum (about
  // 9.22e18), so the cast cannot overflow.
  if (!(bytes >= 1) || bytes >= 9.0e18) return false;
  size = static_cast<int64_t>(bytes);
  return true;
}

// The std::set removes duplicates and sorts. Example: "7-9,3,8" gives {3, 7, 8, 9}.
bool ParseNumberList(const std::string& text, std::vector<int>& numbers) {
  std::set<int> set;
  auto parseInt = [](const std::string& s, int& out) {
    // At most nine digits keeps std::stoi below 2^31 - 1, so it cannot throw on overflow. Signs,
    // spaces and empty text fail the digit test, and 0 is refused by the next check.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return false;
    out = std::stoi(s);
    return out >= 1;
  };
  const auto parts = SplitList(text);
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    // Only the first dash splits a part. "3-4-5" leaves "4-5" as the upper bound, which fails the
    // digit test, and "-5" leaves an empty lower bound, which fails as well.
    size_t dash = part.find('-');
    int a = 0, b = 0;
    if (dash == std::string::npos) {
      if (!parseInt(part, a)) return false;
      set.insert(a);
    } else {
      // The span limit caps one range at 1,000,001 numbers, which bounds the loop below.
      if (!parseInt(part.substr(0, dash), a) || !parseInt(part.substr(dash + 1), b) || b < a || b - a > 1000000) return false;
      for (int n = a; n <= b; ++n) set.insert(n);
    }
  }
  numbers.assign(set.begin(), set.end());
  return true;
}

// A Help or Version command returns at once when its option is seen, so later words are not
// checked at all. Otherwise every word is read before any per-command check runs.
bool ParseOptions(const std::vector<std::string>& args, TOptions& o, std::string& error) {
  // Resets every field to its default. The per-command checks below rely on this: they tell
  // whether an option was given only by comparing it with its default.
  o = TOptions{};
  std::vector<std::string> positional;
  // Takes the value from after the first "=" when the word has one, which allows an empty value
  // with "--to=". Otherwise it consumes the next word by advancing the caller's i. It fails only
  // when no next word exists.
  auto need = [&](size_t& i, const std::string& name, std::string& value) {
    const std::string& a = args[i];
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      return true;
    }
    if (i + 1 >= args.size()) {
      error = "option " + name + " needs a value";
      return false;
    }
    value = args[++i];
    return true;
  };
  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--", any word is positional. Before it, a lone "-" and any word not starting with '-'
    // are positional too.
    if (onlyPositional || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    // Only the text before "=" is matched. For an option that takes a value, need() reads the part
    // after it.
    const std::string name = a.substr(0, a.find('='));
    std::string value;
    if (name == "--") {
      onlyPositional = true;
    } else if (name == "-h" || name == "--help") {
      o.Command = TCommand::Help;
      return true;
    } else if (name == "-V" || name == "--version") {
      o.Command = TCommand::Version;
      return true;
    } else if (name == "--json") {
      o.Json = true;
    } else if (name == "--deleted") {
      o.DeletedOnly = true;
    } else if (name == "--no-thumbnails") {
      o.NoThumbnails = true;
    } else if (name == "--deep") {
      o.Deep = true;
    } else if (name == "--check-pictures") {
      o.CheckPictures = true;
    } else if (name == "--no-dates") {
      o.NoDates = true;
    } else if (name == "--partition") {
      if (!need(i, name, value)) return false;
      char* end = nullptr;
      // An empty value is mapped to 0 so that it fails the range check, without calling strtol.
      // *end catches trailing text such as "2x".
      const long n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 1024) {
        error = "--partition takes a partition number such as 1, not '" + value + "'";
        return false;
      }
      o.Partition = int(n);
    } else if (name == "--retries") {
      if (!need(i, name, value)) return false;
      char* end = nullptr;
      // Here an empty value is mapped to -1, because 0 is a valid number of retries.
      const long n = value.empty() ? -1 : std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 0 || n > 100) {
        error = "--retries takes a number from 0 to 100, not '" + value + "'";
        return false;
      }
      o.Retries = int(n);
    } else if (name == "--resume") {
      o.Resume = true;
    } else if (name == "--skip-existing") {
      o.SkipExisting = true;
    } else if (name == "--keep-folders") {
      o.KeepFolders = true;
    } else if (name == "--code-page") {
      if (!need(i, name, value)) return false;
      if (value != "437" && value != "850") {
        error = "--code-page takes 437 or 850, not '" + value + "'";
        return false;
      }
      // std::stoi cannot fail here, because value is exactly "437" or "850".
      o.CodePage = std::stoi(value);
    } else if (name == "--no-trailer") {
      o.NoTrailer = true;
    } else if (name == "--hash") {
      if (!need(i, name, value)) return false;
      if (value != "sha256" && value != "md5" && value != "none") {
        error = "--hash takes sha256, md5 or none, not '" + value + "'";
        return false;
      }
      o.Hash = value;
    } else if (name == "--no-prompt") {
      o.NoPrompt = true;
    } else if (name == "-y" || name == "--yes") {
      o.Yes = true;
    } else if (name == "-q" || name == "--quiet") {
      o.Progress = TProgressMode::None;
    } else if (name == "--progress") {
      if (!need(i, name, value)) return false;
      if (value == "auto") o.Progress = TProgressMode::Auto;
      else if (value == "bar") o.Progress = TProgressMode::Bar;
      else if (value == "lines") o.Progress = TProgressMode::Lines;
      else if (value == "none") o.Progress = TProgressMode::None;
      else {
        error = "--progress takes auto, bar, lines or none, not '" + value + "'";
        return false;
      }
    } else if (name == "--to" || name == "-t") {
      if (!need(i, name, value)) return false;
      if (value.empty()) {
        error = "--to needs a folder";
        return false;
      }
      o.Target = value;
    } else if (name == "--size") {
      if (!need(i, name, value)) return false;
      // ParseSize assigns o.Size only on success, and on failure the parse stops anyway.
      if (!ParseSize(value, o.Size)) {
        error = "--size takes a size such as 2G, 512M or a number of bytes, not '" + value + "'";
        return false;
      }
    } else if (name == "--types" || name == "--type") {
      if (!need(i, name, value)) return false;
      auto list = SplitList(value);
      if (list.empty()) {
        error = name + " needs a list of groups or extensions";
        return false;
      }
      // Repeated --types (or --type) options add to one list instead of replacing it. --exclude
      // works the same way.
      o.Types.insert(o.Types.end(), list.begin(), list.end());
    } else if (name == "--exclude") {
      if (!need(i, name, value)) return false;
      auto list = SplitList(value);
      if (list.empty()) {
        error = "--exclude needs a list of groups or extensions";
        return false;
      }
      o.ExcludeTypes.insert(o.ExcludeTypes.end(), list.begin(), list.end());
    } else if (name == "--only") {
      if (!need(i, name, value)) return false;
      std::vector<int> nums;
      if (!ParseNumberList(value, nums)) {
        error = "--only takes file numbers such as 1,4,7-9, not '" + value + "'";
        return false;
      }
      // Each ParseNumberList result is already sorted and unique, but adding a second --only list
      // breaks that. So the merged list is sorted and deduplicated again.
      o.Only.insert(o.Only.end(), nums.begin(), nums.end());
      std::sort(o.Only.begin(), o.Only.end());
      o.Only.erase(std::unique(o.Only.begin(), o.Only.end()), o.Only.end());
    } else {
      error = "unknown option " + name;
      return false;
    }
  }

  // The command is the first positional word wherever it stands, so "--json scan card.img" and
  // "scan --json card.img" parse the same.
  if (positional.empty()) {
    error = "no command given (devices, scan, restore or image)";
    return false;
  }
  const std::string cmd = positional[0];
  positional.erase(positional.begin());
  // "help" skips every per-command check and ignores the other words.
  if (cmd == "help") {
    o.Command = TCommand::Help;
    return true;
  }
  if (cmd == "devices") o.Command = TCommand::Devices;
  else if (cmd == "scan") o.Command = TCommand::Scan;
  else if (cmd == "restore") o.Command = TCommand::Restore;
  else if (cmd == "image") o.Command = TCommand::Image;
  else {
    error = "unknown command '" + cmd + "' (devices, scan, restore or image)";
    return false;
  }

  const bool scanLike = o.Command == TCommand::Scan || o.Command == TCommand::Restore;
  // Writes the refusal into error and returns whether the option was misused, so that each check
  // fits on one line.
  auto refuse = [&](bool bad, const std::string& what) {
    if (bad) error = what + " is not an option of '" + cmd + "'";
    return bad;
  };
  // An option counts as given only when it differs from its default. So "--retries 1" or
  // "--code-page 850" pass silently with any command, while "--retries 2" with scan is refused.
  if (refuse(!o.Target.empty() && o.Command != TCommand::Restore, "--to")) return false;
  if (refuse((o.DeletedOnly || !o.Only.empty()) && o.Command != TCommand::Restore, o.DeletedOnly ? "--deleted" : "--only")) return false;
  if (refuse((!o.Types.empty() || !o.ExcludeTypes.empty()) && !scanLike, "--types")) return false;
  if (refuse(o.NoThumbnails && !scanLike, "--no-thumbnails")) return false;
  if (refuse(o.CheckPictures && !scanLike, "--check-pictures")) return false;
  if (refuse(o.Deep && !scanLike, "--deep")) return false;
  if (refuse(o.Partition != 0 && !scanLike, "--partition")) return false;
  if (refuse(o.NoDates && o.Command != TCommand::Restore, "--no-dates")) return false;
  // --size is allowed for scan, restore and image, and refused only for devices.
  if (refuse(o.Size != 0 && !scanLike && o.Command != TCommand::Image, "--size")) return false;
  const bool image = o.Command == TCommand::Image;
  if (refuse(o.Retries != 1 && !image, "--retries")) return false;
  if (refuse(o.Resume && !image, "--resume")) return false;
  if (refuse(o.NoTrailer && !image, "--no-trailer")) return false;
  // The hash default "sha256" is what identifies an explicit --hash here.
  if (refuse(o.Hash != "sha256" && o.Command != TCommand::Restore, "--hash")) return false;
  if (refuse(o.SkipExisting && o.Command != TCommand::Restore, "--skip-existing")) return false;
  if (refuse(o.KeepFolders && o.Command != TCommand::Restore, "--keep-folders")) return false;
  if (refuse(o.CodePage != 850 && !scanLike, "--code-page")) return false;
  // This cross-option check runs after the command checks, so it is reached only for restore.
  if (o.SkipExisting && o.Hash == "none") {
    error = "--skip-existing compares hashes; it cannot go with --hash none";
    return false;
  }

  switch (o.Command) {
    case TCommand::Devices:
      if (!positional.empty()) {
        error = "'devices' takes no arguments";
        return false;
      }
      break;
    case TCommand::Scan:
    case TCommand::Restore:
      // scan and restore take exactly one positional word after the command. restore also needs
      // --to, which is checked only once the source count is right.
      if (positional.size() != 1) {
        error = positional.empty() ? "'" + cmd + "' needs a SOURCE (a device such as /dev/sdb1, or a card image file)"
                                   : "'" + cmd + "' takes one SOURCE";
        return false;
      }
      o.Source = positional[0];
      if (o.Command == TCommand::Restore && o.Target.empty()) {
        error = "'restore' needs --to FOLDER";
        return false;
      }
      break;
    case TCommand::Image:
      if (positional.size() != 2) {
        error = "'image' needs a DEVICE and a FILE";
        return false;
      }
      o.Source = positional[0];
      o.Target = positional[1];
      break;
    // Help returned earlier, and Version returned inside the option loop, so only the four listed
    // commands reach this switch.
    default: break;
  }
  return true;
}

std::string VersionText() { return "quorvin-recover 4.0.0.1\n"; }

std::string HelpText() {
  return R"(Usage: quorvin-recover COMMAND [OPTIONS]

Brings back deleted photos, videos and sound files from FAT16, FAT32 and exFAT memory cards.
The card is only ever read.

Commands:
  devices                     list block devices and partitions (size, model, label,
                              file system, removable, whether you may read them)
  scan SOURCE                 list the files found on SOURCE, a device (/dev/sdb1, or the
                              whole card /dev/sdb) or a card image file
  restore SOURCE --to FOLDER  copy the files found on SOURCE into FOLDER (every file found,
                              unless --deleted, --only or --types narrow the choice)
  image DEVICE FILE           save the whole card into a card image file (with its
                              information trailer unless --no-trailer), reading past
                              bad sectors; FILE.map records what could not be read

Options:
  --types LIST        what to look for: groups and extensions (jpg, .mov, ...), separated
                      by commas; default: every type. The groups:
                        images  jpg heic heif avif webp cr3 cr2 crw nef nrw arw dng raf
                                orf rw2 pef srw x3f tif insp thm ...
                        video   mp4 mov mts m2ts avi 3gp mpg insv lrv ogv ...
                        audio   mp3 m4a wav ogg oga opus flac amr ...
  --exclude LIST      groups or extensions not to look for
  --size SIZE         the card's size (such as 2G or 512M) for a device that reports none
  --json              print JSON on stdout instead of a table or summary
  --deleted           restore: only files of deleted entries and lost folders
  --only N,M,...      restore: only the files of these numbers in the scan's table
                      (ranges such as 4-9 allowed; use the same --types as the scan)
  --partition N       a whole card or image with several FAT partitions: read number N
                      (scan lists them); the only FAT partition is chosen by itself
  --deep              also search the card's free space, cluster by cluster, for files
                      whose entries are gone (the whole card when its file system
                      cannot be read); slower: it reads the whole free space
  --check-pictures    decode every picture in full and mark the damaged ones (slower;
                      by default files are checked by their structure only)
  --no-dates          restore: give restored files the current time instead of the
                      times the card recorded
  --hash ALGORITHM    restore: sha256 (default), md5 or none: the hash of each restored
                      file in the output and in quorvin-report.csv/.xml
  --skip-existing     restore: a file already in FOLDER under the same name and with the
                      same hash is not written again (and reported as skipped)
  --keep-folders      restore: put each file into its card folder under FOLDER (made where
                      missing; files of lost folders and the root go into FOLDER itself);
                      by default every file goes into FOLDER itself
  --code-page CP      437 or 850 (default): the code page of the card's short (8.3) names
  --retries N         image: passes over the bad sectors after the first (default 1)
  --resume            image: continue FILE.incomplete where FILE.map says it stopped
  --no-trailer        image: a plain copy of the card, without the information trailer
  --no-prompt         never ask: on a damaged (very slow) card the scan stops
  -y, --yes           on a damaged card go on without asking
  --progress MODE     auto (a bar on a terminal, plain lines otherwise), bar, lines or none
  -q, --quiet         no progress
  -h, --help          this text
  -V, --version       the version

Progress goes to stderr; tables and JSON to stdout. Ctrl-C (or SIGTERM, SIGHUP) stops cleanly:
files restored so far stay complete, and no partly written file is left under its final name; a
second signal ends at once and removes the file being written.

Exit codes:
  0    files found (scan), restored (restore), listed (devices), image written (image;
       unreadable sectors are zeros there and listed in its map)
  1    nothing found of the chosen types
  2    wrong command line
  3    the card or image cannot be read, is not a FAT16/FAT32/exFAT card, its file system is
       damaged, or it was lost
  4    the target folder or file cannot be created or written (or lies on the card, or
       its parent folder is missing), or the output cannot be written
  130  stopped with Ctrl-C (143 SIGTERM, 129 SIGHUP: 128 + the signal)
)";
}

}  // namespace XRecover
