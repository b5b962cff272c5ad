#pragma once
// Test fixtures of the release feed: throwaway minisign keys made with the real minisign
// program, a test certificate authority with a server certificate for 127.0.0.1, and a
// local HTTPS server (openssl s_server) that answers each path with a raw response file, an
// HTTP/2 server (nghttpd) over a folder of files, and a server that trickles its answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support/temp_dir.hpp"
#include "text/text.hpp"

namespace updater_test {

namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

inline CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline void must(const std::string& command) {
  auto r = run(command);
  if (r.status != 0) throw std::runtime_error("command failed: " + command + "\n" + r.output);
}

inline std::string quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes text to path, making its folders as needed.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  test_support::write_file(path, std::string(text));
}

// A folder removed with its contents at the end.
using TempDir = test_support::TempDir;

// A minisign key pair without a password.
struct Key {
  fs::path pub, secret;
  [[nodiscard]] std::string pubkey_b64() const { return text::base64_encode(read_text(pub)); }
};

inline Key make_key(const fs::path& dir, const std::string& name) {
  Key key{dir / (name + ".pub"), dir / (name + ".key")};
  must("minisign -G -W -f -p " + quote(key.pub) + " -s " + quote(key.secret) + " </dev/null");
  return key;
}

// Signs file; answers the signature file's text. legacy: the "Ed" form of the file itself.
inline std::string sign(const Key& key, const fs::path& file, const std::string& trusted_comment,
                        bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  fs::remove(sig);
  must("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(key.secret) + " -m " + quote(file) +
       " -x " + quote(sig) + " -t " + quote(trusted_comment) + " </dev/null");
  return read_text(sig);
}

// A certificate authority and a certificate for 127.0.0.1 and localhost that it signed.
struct TestCa {
  fs::path ca_cert, server_cert, server_key;
};

inline TestCa make_ca(const fs::path& dir) {
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
  must("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bladecage-test-ca -keyout " + quote(ca_key) +
       " -out " + quote(ca.ca_cert));
  must("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + quote(ca.server_key) + " -out " +
       quote(csr));
  write_text(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  must("openssl x509 -req -in " + quote(csr) + " -CA " + quote(ca.ca_cert) + " -CAkey " + quote(ca_key) +
       " -CAcreateserial -days 2 -extfile " + quote(ext) + " -out " + quote(ca.server_cert));
  return ca;
}

// What went wrong in start (the exception's text), or "" when it ran through. A suite
// starts its shared fixture so and fails each of its tests with the text: gtest would
// report the tests of a suite whose set-up threw as skipped.
inline std::string failure_of(const std::function<void()>& start) {
  try {
    start();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The program's path: found through PATH, then in the folders where Debian installs the
// programs of system services (nghttpd in /usr/sbin), which a user's PATH lacks. "" when
// there is none.
inline std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const auto colon = rest.find(':');
    folders.emplace_back(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  folders.insert(folders.end(), {"/usr/local/sbin", "/usr/sbin", "/sbin"});
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return "";
}

inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A local server process on 127.0.0.1 at a free port: started by the derived fixture's
// command, ready once the port takes connections, ended with the fixture.
class ServerProcess {
 public:
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { stop(); }

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  [[nodiscard]] int port() const { return port_; }

 protected:
  ServerProcess() = default;

  // Runs the command (argv[0] found by find_program) in folder, its output appended to
  // log; "{port}" in an argument stands for the port. Tries a few ports before giving up.
  void start(const std::string& what, const fs::path& folder, const fs::path& log, std::vector<std::string> argv) {
    const std::string program = find_program(argv.at(0));
    if (program.empty())
      throw std::runtime_error(what + " did not start: there is no program `" + argv[0] +
                               "` in PATH, /usr/local/sbin, /usr/sbin or /sbin");
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = free_port();
      std::vector<std::string> args = argv;
      for (auto& arg : args)
        if (auto at = arg.find("{port}"); at != std::string::npos) arg.replace(at, 6, std::to_string(port_));
      pid_t pid = ::fork();
      if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        std::freopen("/dev/null", "r", stdin);
        std::freopen(log.c_str(), "a", stdout);
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> raw;
        for (auto& arg : args) raw.push_back(arg.data());
        raw.push_back(nullptr);
        ::execv(program.c_str(), raw.data());
        ::_exit(127);
      }
      pid_ = pid;
      if (!wait_listening()) stop();
    }
    if (pid_ <= 0)
      throw std::runtime_error(what + " did not start: " + program + " did not take connections on 127.0.0.1; see " +
                               log.string());
  }

 private:
  bool wait_listening() {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  int port_ = 0;
  pid_t pid_ = 0;
};

// openssl s_server -HTTP in a folder of raw responses: GET /x answers the file x as it is.
// It speaks HTTP/1.1 only.
class HttpsServer : public ServerProcess {
 public:
  HttpsServer(const TestCa& ca, fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_);
    start("openssl s_server", root_, root_.string() + "/../s_server.log",
          {"openssl", "s_server", "-HTTP", "-quiet", "-accept", "127.0.0.1:{port}", "-cert", ca.server_cert.string(),
           "-key", ca.server_key.string()});
  }

  // The answer to GET /path: status line, headers, body. An empty reason sends the status
  // line without a phrase.
  void put(const std::string& path, int status, const std::string& reason, std::string_view body,
           const std::string& extra_headers = "") const {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response += extra_headers;
    response += "Connection: close\r\n\r\n";
    response += body;
    write_text(root_ / path, response);
  }

 private:
  fs::path root_;
};

// nghttpd (Debian's nghttp2-server) over a folder of files: it speaks HTTP/2 only, answers
// GET /x with the file x and a missing file with 404.
class Http2Server : public ServerProcess {
 public:
  Http2Server(const TestCa& ca, fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_);
    start("nghttpd", root_, root_.string() + "/../nghttpd.log",
          {"nghttpd", "--address=127.0.0.1", "--htdocs=" + root_.string(), "{port}", ca.server_key.string(),
           ca.server_cert.string()});
  }
  void put(const std::string& path, std::string_view body) const { write_text(root_ / path, body); }

 private:
  fs::path root_;
};

// An HTTPS server that answers every GET /N/... with status 200 and a long body trickled
// one byte every N milliseconds.
class TrickleServer : public ServerProcess {
 public:
  TrickleServer(const TestCa& ca, const fs::path& dir) {
    start("the trickling server", dir, dir / "trickle.log",
          {"/usr/bin/python3", std::string(UPDATER_TEST_SERVERS_DIR) + "/trickle.py", "{port}",
           ca.server_cert.string(), ca.server_key.string()});
  }
  [[nodiscard]] std::string url_every(int milliseconds, const std::string& name) const {
    return url(std::to_string(milliseconds) + "/" + name);
  }
};

}  // namespace updater_test
