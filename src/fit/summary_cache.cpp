#include "fit/summary_cache.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "fit/fit.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"

namespace zorvelin::fit {
namespace {

using json = nlohmann::json;

// Room for hundreds of thousands of rides; a larger file is no cache of ours.
constexpr std::size_t kMaxCacheBytes = 256u << 20;

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
};

std::optional<FileStamp> StampOf(const std::string& path) {
    std::error_code ec;
    const auto fsPath = platform::FsPath(path);
    if (!std::filesystem::is_regular_file(fsPath, ec))
        return {};
    const auto size = std::filesystem::file_size(fsPath, ec);
    if (ec)
        return {};
    const auto modified = platform::ModificationTime(path);
    if (!modified)
        return {};
    return FileStamp{size, modified->time_since_epoch().count()};
}

// The figures under their keys; a figure not told is left out.
json ToJson(const RideSummary& s) {
    json j = json::object();
    const auto put = [&](const char* key, const auto& v) {
        if (v)
            j[key] = *v;
    };
    put("elapsed_ms", s.elapsedMs);
    put("timer_ms", s.timerMs);
    put("distance_cm", s.distanceCm);
    put("avg_power_w", s.avgPowerW);
    put("max_power_w", s.maxPowerW);
    put("avg_hr_bpm", s.avgHeartRateBpm);
    put("max_hr_bpm", s.maxHeartRateBpm);
    put("avg_cadence_rpm", s.avgCadenceRpm);
    put("calories_kcal", s.caloriesKcal);
    put("ascent_m", s.ascentM);
    j["from_records"] = s.fromRecords;
    return j;
}

template <class T>
void Take(const json& j, const char* key, Figure<T>& field) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return;
    // A whole figure is taken only as stored, never from a negative or fractional number.
    if (std::is_floating_point_v<T> || it->is_number_unsigned())
        field = it->get<T>();
}

RideSummary FromJson(const json& j) {
    RideSummary s;
    Take(j, "elapsed_ms", s.elapsedMs);
    Take(j, "timer_ms", s.timerMs);
    Take(j, "distance_cm", s.distanceCm);
    Take(j, "avg_power_w", s.avgPowerW);
    Take(j, "max_power_w", s.maxPowerW);
    Take(j, "avg_hr_bpm", s.avgHeartRateBpm);
    Take(j, "max_hr_bpm", s.maxHeartRateBpm);
    Take(j, "avg_cadence_rpm", s.avgCadenceRpm);
    Take(j, "calories_kcal", s.caloriesKcal);
    Take(j, "ascent_m", s.ascentM);
    if (const auto it = j.find("from_records"); it != j.end() && it->is_boolean())
        s.fromRecords = it->get<bool>();
    return s;
}

// One entry of the file, or nothing when it is not one.
std::optional<std::pair<std::string, CachedSummary>> EntryFromJson(const json& entry) {
    if (!entry.is_object())
        return {};
    const auto id = entry.find("external_id");
    const auto size = entry.find("size");
    const auto modified = entry.find("modified_ns");
    if (id == entry.end() || !id->is_string() || size == entry.end() ||
        !size->is_number_unsigned() || modified == entry.end() || !modified->is_number_integer()) {
        return {};
    }
    CachedSummary cached;
    cached.size = size->get<std::uint64_t>();
    cached.modifiedNs = modified->get<std::int64_t>();
    if (const auto s = entry.find("summary"); s != entry.end() && s->is_object())
        cached.summary = FromJson(*s);
    else if (const auto e = entry.find("error"); e != entry.end() && e->is_string())
        cached.error = e->get<std::string>();
    else
        return {};
    return std::pair{id->get<std::string>(), std::move(cached)};
}

}  // namespace

SummaryCache::SummaryCache(std::string path) : path_(std::move(path)) {}

std::string SummaryCache::PathBeside(const std::string& statePath) {
    return platform::FileBeside(statePath, "ride-summaries.json");
}

void SummaryCache::loadLocked() {
    if (loaded_)
        return;
    loaded_ = true;
    if (path_.empty())
        return;
    const platform::FileContents file = platform::ReadWholeFile(path_, kMaxCacheBytes);
    if (!file.error.empty() && !file.tooLarge)
        return;  // none yet
    // Each ride's entry is taken as soon as it is parsed and dropped from the document: a
    // document of every ride would cost ten times the file's size, for a moment and, as the
    // heap keeps what it had, for long after.
    const auto takeEntry = [this](int depth, json::parse_event_t event, json& parsed) {
        if (event != json::parse_event_t::object_end || depth != 2)
            return true;
        if (auto entry = EntryFromJson(parsed))
            rides_[std::move(entry->first)] =
                std::make_shared<const CachedSummary>(std::move(entry->second));
        return false;
    };
    const json doc = file.tooLarge ? json() : json::parse(file.data, takeEntry, false);
    platform::ReturnFreedMemory();
    if (!doc.is_object() || !doc.contains("rides") || !doc["rides"].is_array()) {
        // Set aside for a look by hand; the summaries are read again from the rides' files.
        rides_.clear();
        readProblem_ = "the ride summaries " + path_ + " could not be read; they are read again";
        std::error_code ec;
        std::filesystem::rename(platform::FsPath(path_), platform::FsPath(path_ + ".unreadable"),
                                ec);
        changed_ = true;
        return;
    }
}

std::shared_ptr<const CachedSummary> SummaryCache::refresh(const std::string& id,
                                                           const std::string& filePath) {
    std::lock_guard lock(mu_);
    loadLocked();
    const auto known = rides_.find(id);
    const auto stamp = StampOf(filePath);
    if (!stamp) {
        if (known == rides_.end())
            return {};
        auto kept = std::make_shared<CachedSummary>(*known->second);
        kept->fileGone = true;
        return kept;
    }
    if (known != rides_.end() && known->second->size == stamp->size &&
        known->second->modifiedNs == stamp->modifiedNs) {
        return known->second;
    }
    auto fresh = std::make_shared<CachedSummary>();
    fresh->size = stamp->size;
    fresh->modifiedNs = stamp->modifiedNs;
    auto read = ReadSummary(filePath);
    if (read.ok())
        fresh->summary = read.value;
    else
        fresh->error = std::move(read.error);
    rides_[id] = fresh;
    changed_ = true;
    return fresh;
}

std::string SummaryCache::save() {
    std::lock_guard lock(mu_);
    if (!changed_ || path_.empty())
        return {};
    // Written an entry at a time, as one document of every ride would cost ten times the
    // file's size; the text is the same.
    std::string text = "{\"rides\":[";
    const char* separator = "";
    for (const auto& [id, shared] : rides_) {
        const CachedSummary& cached = *shared;
        json entry{{"external_id", id}, {"size", cached.size}, {"modified_ns", cached.modifiedNs}};
        if (cached.summary)
            entry["summary"] = ToJson(*cached.summary);
        else
            entry["error"] = cached.error;
        text += separator;
        text += entry.dump(-1, ' ', false, json::error_handler_t::replace);
        separator = ",";
    }
    text += "]}";
    std::string error = platform::ReplaceFile(path_, path_ + ".tmp", text);
    if (!error.empty())
        return "could not save the ride summaries: " + error;
    changed_ = false;
    return {};
}

std::string SummaryCache::readProblem() {
    std::lock_guard lock(mu_);
    loadLocked();
    return readProblem_;
}

}  // namespace zorvelin::fit
