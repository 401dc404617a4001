// The command line of quorvin-recover: subcommands, options, exit codes and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XRecover {

// Exit codes, as documented in --help and the README.
enum TExitCode : int {
  exFound = 0,          // files found (scan) or restored (restore), devices listed, image written
  exNothingFound = 1,   // the card was read and holds nothing of the chosen types
  exUsage = 2,          // a wrong command line
  exCardProblem = 3,    // the card or image cannot be read, is not a usable FAT card, or was lost
  exTargetProblem = 4,  // the target folder or file cannot be created or written
  exCancelled = 130,    // stopped with Ctrl-C
};

enum class TCommand { None, Help, Version, Devices, Scan, Restore, Image };

enum class TProgressMode { Auto, Bar, Lines, None };

struct TOptions {
  TCommand Command = TCommand::None;
  std::string Source;  // scan/restore: device or card image; image: the device
  std::string Target;  // restore: --to FOLDER; image: the image file
  // File types: each entry is a group ("images", "video", "audio") or an extension (".jpg" or
  // "jpg"). Empty means every type.
  std::vector<std::string> Types;
  std::vector<std::string> ExcludeTypes;
  int64_t Size = 0;          // --size for a device that reports none
  bool Json = false;         // scan/devices: JSON on stdout
  bool DeletedOnly = false;  // restore --deleted
  std::vector<int> Only;     // restore --only N,M,... (1-based numbers of the scan table)
  bool NoPrompt = false;     // never ask on the terminal (the damaged-card question stops)
  bool Yes = false;          // answer the damaged-card question with "continue"
  bool NoThumbnails = false;   // accepted from older scripts; pictures are drawn only with --check-pictures
  bool CheckPictures = false;
  bool Deep = false;  // after the directory passes, search the free space for files without entries  // decode every picture in full and report the damaged ones
  bool NoDates = false;        // restore: leave the restored files' times at the current time
  int Partition = 0;           // --partition N of a whole card with a partition table (0: choose)
  int Retries = 1;             // image --retries N: passes over the bad sectors after the first
  bool Resume = false;         // image --resume: continue FILE.incomplete from FILE.map
  bool NoTrailer = false;      // image --no-trailer: a plain copy of the card
  std::string Hash = "sha256"; // restore --hash sha256|md5|none
  bool SkipExisting = false;   // restore --skip-existing: a file already there with the same hash is skipped
  bool KeepFolders = false;    // restore --keep-folders: files go into their card folders under the target
  int CodePage = 850;          // scan/restore --code-page 437|850: how FAT short names read
  TProgressMode Progress = TProgressMode::Auto;
};

// Parses argv (without argv[0]). On a usage error answers false and sets error to one line.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error);

// "512", "64K", "1.5M", "2G", "2GiB", "1000000B": bytes (K/M/G/T are powers of 1024). False on
// anything else, on 0 and on overflow.
bool ParseSize(const std::string& text, int64_t& size);

// "3,7,12" or "3-5,9": the numbers (1-based, ascending, without duplicates). False on bad text.
bool ParseNumberList(const std::string& text, std::vector<int>& numbers);

std::string HelpText();
std::string VersionText();

}  // namespace XRecover
