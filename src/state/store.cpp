#include "state/store.hpp"

#include <mutex>
#include <string_view>

#include "platform/files.hpp"
#include "state/codec.hpp"

namespace zorvelin::state {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

}  // namespace

Store::Store(std::string path, std::shared_ptr<const platform::Sealer> sealer)
    : path_(std::move(path)), sealer_(std::move(sealer)) {}

std::shared_ptr<Store> Store::Load(std::string path,
                                   std::shared_ptr<const platform::Sealer> sealer) {
    std::shared_ptr<Store> store(new Store(std::move(path), std::move(sealer)));
    // A missing, unreadable or unparsable file is not an error: the program starts with the
    // empty configuration, or with whatever part of the file could be decoded.
    platform::FileContents file = platform::ReadWholeFile(store->path_);
    if (!file.error.empty())
        return store;
    // Notepad on Windows saves UTF-8 with a byte-order mark; the file means the same without.
    std::string_view text = file.data;
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    store->cfg_ = DecodeConfig(text, *store->sealer_);
    // A damaged file would be overwritten by the next save; keep a copy under another name
    // so the account and the activity history can still be recovered by hand.
    if (!IsReadableConfig(text)) {
        const std::string aside = store->path_ + ".unreadable";
        platform::ReplaceFile(aside, aside + ".tmp", file.data);
    }
    return store;
}

void Store::SetOnChange(Callback callback) {
    std::unique_lock lock(mu_);
    onChange_ = std::move(callback);
}

Config Store::Snapshot() const {
    std::shared_lock lock(mu_);
    return cfg_;
}

void Store::Update(const Mutation& mutation) {
    Callback callback;
    {
        std::unique_lock lock(mu_);
        mutation(cfg_);
        // A failed save is silent here: the change stays in memory for every reader, and the
        // next save that succeeds writes the whole configuration.
        saveLocked();
        callback = onChange_;
    }
    // After the lock is released, so the callback may read the store.
    if (callback)
        callback();
}

std::string Store::Save() {
    std::unique_lock lock(mu_);
    return saveLocked();
}

std::string Store::saveLocked() {
    if (auto err = platform::MakeDirs(folderOf(path_)); !err.empty())
        return err;
    auto encoded = EncodeConfig(cfg_, *sealer_);
    if (!encoded.ok())
        return encoded.error;
    return platform::ReplaceFile(path_, path_ + ".tmp", encoded.value);
}

}  // namespace zorvelin::state
