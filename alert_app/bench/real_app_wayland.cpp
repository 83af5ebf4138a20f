// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell against a real application on a Wayland desktop: the built Quillbell.app and the
// application as native clients of a headless compositor (sway), with the session and
// accessibility buses and a sound server; the virtual keyboard types the plain-editing script into
// the application's focused text, and then slips that are corrected after they are typed; the
// sound server's recording counts the alerts of each run. Run by hand, for the Wayland column of
// docs/real-applications.md:
//   real_app_wayland [--runs N] [--corrections N] [--env NAME=VALUE]... [--page-corrects]
//                    -- COMMAND [ARGUMENT...]
// Without --page-corrects the tool makes each correction itself, from outside, by setting the text
// through the accessibility service (as a spelling service would); with it, the application makes
// it (a web page whose script replaces "teh" after a space). Prints one line per run and a summary.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alert_onsets.h"
#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/wayland_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::waitUntil;

struct Options {
  int runs = 20;
  int corrections = 10;
  testing_support::Environment environment;
  bool pageCorrects = false;
  std::vector<std::string> command;
};

bool parse(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--runs" && (v = value())) {
      options->runs = std::atoi(v);
    } else if (arg == "--corrections" && (v = value())) {
      options->corrections = std::atoi(v);
    } else if (arg == "--env" && (v = value())) {
      std::string pair = v;
      auto equals = pair.find('=');
      if (equals == std::string::npos) return false;
      options->environment[pair.substr(0, equals)] = pair.substr(equals + 1);
    } else if (arg == "--page-corrects") {
      options->pageCorrects = true;
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  return !options->command.empty();
}

class Run {
 public:
  Run(testing_support::WaylandSession& session, testing_support::SoundServer& sound)
      : session_(session), sound_(sound) {}

  std::optional<std::string> text() const {
    std::string out;
    if (session_.run({"/usr/bin/python3", FOCUSED_TEXT_SCRIPT}, &out) != 0) return std::nullopt;
    return out;
  }
  // Trailing line feeds and spaces aside: some editors keep a final line feed of their own.
  bool holds(std::string expected) const {
    auto trimmed = [](std::string t) {
      while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
      return t;
    };
    expected = trimmed(expected);
    return waitUntil(
        [&] {
          auto now = text();
          return now && trimmed(*now) == expected;
        },
        expected.empty() ? 3s : 10s);
  }
  // Through the accessibility service: keys alone did not clear every editor here (GTK 3 editors
  // took the virtual keyboard's typed text but not its named keys in a run that began after a
  // pause). The caret moves with it and no key comes before, so Quillbell takes it for a click.
  // Gecko's text areas take no text set from outside: there, BackSpace from the end, in a run of
  // the virtual keyboard that types a space first.
  bool clear() const {
    if (set("") && holds("")) return true;
    auto now = text();
    if (!now) return false;
    std::vector<std::string> script = {" ", "-M", "ctrl", "-k", "End", "-m", "ctrl"};
    for (std::size_t i = 0; i < now->size() + 2; ++i) {
      script.insert(script.end(), {"-k", "BackSpace"});
    }
    session_.keys(script);
    return holds("");
  }
  bool set(const std::string& replacement) const {
    return session_.run({"/usr/bin/python3", FOCUSED_TEXT_SCRIPT, "--set", replacement}) == 0;
  }
  std::size_t alerts() const {
    return alert_onsets::onsets(alert_onsets::liveRecording(sound_)).size();
  }
  std::size_t alertsSince(std::size_t before) const {
    std::this_thread::sleep_for(1500ms);
    return alerts() - before;
  }

 private:
  testing_support::WaylandSession& session_;
  testing_support::SoundServer& sound_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: real_app_wayland [--runs N] [--corrections N] [--env NAME=VALUE]... "
                 "[--page-corrects] -- COMMAND...\n");
    return 2;
  }
  std::string error;
  auto session = testing_support::WaylandSession::start(&error);
  auto sound = session ? testing_support::SoundServer::create(&error) : nullptr;
  if (!session || !sound) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  session->letUserReach(sound->serverString().substr(std::strlen("unix:")));
  if (!sound->startRecorder(&error)) {
    std::fprintf(stderr, "cannot start the recorder: %s\n", error.c_str());
    return 1;
  }
  Run run(*session, *sound);
  pid_t application = session->launch(options.command, options.environment, &error);
  if (application <= 0 || !waitUntil([&] { return run.text().has_value(); }, 60s)) {
    std::fprintf(stderr, "the application showed no focused text %s\n", error.c_str());
    return 1;
  }
  pid_t quillbell =
      session->launch({QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}}, &error);
  if (quillbell <= 0 ||
      !waitUntil(
          [&] { return session->windowTree().find("Quillbell Settings") != std::string::npos; },
          30s)) {
    std::fprintf(stderr, "Quillbell did not start: %s\n", error.c_str());
    return 1;
  }
  session->hide("[title=\"Quillbell Settings\"]");
  session->focus("[pid=" + std::to_string(application) + "]");
  std::this_thread::sleep_for(1s);

  int failedRuns = 0;
  int falseAlerts = 0;
  for (int i = 0; i < options.runs; ++i) {
    if (!run.clear()) {
      ++failedRuns;
      auto now = run.text();
      std::printf("plain %d: could not clear the text (\"%s\")\n", i + 1,
                  now ? now->c_str() : "no focused text");
      continue;
    }
    std::size_t before = run.alerts();
    session->keys({"I saw the cat sleep", "-k", "BackSpace", "-k", "Left", "-k", "Left", "-k",
                   "Left", "x", "-k", "End", "-k", "Return", "-k", "Home"});
    bool typed = run.holds("I saw the cat sxlee\n");
    std::size_t heard = run.alertsSince(before);
    falseAlerts += heard > 0 ? 1 : 0;
    if (!typed) ++failedRuns;
    std::printf("plain %d: %zu alerts%s\n", i + 1, heard,
                typed ? "" : " (the text is not what was typed)");
    std::fflush(stdout);
  }
  int heardCorrections = 0;
  int madeCorrections = 0;
  for (int i = 0; i < options.corrections; ++i) {
    if (!run.clear()) {
      ++failedRuns;
      continue;
    }
    std::size_t before = run.alerts();
    session->type(options.pageCorrects ? "I saw teh " : "I saw teh");
    bool corrected = options.pageCorrects ? run.holds("I saw the ")
                                          : run.holds("I saw teh") && run.set("I saw the");
    session->type(options.pageCorrects ? "cat" : " cat");
    corrected = corrected && run.holds("I saw the cat");
    std::size_t heard = run.alertsSince(before);
    if (corrected) ++madeCorrections;
    if (corrected && heard == 1) ++heardCorrections;
    std::printf("correction %d: %zu alerts%s\n", i + 1, heard,
                corrected ? "" : " (the correction was not made)");
    std::fflush(stdout);
  }
  std::printf(
      "%s: plain editing: %d of %d runs sounded an alert; corrections heard: %d of %d; "
      "%d runs could not be carried out\n",
      options.command.front().c_str(), falseAlerts, options.runs, heardCorrections, madeCorrections,
      failedRuns);
  session->stopProgram(quillbell);
  return failedRuns == 0 ? 0 : 1;
}
