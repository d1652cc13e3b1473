#include "state/store.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "state/codec.hpp"
#include "state/trust.hpp"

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

// Whether a file stands under `path` (anything but a folder: a link, even a broken one,
// counts). When that cannot be told, one may: it is treated as there, so it is never written
// over unseen. A folder cannot be written over, so it is left where it is, and saves fail.
bool fileAt(const std::string& path) {
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(platform::FsPath(path), ec).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::directory;
}

bool linkAt(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::FsPath(path), ec));
}

}  // namespace

Store::Store(std::string path, std::shared_ptr<const platform::Sealer> sealer)
    : path_(std::move(path)), sealer_(std::move(sealer)) {}

std::shared_ptr<Store> Store::Load(std::string path,
                                   std::shared_ptr<const platform::Sealer> sealer) {
    std::shared_ptr<Store> store(new Store(std::move(path), std::move(sealer)));
    LoadNotes& notes = store->notes_;
    const std::string folder = folderOf(store->path_);
    TrustFacts facts;
    facts.folder = platform::OwnershipOf(folder, true);
    if (linkAt(store->path_))
        facts.link = platform::OwnershipOf(store->path_, false);
    platform::FileContents file = platform::ReadWholeFile(store->path_, kMaxStateFileBytes);
    facts.file = file.ownership;  // of the very file read
    if (const Distrust distrust = JudgeTrust(facts); !distrust.trusted()) {
        // Not ours to read, to write over or to move: it stays as it is for the rider to see.
        notes.untrusted = DistrustText(distrust, facts, store->path_, folder);
        return store;
    }
    // Notepad on Windows saves UTF-8 with a byte-order mark; the file means the same without.
    std::string_view text = file.data;
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    if (!file.error.empty()) {
        // No file: a first start. A file that is there but cannot be read (rights, a lock, an
        // I/O error) holds the account and the history: it must never be written over.
        if (!fileAt(store->path_))
            return store;
        notes.unreadable =
            file.tooLarge ? "it is larger than 64 MiB, more than any state file holds" : file.error;
    } else if (std::string fault = ConfigFault(text); !fault.empty()) {
        // Damaged content would decode as the empty configuration and be lost at the next
        // save, and a hostile one could exhaust memory; it is kept for recovery by hand.
        notes.unreadable = std::move(fault);
    } else {
        TokenTrouble trouble;
        store->cfg_ =
            std::make_shared<const Config>(DecodeFaultlessConfig(text, *store->sealer_, &trouble));
        notes.tokenLost = !trouble.unopened.empty() || trouble.unusable;
        store->keptToken_ = std::move(trouble.unopened);
        if (notes.tokenLost || !store->cfg_->Token.empty())
            notes.keyNotice = store->sealer_->Notice();
        return store;
    }
    // The program starts empty rather than refusing to run: rides are still recorded and
    // uploaded, and the first pass's watermark keeps the rides already there from being sent
    // again. The old file stays whole under another name.
    notes.keptAs = store->path_ + ".unreadable";
    store->mustMoveAside_ = true;
    notes.notMoved = store->moveAsideLocked();
    return store;
}

std::string Store::moveAsideLocked() {
    std::error_code ec;
    std::filesystem::rename(platform::FsPath(path_), platform::FsPath(notes_.keptAs), ec);
    if (ec && fileAt(path_))
        return ec.message();
    mustMoveAside_ = false;
    return {};
}

void Store::SetOnChange(Callback callback) {
    std::lock_guard lock(mu_);
    onChange_ = std::move(callback);
}

void Store::SetOnSaveProblem(const SaveWatcher& watcher) {
    std::string failing;
    {
        std::lock_guard lock(mu_);
        onSaveProblem_ = watcher;
        if (saveFailing_)
            failing = lastSaveError_;
    }
    if (watcher && !failing.empty())
        watcher(failing);
}

std::shared_ptr<const Config> Store::Current() const {
    std::lock_guard lock(mu_);
    return cfg_;
}

std::pair<std::shared_ptr<const Config>, Store::Changes> Store::TakeChanges() {
    std::lock_guard lock(mu_);
    return {cfg_, std::exchange(changesForReader_, Changes{false, {}, 0})};
}

Config Store::Snapshot() const {
    return *Current();  // copied with no lock held
}

std::string Store::Update(const Mutation& mutation) {
    return Persist(Apply(mutation));
}

std::uint64_t Store::Apply(const Mutation& mutation) {
    std::lock_guard changing(changeMu_);
    // The copy and the mutation run outside mu_: readers go on with the configuration
    // published before, and only changeMu_ holds back another mutation meanwhile.
    const std::shared_ptr<const Config> was = Current();
    auto next = std::make_shared<Config>(*was);
    mutation(*next);
    // The positions whose activity changed, for the next save to encode again; the rest it
    // copies. One comparison per activity, here on the mutating thread, not one encoding each.
    // The same comparison tells the list's reader what to show anew: those rides, or the
    // whole list when rides came, went or took other places.
    std::vector<std::size_t> changed;
    const auto& before = was->Activities;
    const auto& after = next->Activities;
    // Rides added at the end leave every place before them as it was.
    bool reshaped = before.size() > after.size();
    const std::size_t appended = after.size() - std::min(before.size(), after.size());
    for (std::size_t at = 0; at < after.size() && at < before.size(); ++at) {
        // Shared with the configuration before: the same ride, unchanged, without a look.
        if (after.sameAt(at, before) || after[at] == before[at])
            continue;
        changed.push_back(at);
        reshaped = reshaped || after[at].ExternalID != before[at].ExternalID ||
                   !(after[at].StartTime == before[at].StartTime);
    }
    std::lock_guard lock(mu_);
    // Unread for long (no reader, or many changes between two looks), or many rides added at
    // once (a first run): read anew in any case.
    constexpr std::size_t kMostPositions = 1024;
    constexpr std::size_t kMostAppended = 64;
    reshaped = reshaped || changesForReader_.positions.size() + changed.size() > kMostPositions ||
               changesForReader_.appended + appended > kMostAppended;
    if (reshaped || changesForReader_.reshaped) {
        changesForReader_.reshaped = true;
        changesForReader_.positions.clear();
        changesForReader_.appended = 0;
    } else {
        changesForReader_.positions.insert(changesForReader_.positions.end(), changed.begin(),
                                           changed.end());
        changesForReader_.appended += appended;
    }
    if (!next->Token.empty())
        keptToken_.clear();  // a new sign-in replaces the token that did not open
    changedSinceEncoded_.resize(after.size(), true);  // new positions: not encoded yet
    for (std::size_t at : changed)
        changedSinceEncoded_[at] = true;
    cfg_ = std::move(next);
    return ++generation_;
}

std::string Store::Persist(std::uint64_t change) {
    // A failed save keeps the change in memory for every reader; the next save that
    // succeeds writes the whole configuration.
    const SaveOutcome saved = saveNewest(change);
    Callback callback;
    {
        std::lock_guard lock(mu_);
        callback = onChange_;
    }
    // With no lock held, so the callbacks may read the store.
    if (callback)
        callback();
    if (saved.tell)
        saved.tell(saved.error);
    return saved.error;
}

std::string Store::Save() {
    const SaveOutcome saved = saveNewest(0);
    if (saved.tell)
        saved.tell(saved.error);
    return saved.error;
}

Store::SaveOutcome Store::saveNewest(std::uint64_t needed) {
    std::lock_guard saving(saveMu_);
    // Saves that waited here together are served by the first: it writes the newest
    // configuration, which holds all their changes.
    if (needed != 0 && written_ >= needed)
        return {};
    // The published configuration is never changed: it is written as it is, with no copy.
    std::shared_ptr<const Config> cfg;
    std::string keptToken;
    std::uint64_t generation = 0;
    std::vector<bool> unchanged;
    {
        std::lock_guard lock(mu_);
        cfg = cfg_;
        keptToken = keptToken_;
        generation = generation_;
        // This save's encoding will hold every activity as it is now.
        changedSinceEncoded_.resize(cfg->Activities.size(), true);
        unchanged.assign(changedSinceEncoded_.size(), false);
        for (std::size_t at = 0; at < unchanged.size(); ++at)
            unchanged[at] = !changedSinceEncoded_[at];
        changedSinceEncoded_.assign(changedSinceEncoded_.size(), false);
    }
    SaveOutcome saved;
    saved.error = writeLocked(*cfg, keptToken, unchanged);
    if (saved.error.empty())
        written_ = generation;
    std::lock_guard lock(mu_);
    if (noteSaveLocked(saved.error))
        saved.tell = onSaveProblem_;
    return saved;
}

bool Store::noteSaveLocked(const std::string& error) {
    const bool failing = !error.empty();
    lastSaveError_ = error;
    if (failing == saveFailing_)
        return false;
    saveFailing_ = failing;
    return true;
}

std::string Store::writeLocked(const Config& cfg, const std::string& keptToken,
                               std::vector<bool>& unchanged) {
    // Nothing written by this call: what it was to write stays marked for the next save.
    struct KeepMarks {
        Store& store;
        std::vector<bool>& unchanged;
        bool written = false;
        ~KeepMarks() {
            if (written)
                return;
            std::lock_guard lock(store.mu_);
            for (std::size_t at = 0;
                 at < unchanged.size() && at < store.changedSinceEncoded_.size(); ++at) {
                if (!unchanged[at])
                    store.changedSinceEncoded_[at] = true;
            }
        }
    } keep{*this, unchanged};
    if (!notes_.untrusted.empty())
        return "the state file is not written while it is not trusted: " + notes_.untrusted;
    if (mustMoveAside_) {
        if (auto err = moveAsideLocked(); !err.empty()) {
            return "the state file " + path_ + " cannot be read and is not written over " +
                   "until it can be moved to " + notes_.keptAs + ": " + err;
        }
    }
    if (auto err = platform::MakeDirs(folderOf(path_)); !err.empty())
        return err;
    // A file the next start would set aside is never written: the one on disk stays.
    if (cfg.Activities.size() > kMaxActivities) {
        return fmt::format(
            "the state file is not written: {} activities are more than it can "
            "read back ({})",
            cfg.Activities.size(), kMaxActivities);
    }
    // Activities unchanged since the last save are copied from the file it wrote while that
    // is still the very file; when it is not, the whole file is encoded.
    if (encodedFile_) {
        const auto outcome = writeFromLastLocked(cfg, keptToken, unchanged);
        if (!outcome.replacedChanged) {
            keep.written = outcome.error.empty();
            return outcome.error;
        }
    }
    unchanged.assign(unchanged.size(), false);
    const auto outcome = writeFromLastLocked(cfg, keptToken, unchanged);
    keep.written = outcome.error.empty();
    return outcome.error;
}

platform::ReplaceOutcome Store::writeFromLastLocked(const Config& cfg, const std::string& keptToken,
                                                    const std::vector<bool>& unchanged) {
    ActivitySpans spans;
    auto encoded = EncodeConfigAfter(cfg, *sealer_, keptToken, encodedSpans_, unchanged, spans);
    if (!encoded.ok())
        return {encoded.error};
    if (encoded.value.size > kMaxStateFileBytes) {
        return {
            fmt::format("the state file is not written: {} bytes are more than it can read "
                        "back (64 MiB)",
                        encoded.value.size)};
    }
    platform::ReplaceOutcome outcome;
    std::optional<platform::FileStamp> written;
    if (encoded.value.parts.size() == 1 && !encoded.value.parts.front().copied) {
        outcome.error = platform::ReplaceFile(path_, path_ + ".tmp", encoded.value.fresh, &written);
    } else {
        std::vector<platform::FilePart> parts;
        parts.reserve(encoded.value.parts.size());
        const std::string_view fresh = encoded.value.fresh;
        for (const auto& part : encoded.value.parts) {
            if (part.copied)
                parts.push_back({{}, true, part.offset, part.size});
            else
                parts.push_back({fresh.substr(part.offset, part.size)});
        }
        outcome =
            platform::ReplaceFileFromParts(path_, path_ + ".tmp", parts, *encodedFile_, &written);
    }
    if (outcome.error.empty() && !outcome.replacedChanged) {
        encodedSpans_ = std::move(spans);
        encodedFile_ = written;
    }
    return outcome;
}

}  // namespace zorvelin::state
