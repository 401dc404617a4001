// Named mutexes between processes of one user: a lock file in RuntimeFolder()/mutex held with
// an open-file-description lock. "Exists" means that a live process (this one included) holds it; a process that ends
// drops its locks with its descriptors, so a crashed program never leaves a stale mutex behind.
#pragma once

#include <string>

namespace XPlatform {

class TNamedMutex {
public:
  // Takes the mutex when no one holds it; AlreadyExists() tells when someone did (then this
  // object holds nothing). Owned() is false also when the lock file cannot be made.
  explicit TNamedMutex(const std::string& name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  bool AlreadyExists() const { return FExisted; }
  bool Owned() const { return FFd >= 0; }
  void Release();  // gives the mutex up (idempotent)
  const std::string& Name() const { return FName; }

private:
  std::string FName;
  int FFd = -1;
  bool FExisted = false;
};

// Whether a live process holds the named mutex (asked without taking it).
bool NamedMutexExists(const std::string& name);
// The lock file that stands for a name ("Local\Title" keeps its text, percent-encoded).
std::string NamedMutexPath(const std::string& name);

}  // namespace XPlatform
