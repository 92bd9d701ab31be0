/*
 * Keeps the master key in a file beside the main database and puts it to use at start-up.
 * InstallCodec drives the rest: it counts the stored records by key form, loads or creates the
 * key, tries it on the wrapped records, installs the codec for the process and re-seals records
 * that hold a bare data key. The count has to come first because it decides whether a key may be
 * created: a fresh key could not open a wrapped record. A database without a file gets a random
 * key that is not written to disk.
 */
#include "internal/core/security/master_key.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "internal/common/sqlite_db.hpp"
#include "internal/core/model/columns.hpp"
#include "internal/core/security/encryption.hpp"
#include "internal/platform/json/string_maps.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::security {
namespace {

// The counting, key check and re-sealing all loop over this list. The names are pasted into SQL
// text, so they must stay fixed identifiers, and a table added here needs the columns id and
// properties.
constexpr std::array<std::string_view, 2> kSealedTables = {"brokers", "connection_credentials"};

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // The text lands in the middle of a message, hence the small first letter. The cast matters
  // because tolower is undefined for negative char values.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Gives nothing for empty columns, text that does not parse and objects without a non-empty "key",
// and callers skip such rows. The count test must precede at(), which throws on a missing name.
std::optional<EncryptionPayload> PayloadOf(const std::string& raw) {
  if (raw.empty()) return std::nullopt;
  auto m = json::ReadStringMembers(raw, {"content", "key", "iv"});
  if (!m || m->count("key") == 0 || m->at("key").empty()) return std::nullopt;
  return EncryptionPayload{(*m)["content"], (*m)["key"], (*m)["iv"]};
}

// Closes the descriptor on every way out of the owning function; -1 means there is nothing to
// close. A copy would close the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes a fresh key to a temporary file and links it into place, so that the key file appears
// whole or not at all, and an existing one is never replaced.
// A new master key straight from the kernel's random source (the one OpenSSL seeds from), so that
// creating the key does not set up the whole of OpenSSL before anything seals.
bool KernelRandom(std::string& out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so each round continues at done; a call
    // interrupted by a signal is simply repeated.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Status CreateKeyFile(const std::string& path) {
  std::string key(AESGCMEncryptionService::kMasterKeySize, '\0');
  if (!KernelRandom(key)) {
    OPENSSL_cleanse(key.data(), key.size());
    return Failf("create master key file {}: random source failed", Quote(path));
  }
  // The temporary name extends the final one and so lies in the same directory, as a hard link
  // cannot cross file systems.
  std::string tmp = path + ".tmp-XXXXXX";
  Fd f{::mkstemp(tmp.data())};
  if (f.fd < 0) {
    OPENSSL_cleanse(key.data(), key.size());
    return Failf("create master key file {}: {}", Quote(path), ErrnoText(errno));
  }
  bool ok = ::fchmod(f.fd, 0600) == 0 &&
            ::write(f.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(f.fd) == 0;
  // Saved at once, since the calls that follow may change errno before the message is built.
  int err = errno;
  OPENSSL_cleanse(key.data(), key.size());
  // Mode, content and fsync come before this point, so the final name never refers to a file still
  // being written. Unlike rename, link fails with EEXIST when the name is taken.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  ::unlink(tmp.c_str());
  if (!ok) return Failf("create master key file {}: {}", Quote(path), ErrnoText(err));
  return {};
}

}  // namespace

std::optional<std::string> MasterKeyPath(std::string_view main_db_dsn) {
  auto db_path = common::SqliteDSNFilePath(main_db_dsn);
  if (!db_path) return std::nullopt;
  size_t slash = db_path->rfind('/');
  if (slash == std::string::npos) return std::string(kMasterKeyFileName);
  // Keeping the slash makes the cut work in the root directory too. For "data/x.db" the slash is
  // at 4, so the first 5 characters, "data/", are joined with the file name.
  return common::CleanPath(db_path->substr(0, slash + 1) + std::string(kMasterKeyFileName));
}

Result<SealedRecordCount> CountSealedRecords(sql::Database& db) {
  SealedRecordCount count;
  for (std::string_view table : kSealedTables) {
    auto rows = db.Query(fmt::format("SELECT properties FROM {}", table));
    if (!rows) return FailWrap(fmt::format("read sealed records of {}", table), rows.error());
    for (const auto& row : rows->rows) {
      auto payload = PayloadOf(row.Text(0));
      if (!payload) continue;
      switch (KeyFormOf(*payload)) {
        case KeyForm::kWrapped:
          ++count.wrapped;
          break;
        case KeyForm::kBare:
          ++count.bare;
          break;
        // Keys of other lengths are left out of both counts, so they neither prevent the creation
        // of a key nor lead to re-sealing.
        case KeyForm::kInvalid:
          break;
      }
    }
  }
  return count;
}

Result<std::string> LoadOrCreateMasterKey(const std::string& path, bool may_create, bool* created) {
  if (created != nullptr) *created = false;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // Creation is tied to ENOENT: a file that exists but cannot be opened, for example for lack of
  // permission, falls through to the read error.
  if (f.fd < 0 && errno == ENOENT && may_create) {
    VORN_TRY(CreateKeyFile(path));
    if (created != nullptr) *created = true;
    // The new key is read back through the same checks as on a later start, so what is returned is
    // what the file holds.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (f.fd < 0) {
    int err = errno;
    if (err == ENOENT) {
      return Failf(
          "master key file {} is missing while sealed records exist; restore it (a new key cannot "
          "open them)",
          Quote(path));
    }
    return Failf("read master key file {}: {}", Quote(path), ErrnoText(err));
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read
  // below.
  if (::fstat(f.fd, &st) != 0) {
    return Failf("read master key file {}: {}", Quote(path), ErrnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) return Failf("master key file {} is not a regular file", Quote(path));
  // Mode 0644 becomes 0600. A failing fchmod is ignored and does not stop the start.
  if ((st.st_mode & 077) != 0) (void)::fchmod(f.fd, st.st_mode & 0700);
  // One byte more than a key, so that a longer file shows: it yields 33 bytes and fails the
  // comparison, where a 32-byte buffer would accept it cut short.
  std::string key(AESGCMEncryptionService::kMasterKeySize + 1, '\0');
  ssize_t n = ::read(f.fd, key.data(), key.size());
  if (n < 0) return Failf("read master key file {}: {}", Quote(path), ErrnoText(errno));
  if (static_cast<size_t>(n) != AESGCMEncryptionService::kMasterKeySize) {
    OPENSSL_cleanse(key.data(), key.size());
    return Failf("master key file {} is damaged: it must hold exactly {} bytes", Quote(path),
                 AESGCMEncryptionService::kMasterKeySize);
  }
  key.resize(AESGCMEncryptionService::kMasterKeySize);
  return key;
}

Result<int64_t> ResealLegacyRecords(sql::Database& db, const EncryptedJSONCodec& codec) {
  int64_t resealed = 0;
  Status st = db.Transaction([&](sql::Conn& conn) -> Status {
    for (std::string_view table : kSealedTables) {
      VORN_ASSIGN_OR_RETURN(sql::Rows rows,
                            conn.Query(fmt::format("SELECT id, properties FROM {}", table)));
      for (const auto& row : rows.rows) {
        std::string raw = row.Text(1);
        auto payload = PayloadOf(raw);
        // Skipping wrapped records makes a repeated run change nothing.
        if (!payload || KeyFormOf(*payload) != KeyForm::kBare) continue;
        json::StringMap props;
        // Opening a bare-key record does not involve the master key; EncodeStringMap below then
        // seals the same map under a fresh, wrapped data key.
        if (auto opened = codec.DecodeStringMap(raw, &props); !opened) {
          return FailWrap(fmt::format("open {} record {}", table, row.Int(0)), opened.error());
        }
        VORN_ASSIGN_OR_RETURN(std::string sealed, codec.EncodeStringMap(props));
        for (auto& [k, v] : props) OPENSSL_cleanse(v.data(), v.size());
        VORN_TRY(conn.Exec(fmt::format("UPDATE {} SET properties = ? WHERE id = ?", table),
                           {sealed, row.Int(0)}));
        ++resealed;
      }
    }
    return {};
  });
  if (!st) return FailWrap("re-seal legacy records", st.error());
  return resealed;
}

Status InstallCodec(const std::string& main_db_dsn, sql::Database& db, CodecInstallReport* report) {
  CodecInstallReport local;
  CodecInstallReport& r = report != nullptr ? *report : local;
  // Clears what a reused report holds from an earlier call.
  r = CodecInstallReport{};

  VORN_ASSIGN_OR_RETURN(SealedRecordCount count, CountSealedRecords(db));
  std::string key;
  if (auto path = MasterKeyPath(main_db_dsn)) {
    r.key_path = *path;
    // Bare records do not forbid a new key, since they open without one; a single wrapped record
    // does.
    VORN_ASSIGN_OR_RETURN(key, LoadOrCreateMasterKey(*path, count.wrapped == 0, &r.key_created));
  } else {
    // An in-memory database lives only as long as the process, and so does its key.
    key.assign(AESGCMEncryptionService::kMasterKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) !=
        1) {
      return Fail("generate master key: random source failed");
    }
  }
  VORN_ASSIGN_OR_RETURN(auto service, AESGCMEncryptionService::Create(std::move(key)));
  auto codec = std::make_shared<EncryptedJSONCodec>(service);

  if (count.wrapped > 0) {
    // The key must open the data keys of the stored records: one that opens none is another key.
    // (A record whose content was altered still shows that its data key opened.)
    bool key_fits = false;
    for (std::string_view table : kSealedTables) {
      auto rows = db.Query(fmt::format("SELECT properties FROM {}", table));
      if (!rows) return FailWrap("read sealed records", rows.error());
      for (const auto& row : rows->rows) {
        auto payload = PayloadOf(row.Text(0));
        if (!payload || KeyFormOf(*payload) != KeyForm::kWrapped) continue;
        json::StringMap props;
        auto st = codec->DecodeStringMap(row.Text(0), &props);
        for (auto& [k, v] : props) OPENSSL_cleanse(v.data(), v.size());
        // The unwrap failure is looked for as the cause beneath the prefixes the codec adds. One
        // fitting record ends the search, so the start is refused when all wrapped records fail
        // this way.
        if (st || !st.error().Is(kErrDataKeyUnwrap)) {
          key_fits = true;
          break;
        }
      }
      if (key_fits) break;
    }
    if (!key_fits) {
      return Failf(
          "master key file {} does not open the stored sealed records (another key file?); "
          "restore the key file that sealed them",
          Quote(r.key_path.empty() ? std::string("<memory>") : r.key_path));
    }
  }

  // Reached after the key check, so a key that fits nothing leaves the process-wide slot as it
  // was.
  model::SetEncryptedPropertiesCodec(codec);
  if (count.bare > 0) {
    VORN_ASSIGN_OR_RETURN(r.resealed, ResealLegacyRecords(db, *codec));
  }
  return {};
}

}  // namespace vorn::core::security
