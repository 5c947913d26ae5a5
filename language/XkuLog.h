// The language library's own log: one logging object per process for every manager, its own file
// "Trace Log/zvXkuLanguage.log", level names carrying the host's prefix, and an entry/exit trace.
#pragma once

namespace xku {

class Log {
 public:
  // Counts a user; the first opens the file in logDirectory (empty: the application directory).
  static void InitLogger(const char* logDirectory, const char* prefix);
  static void SetLogEntryPrefix(const char* prefix);
  // The user count drops; the last user closes the file.
  static void CleanupLogger();
  static void SetLevel(int level);
  static int Level();  // -1 while no file is open: nothing is written
  static bool Open();

  static void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// "[+]name - arguments" now and "[-]name" at the end of the scope, at the DEBUG level, indented by the
// calling thread's depth.
class EnterExit {
 public:
  EnterExit(const char* name, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));
  ~EnterExit();
  EnterExit(const EnterExit&) = delete;
  EnterExit& operator=(const EnterExit&) = delete;

 private:
  char name_[4096];
};

}  // namespace xku
