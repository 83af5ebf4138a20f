// SPDX-License-Identifier: GPL-3.0-or-later
// The private sound server: pulseaudio without its default configuration, loading only the
// native protocol on our socket and a null sink.
#include "testing/sound_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

using std::chrono::milliseconds;

// Gives tests a sound server of their own and reads back what was played on it. create lays out a
// folder with the startup script, start launches the server and waits until it answers, and
// startRecorder attaches a stream of silence and a recorder, whose file stopRecorder turns into
// samples. The recorder needs a running server, and its file holds only the latest recording. The
// pids of these processes are shared state, with -1 for none.
constexpr int kChannels = 2;
// Two 16-bit samples make 4 bytes a frame, matching the s16le format given to pacat and parec.
constexpr std::size_t kFrameBytes = kChannels * sizeof(int16_t);
const char* const kSink = "nullsink";

bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A wait of zero polls once, and it also reaps a child that has exited, so after false the pid no
// longer belongs to our child.
bool alive(pid_t pid) { return pid > 0 && !waitFor(pid, milliseconds(0)); }

}  // namespace

std::unique_ptr<SoundServer> SoundServer::create(std::string* error, bool startNow) {
  std::unique_ptr<SoundServer> server(new SoundServer());
  // A short folder name: the socket path must fit in sun_path.
  server->folder_ = TemporaryFolder("sound-", "/tmp");
  if (!server->folder_) {
    if (error) *error = std::string("cannot make the server's folder: ") + std::strerror(errno);
    return nullptr;
  }
  std::filesystem::path runtime = server->folder_.path() / "run";
  std::filesystem::path home = server->folder_.path() / "home";
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  std::filesystem::create_directories(home / ".config", ec);
  ::chmod(runtime.c_str(), 0700);
  std::filesystem::path socket = runtime / "native";
  server->serverString_ = "unix:" + socket.string();
  server->environment_ = environmentWith({{"HOME", home.string()},
                                          {"XDG_RUNTIME_DIR", runtime.string()},
                                          {"XDG_CONFIG_HOME", (home / ".config").string()},
                                          {"PULSE_SERVER", server->serverString_},
                                          // Nothing of the caller's desktop: no X11 or D-Bus
                                          // lookups, which only slow the start.
                                          {"DISPLAY", ""},
                                          {"DBUS_SESSION_BUS_ADDRESS", ""}});
  std::string sink = kSink;
  std::string script;
  script += "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string();
  script += "\nload-module module-null-sink sink_name=" + sink + " rate=" + std::to_string(kRate);
  script += " channels=" + std::to_string(kChannels);
  // The sink must be loaded before it can be made the default. With its monitor as default source,
  // a client that names no source records what is played.
  script += "\nset-default-sink " + sink + "\nset-default-source " + sink + ".monitor\n";
  if (!writeText(server->folder_.path() / "null.pa", script)) {
    if (error) *error = "cannot write the server's configuration";
    return nullptr;
  }
  if (startNow && !server->start(error)) return nullptr;
  return server;
}

// Members are destroyed after this body, so stop still finds folder_ in place.
SoundServer::~SoundServer() { stop(); }

bool SoundServer::start(std::string* error) {
  if (running()) return true;
  SpawnOptions options;
  options.environment = environment_;
  options.stderrFile = (folder_.path() / "pulseaudio.log").string();
  // Both streams append to one log, which also keeps the output of earlier starts.
  options.stdoutFile = options.stderrFile;
  // -n: none of the system's default configuration, only our script. As root, pulseaudio warns
  // that it is meant for a user session but runs; --system would drop to the pulse user and
  // ignore our runtime folder.
  serverPid_ = spawn({"pulseaudio", "-n", "-F", (folder_.path() / "null.pa").string(),
                      "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--log-target=stderr", "--realtime=no", "--high-priority=no"},
                     options, error);
  if (serverPid_ < 0) return false;
  // Asked only once its socket exists, so that the tool has nothing to complain about.
  std::filesystem::path socket = serverString_.substr(std::strlen("unix:"));
  bool answers = waitUntil(
      [&] {
        // A server that has died ends the wait at once instead of using up the 20 seconds; the
        // check after the wait tells the two outcomes apart.
        if (!alive(serverPid_)) return true;
        std::error_code ec;
        if (!std::filesystem::exists(socket, ec)) return false;
        return run({"pactl", "-s", serverString_, "info"}, environment_, nullptr,
                   milliseconds(5000)) == 0;
      },
      milliseconds(20000));
  if (!answers || !alive(serverPid_)) {
    if (!alive(serverPid_)) serverPid_ = -1;  // already reaped
    if (error) *error = "the sound server did not start:\n" + serverLog();
    stop();
    return false;
  }
  return true;
}

void SoundServer::stop() {
  stopRecorderProcesses();
  if (serverPid_ > 0) testing_support::stop(serverPid_);
  serverPid_ = -1;
}

std::string SoundServer::serverLog() const { return readText(folder_.path() / "pulseaudio.log"); }

bool SoundServer::startRecorder(std::string* error) {
  if (!running()) {
    if (error) *error = "the sound server is not running";
    return false;
  }
  stopRecorderProcesses();
  std::error_code ec;
  // The recorder's output is opened for appending, so frames of an old file would join the new
  // recording and end the wait for first data too early.
  std::filesystem::remove(folder_.path() / "recording.raw", ec);
  const std::vector<std::string> format = {"--raw", "--format=s16le",
                                           "--rate=" + std::to_string(kRate),
                                           "--channels=" + std::to_string(kChannels)};
  SpawnOptions options;
  options.environment = environment_;
  options.stderrFile = (folder_.path() / "tools.log").string();
  options.stdoutFile = options.stderrFile;

  std::vector<std::string> silence = {
      "pacat", "-s", serverString_, "-d", kSink, "--latency-msec=20", "--client-name=silence"};
  silence.insert(silence.end(), format.begin(), format.end());
  // /dev/zero never ends, so this stream stays attached as a low-latency client, and its zeros add
  // nothing to the mix.
  silence.push_back("/dev/zero");
  silencePid_ = spawn(silence, options, error);
  if (silencePid_ < 0) return false;

  std::vector<std::string> recorder = {"parec",
                                       "-s",
                                       serverString_,
                                       "-d",
                                       std::string(kSink) + ".monitor",
                                       "--latency-msec=10",
                                       "--client-name=recorder"};
  recorder.insert(recorder.end(), format.begin(), format.end());
  // parec is given no file name and writes the samples to standard output; its messages still go
  // to tools.log.
  options.stdoutFile = (folder_.path() / "recording.raw").string();
  recorderPid_ = spawn(recorder, options, error);
  if (recorderPid_ < 0) {
    stopRecorderProcesses();
    return false;
  }
  // The null sink renders in large blocks until a low-latency client is attached, so the first
  // data can lag by a second or two; after that it must keep coming.
  bool first = waitUntil([&] { return recordedFrames() > 0; }, milliseconds(20000));
  // Each round wants a twentieth of a second of new frames within one second, and three rounds in
  // a row must succeed. Two good rounds, a stall and three good ones pass after the sixth; without
  // first data the loop is skipped and the start fails.
  int steadyRounds = 0;
  for (int round = 0; first && round < 20 && steadyRounds < 3; ++round) {
    std::size_t before = recordedFrames();
    bool grew =
        waitUntil([&] { return recordedFrames() >= before + kRate / 20; }, milliseconds(1000));
    steadyRounds = grew ? steadyRounds + 1 : 0;
  }
  if (steadyRounds < 3 || !alive(recorderPid_) || !alive(silencePid_)) {
    if (error) *error = "the recording does not flow:\n" + readText(folder_.path() / "tools.log");
    stopRecorderProcesses();
    return false;
  }
  return true;
}

std::size_t SoundServer::recordedFrames() const {
  std::error_code ec;
  auto size = std::filesystem::file_size(folder_.path() / "recording.raw", ec);
  // A missing file counts as 0 frames, and the division drops a frame that is only partly written:
  // 10 bytes are 2 frames.
  return ec ? 0 : static_cast<std::size_t>(size) / kFrameBytes;
}

std::vector<float> SoundServer::stopRecorder(double tailSeconds) {
  if (recorderPid_ > 0) {
    // The tail is counted in recorded frames, not in clock time: 0.5 seconds waits for kRate / 2
    // more frames, and gives up after 20 seconds with what is there.
    std::size_t target = recordedFrames() + static_cast<std::size_t>(tailSeconds * kRate);
    waitUntil([&] { return recordedFrames() >= target; }, milliseconds(20000));
  }
  // The processes are stopped first so that the file does not grow while it is read.
  stopRecorderProcesses();
  std::ifstream in(folder_.path() / "recording.raw", std::ios::binary);
  std::vector<float> first;
  int16_t frame[kChannels];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
    // Keeps only the first channel and scales it to the range from -1 to just under 1: 16384
    // becomes 0.5 and -32768 becomes -1.
    first.push_back(static_cast<float>(frame[0]) / 32768.0f);
  }
  return first;
}

void SoundServer::stopRecorderProcesses() {
  if (recorderPid_ > 0) testing_support::stop(recorderPid_);
  if (silencePid_ > 0) testing_support::stop(silencePid_);
  recorderPid_ = silencePid_ = -1;
}

std::vector<std::map<std::string, std::string>> SoundServer::sinkInputs() const {
  std::vector<std::map<std::string, std::string>> inputs;
  std::string listing;
  // A failing pactl gives an empty list, the same as no streams. While a recorder runs, its
  // silence stream is listed too.
  if (run({"pactl", "-s", serverString_, "list", "sink-inputs"}, environment_, &listing) != 0) {
    return inputs;
  }
  // Blocks start with "Sink Input #N"; properties are indented lines of the form
  // key = "value".
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Sink Input #", 0) == 0) {
      inputs.emplace_back();
      inputs.back()["index"] = line.substr(std::strlen("Sink Input #"));
      continue;
    }
    auto eq = line.find(" = \"");
    if (inputs.empty() || eq == std::string::npos || line.back() != '"') continue;
    auto start = line.find_first_not_of(" \t");
    std::string key = line.substr(start, eq - start);
    // For a tab followed by media.name = "test", eq is 11 and the line has 20 characters. The
    // value starts at 15, past the four characters of the separator, and has 20 - 11 - 5 = 4
    // characters, which leaves out the closing quote.
    std::string value = line.substr(eq + 4, line.size() - eq - 5);
    inputs.back()[key] = value;
  }
  return inputs;
}

}  // namespace testing_support
