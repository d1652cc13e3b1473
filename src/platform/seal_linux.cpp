// Sealing on Linux: libsodium's secretbox under a random 256-bit key per user. The key lives
// in the desktop keyring when one answers, else in a key file only the user can read.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/errno_text.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/keyring_linux.hpp"
#include "platform/seal.hpp"

namespace zorvelin::platform {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The keyring is asked once per process, at the first seal or unseal. A keyring that has
// not answered by then is treated as absent, so start-up never hangs on it. (The helper gives
// up after 5 s by itself; this is the bound should it not.)
constexpr auto kKeyringTimeout = std::chrono::seconds(6);

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Key newKey() {
    Key key;
    crypto_secretbox_keygen(key.data());
    return key;
}

// ---------------------------------------------------------------------------------------------
// Key file

// What a key file holds.
enum class KeyFile {
    missing,  // no file
    good,     // one key, readable by the owner alone
    damaged,  // not one key (wrong length, not a regular file)
    exposed,  // readable by other users: the key may be known to them
};

// The key in `path` when the file is a regular file that holds exactly one key and that other
// users cannot read. `state` tells what the file is.
std::optional<Key> readKeyFile(const std::string& path, KeyFile* state = nullptr) {
    KeyFile ignored;
    KeyFile& s = state ? *state : ignored;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        s = errno == ENOENT ? KeyFile::missing : KeyFile::damaged;
        return std::nullopt;
    }
    struct stat st {};
    Key key;
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0) {
        n = ::read(fd, key.data(), key.size());
        char extra;
        if (n == static_cast<ssize_t>(key.size()) && ::read(fd, &extra, 1) != 0)
            n = -1;
    }
    ::close(fd);
    if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        s = KeyFile::exposed;
    } else if (n != static_cast<ssize_t>(key.size())) {
        s = KeyFile::damaged;
    } else {
        s = KeyFile::good;
        return key;
    }
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
}

std::string exposedNotice(const std::string& path) {
    return "The token key file " + path +
           " could be read by other users; a new key was made, so the saved sign-in no longer "
           "opens.";
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Reads the key file, creating it with a fresh key when it is missing. The new file is
// written whole under a temporary name first, so a reader never sees part of a key, and two
// processes creating it at once agree on the one that landed first.
Result<Key> loadOrCreateKeyFile(const std::string& path, std::string* notice) {
    KeyFile state = KeyFile::missing;
    if (auto key = readKeyFile(path, &state))
        return Result<Key>::success(*key);
    const bool present = state != KeyFile::missing;
    if (state == KeyFile::exposed && notice)
        *notice = exposedNotice(path);

    if (auto err = MakeDirs(folderOf(path)); !err.empty()) {
        return Result<Key>::failure("seal: " + err);
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return Result<Key>::failure("seal: cannot create " + tmp + ": " + ErrnoText(errno));
    const Key key = newKey();
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        return Result<Key>::failure("seal: cannot write the key file " + tmp);
    }

    // A damaged key file (wrong length) cannot unseal anything any more, and one others could
    // read is no secret: replace it.
    // Otherwise link the new file in place, which fails if another process won the race.
    if (!present && ::link(tmp.c_str(), path.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return Result<Key>::success(key);
    }
    if (!present && errno == EEXIST) {
        ::unlink(tmp.c_str());
        if (auto theirs = readKeyFile(path))
            return Result<Key>::success(*theirs);
        return Result<Key>::failure("seal: the key file " + path + " cannot be read");
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Result<Key>::failure("seal: cannot create the key file " + path + ": " +
                                    ErrnoText(err));
    }
    return Result<Key>::success(key);
}

// ---------------------------------------------------------------------------------------------
// Desktop keyring

// The key held in the desktop keyring; when there is none and `create` is set, a new one
// stored there. Asked of the helper program (keyring_linux.hpp), which never prompts.
std::optional<Key> keyringKey(bool create) {
    auto text = AskKeyring(KeyringHelper(), create, kKeyringTimeout);
    if (!text)
        return std::nullopt;
    Key key;
    size_t decoded = 0;
    const bool whole =
        sodium_base642bin(key.data(), key.size(), text->data(), text->size(), nullptr, &decoded,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        decoded == key.size();
    sodium_memzero(text->data(), text->size());
    if (!whole)
        return std::nullopt;
    return key;
}

// ---------------------------------------------------------------------------------------------
// The sealer

// The keys a sealer knows: the first seals, all are tried when unsealing (so a token sealed
// under the key file while the keyring was away still opens once the keyring is back).
struct Keys {
    std::vector<Key> keys;
    std::string error;   // why there is no key at all
    std::string notice;  // what the rider should read in the log about the key
};

class SecretboxSealer : public Sealer {
    static constexpr std::size_t kOverhead =
        crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

  public:
    explicit SecretboxSealer(std::function<Keys()> resolve) : resolve_(std::move(resolve)) {}

    Result<std::string> Seal(std::string_view clear) const override {
        const Keys& k = keys();
        if (k.keys.empty())
            return Result<std::string>::failure(k.error);
        std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(),
                           '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                              nonce, k.keys.front().data());
        return Result<std::string>::success(std::move(sealed));
    }

    bool LooksSealed(std::string_view bytes) const override { return bytes.size() >= kOverhead; }

    std::string Notice() const override { return keys().notice; }

    Result<std::string> Unseal(std::string_view sealed) const override {
        constexpr std::size_t overhead = kOverhead;
        if (sealed.size() < overhead) {
            return Result<std::string>::failure("seal: sealed data is too short");
        }
        const Keys& k = keys();
        if (k.keys.empty())
            return Result<std::string>::failure(k.error);
        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
        std::string clear(sealed.size() - overhead, '\0');
        for (const Key& key : k.keys) {
            if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                           nonce + crypto_secretbox_NONCEBYTES,
                                           sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                           key.data()) == 0) {
                return Result<std::string>::success(std::move(clear));
            }
        }
        return Result<std::string>::failure("seal: not sealed by this user's key");
    }

  private:
    const Keys& keys() const {
        std::call_once(once_, [this] {
            if (!sodiumReady()) {
                keys_.error = "seal: libsodium cannot start";
                return;
            }
            keys_ = resolve_();
        });
        return keys_;
    }

    std::function<Keys()> resolve_;
    mutable std::once_flag once_;
    mutable Keys keys_;
};

Keys fromFile(const std::string& path) {
    std::string notice;
    auto key = loadOrCreateKeyFile(path, &notice);
    if (!key.ok())
        return Keys{{}, key.error, notice};
    return Keys{{key.value}, {}, notice};
}

// The keyring's key first, then the key file's; a new key goes to the keyring only when
// neither exists yet, so a key in use is never replaced.
Keys defaultKeys() {
    auto dataDir = UserDataDir();
    const std::string keyPath = dataDir.ok() ? dataDir.value + "/zorvelin/token.key" : "";
    KeyFile fileState = KeyFile::missing;
    std::optional<Key> fileKey = keyPath.empty() ? std::nullopt : readKeyFile(keyPath, &fileState);

    Keys keys;
    // A key others could read is no secret any more: it is removed, and a new key replaces it.
    if (fileState == KeyFile::exposed) {
        ::unlink(keyPath.c_str());
        keys.notice = exposedNotice(keyPath);
    }
    if (auto ringKey = keyringKey(/*create=*/!fileKey))
        keys.keys.push_back(*ringKey);
    if (fileKey)
        keys.keys.push_back(*fileKey);
    if (!keys.keys.empty())
        return keys;
    if (keyPath.empty())
        return Keys{{}, "seal: no keyring and no data folder: " + dataDir.error, keys.notice};
    Keys made = fromFile(keyPath);
    if (made.notice.empty())
        made.notice = keys.notice;
    return made;
}

}  // namespace

std::shared_ptr<const Sealer> DefaultSealer() {
    static const auto sealer = std::make_shared<const SecretboxSealer>(defaultKeys);
    return sealer;
}

std::shared_ptr<const Sealer> KeyFileSealer(std::string keyPath) {
    return std::make_shared<const SecretboxSealer>(
        [path = std::move(keyPath)] { return fromFile(path); });
}

}  // namespace zorvelin::platform
