// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for Speech Dispatcher, for tests: it listens on a Unix socket, answers the requests
// of its protocol (SSIP) as the server does, and writes what its clients ask for as JSON lines to
// a file: {"event": "client", "name": ...}, {"event": "speak", "text": ...} and
// {"event": "cancel"}. The file appears once the socket listens.
// Usage: deskcraft-speech-standin SOCKET RECORD.jsonl
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Serves several speech clients from one thread: main polls the listener and the open connections,
// adds what it reads to that client's input, and hands each complete line to handleLine. A client
// is either giving commands or, after SPEAK, sending text until a lone dot, and its entry here
// carries that state between reads. What was asked is written to the record before the reply is
// sent, so a client that has its answer can rely on the line being there.
struct Client {
  std::string input;
  bool receivingText = false;
  std::vector<std::string> textLines;
};

class Record {
 public:
  explicit Record(std::string path) : path_(std::move(path)) {}
  void write(const nlohmann::json& line) {
    // The temporary stream closes at the end of the statement, which flushes the line to the file.
    std::ofstream(path_, std::ios::app) << line.dump() << "\n";
  }

 private:
  std::string path_;
};

void send(int fd, const std::string& reply) {
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // A socket may take part of the reply, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Handles one line of a client; false when the client is done.
bool handleLine(int fd, Client& client, const std::string& line, Record& record, int& messages) {
  // This comes before the commands, so a text line such as "CANCEL" is spoken text and cancels
  // nothing.
  if (client.receivingText) {
    if (line == ".") {
      std::string text;
      for (std::size_t i = 0; i < client.textLines.size(); ++i) {
        // Newlines go between lines and not after the last: "a" and "b" give "a\nb", and no lines
        // give an empty text.
        if (i) text += "\n";
        text += client.textLines[i];
      }
      client.textLines.clear();
      client.receivingText = false;
      record.write({{"event", "speak"}, {"text", text}});
      // The dash after the code marks a line with more to follow, here the message id; the space
      // in the second line marks the end. Ids count up from 1 across all clients.
      send(fd, "225-" + std::to_string(++messages) + "\r\n225 OK MESSAGE QUEUED\r\n");
    } else {
      // A line that starts with a dot comes with a second one.
      client.textLines.push_back(line.rfind("..", 0) == 0 ? line.substr(1) : line);
    }
    return true;
  }
  // Commands match in any case, while the original line is kept for the name, whose case matters.
  std::string upper = line;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "SPEAK") {
    client.receivingText = true;
    send(fd, "230 OK RECEIVING DATA\r\n");
  } else if (upper.rfind("CANCEL", 0) == 0) {
    record.write({{"event", "cancel"}});
    send(fd, "210 OK CANCELED\r\n");
  } else if (upper.rfind("SET SELF CLIENT_NAME ", 0) == 0) {
    // The prefix "SET SELF CLIENT_NAME " is 21 characters long, so what follows it is the name as
    // sent.
    record.write({{"event", "client"}, {"name", line.substr(21)}});
    send(fd, "208 OK CLIENT NAME SET\r\n");
  } else if (upper == "QUIT") {
    send(fd, "231 HAPPY HACKING\r\n");
    return false;
  } else {
    // Any other command is accepted without being recorded, so clients can set voice or rate and
    // carry on.
    send(fd, "200 OK\r\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET RECORD.jsonl\n", argv[0]);
    return 2;
  }
  const std::string socketPath = argv[1];
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path(), ignored);
  // A socket file left by an earlier run would make bind fail.
  std::filesystem::remove(socketPath, ignored);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit too, so a path exactly as long as sun_path is refused.
  if (socketPath.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "socket path too long: %s\n", socketPath.c_str());
    return 1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("cannot listen");
    return 1;
  }
  Record record(argv[2]);
  // Creating the file after listen succeeds lets a test wait for it and then connect.
  std::ofstream(argv[2], std::ios::app).flush();
  std::map<int, Client> clients;
  int messages = 0;
  for (;;) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const auto& entry : clients) fds.push_back({entry.first, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      // The new client gets an empty entry and is polled from the next round on.
      if (fd >= 0) clients[fd];
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int fd = fds[i].fd;
      Client& client = clients[fd];
      char buffer[4096];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      // Zero is the end of the stream and a negative value an error; both end the client.
      bool open = n > 0;
      if (open) client.input.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      // One read may hold several lines or part of one. After "QUIT\r\nSP" the first line is
      // handled; an unfinished piece stays in input until the rest arrives.
      while (open && (end = client.input.find("\r\n")) != std::string::npos) {
        std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 2);
        open = handleLine(fd, client, line, record, messages);
      }
      if (!open) {
        ::close(fd);
        // The entry must go with the descriptor, since a later client may be given the same number
        // and would inherit its half-read state.
        clients.erase(fd);
      }
    }
  }
}
