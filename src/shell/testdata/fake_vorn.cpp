// A stand-in backend for the shell's tests. It prints its arguments, answers GET /health on
// 127.0.0.1, and behaves as the environment asks:
//   FAKE_VORN_PORT      port to listen on (default VORN_BACKEND_PORT, else 21820; 0: no listener)
//   FAKE_VORN_HEALTH    comma-separated statuses of successive /health answers; the last repeats
//   FAKE_VORN_OUT       text written to standard output at start (default: the arguments)
//   FAKE_VORN_ERR       text written to standard error at start
//   FAKE_VORN_EXIT      exit at once with this status after writing
//   FAKE_VORN_CHILD     when set, start a child process that stays in the same process group
//   FAKE_VORN_PIDFILE   write "<pid> <child pid>" there
//   FAKE_VORN_IGNORE_TERM  when set, SIGTERM is ignored
//   FAKE_VORN_CWDFILE   write the folder it runs in there
//   FAKE_VORN_LISTEN_DELAY_MS  wait this long before listening
// Each request it answers is reported on standard output, with its Origin and whether it
// presented the session secret of VORN_SESSION_SECRET as the session cookie ("session=ok", "none"
// without a cookie, "wrong" with another value). As the real backend, it dies of SIGPIPE when its
// output goes to a pipe that nobody reads any more.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// To a client that hung up: an error, never SIGPIPE.
void SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void WriteFileAtomically(const char* path, const std::string& content) {
  std::string tmp = std::string(path) + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fputs(content.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 503:
      return "Service Unavailable";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (Env("FAKE_VORN_IGNORE_TERM")) signal(SIGTERM, SIG_IGN);
  if (const char* cwdfile = Env("FAKE_VORN_CWDFILE")) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) WriteFileAtomically(cwdfile, cwd);
  }
  std::string out;
  if (const char* o = Env("FAKE_VORN_OUT")) {
    out = o;
  } else {
    out = "fake vorn started:";
    for (int i = 1; i < argc; ++i) out += std::string(" ") + argv[i];
    out += "\n";
  }
  WriteAll(1, out);
  if (const char* e = Env("FAKE_VORN_ERR")) WriteAll(2, e);
  if (const char* code = Env("FAKE_VORN_EXIT")) return std::atoi(code);

  pid_t child = 0;
  if (Env("FAKE_VORN_CHILD")) {
    child = fork();
    if (child == 0) {
      for (;;) pause();
    }
  }
  if (const char* pidfile = Env("FAKE_VORN_PIDFILE")) {
    WriteFileAtomically(pidfile, std::to_string(getpid()) + " " + std::to_string(child) + "\n");
  }

  int port = 21820;
  if (const char* p = Env("VORN_BACKEND_PORT")) port = std::atoi(p);
  if (const char* p = Env("FAKE_VORN_PORT")) port = std::atoi(p);
  if (port == 0) {
    for (;;) pause();
  }
  std::vector<int> statuses;
  if (const char* h = Env("FAKE_VORN_HEALTH")) {
    std::string s = h;
    size_t start = 0;
    while (start <= s.size()) {
      size_t comma = s.find(',', start);
      statuses.push_back(std::atoi(s.substr(start, comma - start).c_str()));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (statuses.empty()) statuses.push_back(200);

  if (const char* delay = Env("FAKE_VORN_LISTEN_DELAY_MS")) usleep(1000u * std::atoi(delay));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    std::fprintf(stderr, "fake vorn: cannot listen on %d: %s\n", port, std::strerror(errno));
    return 1;
  }
  size_t served = 0;
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char buf[4096];
    ssize_t n = read(c, buf, sizeof buf - 1);
    std::string req = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    // Each request is reported on standard output: its first line and its Origin header.
    std::string line = req.substr(0, req.find("\r\n"));
    std::string origin = "-";
    if (auto at = req.find("\r\nOrigin: "); at != std::string::npos) {
      origin = req.substr(at + 10, req.find("\r\n", at + 10) - at - 10);
    }
    std::string session = "none";
    if (auto at = req.find("vorn_session="); at != std::string::npos) {
      const char* secret = Env("VORN_SESSION_SECRET");
      std::string value = req.substr(at + 13, req.find_first_of(";\r", at + 13) - at - 13);
      session = secret != nullptr && value == secret ? "ok" : "wrong";
    }
    WriteAll(1, "request: " + line + " origin=" + origin + " session=" + session + "\n");
    int status = 404;
    std::string body = "not found";
    if (req.rfind("GET /health", 0) == 0) {
      status = statuses[std::min(served, statuses.size() - 1)];
      ++served;
      body = status == 200 ? "OK" : "unavailable";
    }
    // The page sends its requests with credentials: the answer names its origin.
    std::string allow = origin == "-" ? "*" : origin + "\r\nAccess-Control-Allow-Credentials: true";
    std::string resp = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                       "\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: " + allow +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
    SendAll(c, resp);
    close(c);
  }
}
