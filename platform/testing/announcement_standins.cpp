// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the stand-ins and reading back their records.
#include "testing/announcement_standins.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace testing_support {

namespace {

// Starts helper processes that stand in for the notification and speech services, and reads back
// what they recorded. Each start removes the old record file, spawns the program and waits until
// the file appears, which is the sign that it is ready; the destructor stops the process. The
// helpers append JSON lines, and received parses the file afresh on each call, so the objects here
// hold paths and a process id but no cached records.
constexpr std::chrono::seconds kStartTimeout{20};

// A file that does not exist yet cannot be read from, so the result is empty and not an error.
std::vector<nlohmann::json> jsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // A line still being written has no end yet.
    if (in.eof()) break;
    // The last argument turns exceptions off: a line that is not JSON comes back as discarded and
    // is skipped.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

// Waits for the record file that the stand-in makes once it is ready, or for its end.
bool waitUntilReady(pid_t pid, const std::filesystem::path& record, const std::string& log,
                    std::string* error) {
  bool ready = waitUntil(
      [&] {
        std::error_code missing;
        return std::filesystem::exists(record, missing) ||
               waitFor(pid, std::chrono::milliseconds(0));
      },
      kStartTimeout);
  std::error_code missing;
  // The wait is satisfied by an exit as well, so the file is looked for again to tell readiness
  // from a failed start.
  if (ready && std::filesystem::exists(record, missing)) return true;
  if (error) *error = "the stand-in did not start (see " + log + ")";
  return false;
}

}  // namespace

std::unique_ptr<NotificationStandIn> NotificationStandIn::start(const Environment& environment,
                                                                const std::filesystem::path& folder,
                                                                std::string* error,
                                                                bool holdReplies) {
  // Owned from the start, so the early returns below run the destructor, which stops a process
  // that was spawned but did not become ready.
  std::unique_ptr<NotificationStandIn> standIn(new NotificationStandIn);
  standIn->record_ = folder / "notifications.jsonl";
  standIn->release_ = folder / "notifications.release";
  std::error_code ignored;
  // Must happen before the spawn: a record left from an earlier run would make waitUntilReady
  // succeed at once and would mix old entries with new ones.
  std::filesystem::remove(standIn->record_, ignored);
  std::vector<std::string> argv{DESKCRAFT_NOTIFICATION_STANDIN, standIn->record_.string()};
  if (holdReplies) {
    argv.push_back("--hold-replies-until");
    argv.push_back(standIn->release_.string());
  }
  SpawnOptions options;
  options.environment = environment;
  options.stderrFile = (folder / "notification-standin.log").string();
  // Both streams go to one log file, the one that the error message names.
  options.stdoutFile = options.stderrFile;
  standIn->pid_ = spawn(argv, options, error);
  if (standIn->pid_ < 0) return nullptr;
  if (!waitUntilReady(standIn->pid_, standIn->record_, options.stderrFile, error)) return nullptr;
  return standIn;
}

NotificationStandIn::~NotificationStandIn() {
  // Zero and negative values are left alone: there is no process to stop when the spawn failed.
  if (pid_ > 0) stop(pid_);
}

std::vector<RecordedNotification> NotificationStandIn::received() const {
  std::vector<RecordedNotification> out;
  for (const auto& line : jsonLines(record_)) {
    RecordedNotification n;
    n.appName = line.value("app_name", "");
    // The unsigned default also fixes the type that value returns; a record without the key gives
    // 0.
    n.replacesId = line.value("replaces_id", 0u);
    n.summary = line.value("summary", "");
    n.body = line.value("body", "");
    // The test is needed because looking up a missing key with [] on a constant JSON object is
    // undefined.
    if (line.contains("hints")) {
      for (const auto& [key, value] : line["hints"].items())
        n.hints[key] = value.get<std::string>();
    }
    n.id = line.value("id", 0u);
    out.push_back(std::move(n));
  }
  return out;
}

bool NotificationStandIn::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
  // Reads the record again at each poll. More notifications than asked for also satisfy it, so a
  // caller that needs an exact number must check received itself.
  return waitUntil([&] { return received().size() >= count; }, timeout);
}

void NotificationStandIn::releaseReplies() const { std::ofstream(release_).flush(); }

std::unique_ptr<SpeechStandIn> SpeechStandIn::start(const std::filesystem::path& socket,
                                                    const std::filesystem::path& folder,
                                                    std::string* error) {
  std::unique_ptr<SpeechStandIn> standIn(new SpeechStandIn);
  standIn->record_ = folder / "speech.jsonl";
  std::error_code ignored;
  // Removed for the same reason as in NotificationStandIn::start: the file's appearance is what
  // waitUntilReady takes for readiness.
  std::filesystem::remove(standIn->record_, ignored);
  SpawnOptions options;
  options.environment = environmentWith({});
  options.stderrFile = (folder / "speech-standin.log").string();
  options.stdoutFile = options.stderrFile;
  standIn->pid_ =
      spawn({DESKCRAFT_SPEECH_STANDIN, socket.string(), standIn->record_.string()}, options, error);
  if (standIn->pid_ < 0) return nullptr;
  // Returning here destroys standIn, and its destructor stops the process.
  if (!waitUntilReady(standIn->pid_, standIn->record_, options.stderrFile, error)) return nullptr;
  return standIn;
}

SpeechStandIn::~SpeechStandIn() {
  if (pid_ > 0) stop(pid_);
}

std::vector<SpeechRequest> SpeechStandIn::received() const {
  std::vector<SpeechRequest> out;
  for (const auto& line : jsonLines(record_)) {
    // Takes "text" and falls back to "name", so {"event":"speak","text":"Hi"} becomes speak with
    // Hi, and a record with a name but no text carries the name. With neither, the text is empty.
    out.push_back({line.value("event", ""), line.value("text", line.value("name", ""))});
  }
  return out;
}

std::vector<std::string> SpeechStandIn::sentences() const {
  std::vector<std::string> out;
  for (const auto& request : received()) {
    // Keeps the order of the record and drops other events, whose text may be a name and not
    // something spoken.
    if (request.event == "speak") out.push_back(request.text);
  }
  return out;
}

}  // namespace testing_support
