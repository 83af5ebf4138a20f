// SPDX-License-Identifier: GPL-3.0-or-later
// Sentences for Speech Dispatcher, said from a worker thread.
#include "desktop/linux/speech/speech_dispatcher_synthesizer.h"

#include <libspeechd.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/log.h"
#include "foundation/ustring.h"

namespace {

// Log lines go out on the main thread, where the log's sink is read.
void logFromWorker(std::string line) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [line = std::move(line)] { NSLog(line); }, Qt::QueuedConnection);
  } else {
    NSLog(line);
  }
}

struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  std::optional<std::string> waiting;
  bool stop = false;
  bool done = false;
};

class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, std::string clientName, std::string socketPath)
      : shared_(std::move(shared)),
        clientName_(std::move(clientName)),
        socketPath_(std::move(socketPath)) {}

  void run() {
    // A server that went away must not end the program with SIGPIPE when a request is written:
    // on this thread the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      std::string sentence;
      {
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait(lock, [&] { return shared_->stop || shared_->waiting; });
        if (shared_->stop) break;
        sentence = std::move(*shared_->waiting);
        shared_->waiting.reset();
      }
      say(sentence);
    }
    if (connection_) spd_close(connection_);
    std::lock_guard lock(shared_->mutex);
    shared_->done = true;
    shared_->ended.notify_all();
  }

 private:
  void say(const std::string& sentence) {
    // A connection that the server has since closed gets one more try on a new one.
    for (;;) {
      const bool fresh = !connection_;
      if (!connection_ && !connect()) return;
      spd_cancel(connection_);
      // The words are the user's and another application's: said as text, never read as SSML,
      // so that a typed <break time="9s"/> is words. The mode is set for every sentence, since
      // any client of the server may switch every connection's mode (SET ALL SSML_MODE).
      if (spd_set_data_mode(connection_, SPD_DATA_TEXT) == 0 &&
          spd_say(connection_, SPD_TEXT, sentence.c_str()) >= 0) {
        reported_ = false;
        return;
      }
      spd_close(connection_);
      connection_ = nullptr;
      // Take back the SIGPIPE that a write to a closed connection left pending here.
      const timespec now{0, 0};
      while (sigtimedwait(&pipeSet(), nullptr, &now) > 0) {
      }
      if (fresh) {
        failed("the speech server did not take the sentence");
        return;
      }
    }
  }

  bool connect() {
    // A socket that is not there has no server behind it. (Asking libspeechd anyway costs a string
    // that it keeps for each attempt.)
    struct stat socketStat {};
    if (!socketPath_.empty() &&
        (::stat(socketPath_.c_str(), &socketStat) != 0 || !S_ISSOCK(socketStat.st_mode))) {
      failed("no speech server at " + socketPath_);
      return false;
    }
    char* error = nullptr;
    if (socketPath_.empty()) {
      connection_ = spd_open2(clientName_.c_str(), "main", nullptr, SPD_MODE_SINGLE, nullptr,
                              /*autospawn=*/1, &error);
    } else {
      SPDConnectionAddress address{};
      address.method = SPD_METHOD_UNIX_SOCKET;
      address.unix_socket_name = socketPath_.data();
      connection_ = spd_open2(clientName_.c_str(), "main", nullptr, SPD_MODE_SINGLE, &address,
                              /*autospawn=*/0, &error);
    }
    if (!connection_) {
      failed(std::string("no speech server") + (error ? std::string(": ") + error : ""));
    }
    std::free(error);
    return connection_ != nullptr;
  }

  void failed(std::string why) {
    if (reported_) return;
    reported_ = true;
    logFromWorker("nothing said: " + why);
  }

  static const sigset_t& pipeSet() {
    static const sigset_t set = [] {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGPIPE);
      return s;
    }();
    return set;
  }

  std::shared_ptr<Shared> shared_;
  std::string clientName_;
  std::string socketPath_;
  SPDConnection* connection_ = nullptr;
  bool reported_ = false;
};

class SpeechDispatcherSynthesizer final : public SpeechSynthesizer {
 public:
  SpeechDispatcherSynthesizer(std::string clientName, std::string socketPath)
      : shared_(std::make_shared<Shared>()),
        clientName_(std::move(clientName)),
        socketPath_(std::move(socketPath)) {}
  ~SpeechDispatcherSynthesizer() override {
    if (!thread_.joinable()) return;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake.notify_all();
    // A server that hangs keeps the worker in a request: leave it behind rather than hang too.
    bool ended =
        shared_->ended.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->done; });
    lock.unlock();
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  void startSpeaking(const std::u16string& text) override {
    // The worker starts with the first sentence: a program that never speaks has no thread.
    if (!thread_.joinable()) {
      thread_ = std::thread(
          [worker = Worker(shared_, clientName_, socketPath_)]() mutable { worker.run(); });
    }
    std::lock_guard lock(shared_->mutex);
    shared_->waiting = ustr::toUtf8(text);
    shared_->wake.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::string clientName_;
  std::string socketPath_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<SpeechSynthesizer> makeSpeechDispatcherSynthesizer(std::string clientName,
                                                                   std::string socketPath) {
  return std::make_shared<SpeechDispatcherSynthesizer>(std::move(clientName),
                                                       std::move(socketPath));
}
