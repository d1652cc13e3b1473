/*
 * Finds an uploaded ride whose bytes match a given file's, comparing sizes first and hashes only
 * when the sizes agree. The constructor loads the saved index, copyOf fills its gaps from the
 * files on disk, and uploaded overwrites an entry with what was just sent. Both write the whole
 * index back under the one lock that guards the map.
 */
#include "sync/copies.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "fit/fit.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace zorvelin::sync {
namespace {

using json = nlohmann::json;

// Room for far more rides than anyone has; a larger file is no index of ours.
constexpr std::size_t kMaxIndexBytes = 64u << 20;

// FNV-1a, 64 bits: stable across runs and platforms, and fast enough for a ride's file.
std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 would otherwise be sign-extended
        // and flip the upper 56 bits of the hash too.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::optional<std::uint64_t> SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::FsPath(path), ec);
    if (ec)
        return {};
    return size;
}

}  // namespace

Result<RideContent> ContentOf(const std::string& path) {
    const platform::FileContents file = platform::ReadWholeFile(path, fit::kMaxRideBytes);
    if (!file.error.empty())
        return Result<RideContent>::failure(file.error);
    return Result<RideContent>::success(RideContent{file.data.size(), Fnv1a(file.data)});
}

ContentIndex::ContentIndex(std::string path) : path_(std::move(path)) {
    if (path_.empty())
        return;
    const platform::FileContents file = platform::ReadWholeFile(path_, kMaxIndexBytes);
    if (!file.error.empty())
        return;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the index simply starts empty.
    const json doc = json::parse(file.data, nullptr, false);
    if (!doc.is_object() || !doc.contains("rides") || !doc["rides"].is_array())
        return;
    for (const auto& entry : doc["rides"]) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("external_id");
        const auto size = entry.find("size");
        if (id == entry.end() || !id->is_string() || size == entry.end() ||
            !size->is_number_unsigned()) {
            continue;
        }
        // A missing or malformed hash does not cost the entry: copyOf reads it from the ride's
        // file once a size matches.
        Known known{size->get<std::uint64_t>(), {}};
        if (const auto hash = entry.find("hash"); hash != entry.end() && hash->is_number_unsigned())
            known.hash = hash->get<std::uint64_t>();
        known_[id->get<std::string>()] = known;
    }
}

std::string ContentIndex::PathBeside(const std::string& statePath) {
    return platform::FileBeside(statePath, "ride-contents.json");
}

std::optional<std::string> ContentIndex::copyOf(const std::string& id, const RideContent& content,
                                                const state::ActivityList& activities) {
    std::lock_guard lock(mu_);
    bool changed = false;
    std::optional<std::string> original;
    for (const auto& a : activities) {
        if (a.Status != state::StatusUploaded || a.ExternalID == id)
            continue;
        auto it = known_.find(a.ExternalID);
        if (it == known_.end()) {
            const auto size = SizeOf(a.FilePath);
            if (!size)
                continue;  // its file is gone: nothing to compare with
            it = known_.emplace(a.ExternalID, Known{*size, {}}).first;
            changed = true;
        }
        Known& known = it->second;
        // Sizes settle most of the work: an uploaded ride of 500,000 bytes is not opened to check
        // one of 400,000.
        if (known.size != content.size)
            continue;
        if (!known.hash) {
            const auto read = ContentOf(a.FilePath);
            // A file whose size differs from the noted one has changed since, so its hash would
            // not belong to this entry.
            if (!read.ok() || read.value.size != known.size)
                continue;
            known.hash = read.value.hash;
            changed = true;
        }
        if (*known.hash == content.hash) {
            original = a.ExternalID;
            break;
        }
    }
    // Saved even when no copy was found: the sizes and hashes learned on the way spare later calls
    // the same look at the files.
    if (changed)
        saveLocked();
    return original;
}

void ContentIndex::uploaded(const std::string& id, const RideContent& content) {
    std::lock_guard lock(mu_);
    // Replaces an older entry as well, so after a second upload the index describes the bytes sent
    // last.
    known_[id] = Known{content.size, content.hash};
    saveLocked();
}

void ContentIndex::saveLocked() const {
    if (path_.empty())
        return;
    json rides = json::array();
    for (const auto& [id, known] : known_) {
        json entry{{"external_id", id}, {"size", known.size}};
        // Left out rather than written as 0, which the constructor would take for a real hash.
        if (known.hash)
            entry["hash"] = *known.hash;
        rides.push_back(std::move(entry));
    }
    // A cache: a failed write only means reading a file again later.
    (void)platform::ReplaceFile(
        path_, path_ + ".tmp",
        json{{"rides", std::move(rides)}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace zorvelin::sync
