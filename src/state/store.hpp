#pragma once
// The single locked holder of the configuration. Every change goes through Update, which
// rewrites the state file at once and then calls the change callback. The configuration is
// held as an immutable value: each change makes the next one from a copy and publishes it, so
// readers share it without copying, and the file is sealed and written from it outside the
// lock that readers take: a reader never waits on the disk, nor on a mutation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.hpp"
#include "platform/seal.hpp"
#include "state/codec.hpp"
#include "state/config.hpp"

namespace zorvelin::state {

// A bound no real state file reaches (300,000 activities take about 60 MB); a larger file is
// never read whole, and is set aside as an unreadable one.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{64} << 20;

// What loading found that the rider must be told. Fixed once Load returns.
struct LoadNotes {
    // The state file or its folder belongs to another account or may be written by other
    // accounts (see trust.hpp): which and why. Then nothing of the file is used, nothing is
    // ever written there (every save fails, saying so), and no ride may be uploaded: the rider
    // mends the owner or the modes and starts the program again. Empty when trusted.
    std::string untrusted;
    // The saved sign-in is sealed but does not open on this computer, or cannot be used: the
    // configuration holds no token and the rider has to sign in again.
    bool tokenLost = false;
    // The sealer's word about its key (a key file others could read was replaced), or empty.
    std::string keyNotice;
    // The state file exists but could not be used: why. Empty when it could.
    std::string unreadable;
    // Where the unusable file is kept: it is moved there, never written over.
    std::string keptAs;
    // Why the unusable file could not be moved there yet. Until it can, no save writes over
    // it; every save tries to move it again first.
    std::string notMoved;
};

class Store {
  public:
    using Mutation = std::function<void(Config&)>;
    using Callback = std::function<void()>;
    // Told the error when saves start failing, and empty text when one succeeds again.
    using SaveWatcher = std::function<void(const std::string& error)>;

    // Loads the state file at `path`; a missing file gives the empty configuration. A file
    // that exists but cannot be read or decoded, or is larger than kMaxStateFileBytes, is
    // moved aside (see LoadNotes) and the store starts with the empty configuration; so it
    // does when the file is not trusted, which is then left where it is. Never fails.
    static std::shared_ptr<Store> Load(std::string path,
                                       std::shared_ptr<const platform::Sealer> sealer);

    // Replaces the change callback; an empty function means none.
    void SetOnChange(Callback callback);
    // Replaces the save watcher; an empty function means none. When saves are failing at
    // the time, the new watcher is told at once, on this thread.
    void SetOnSaveProblem(const SaveWatcher& watcher);
    // The configuration as it is now, shared: it never changes, and a later Update publishes
    // a new one instead. Waits for no save and no mutation, and copies nothing.
    std::shared_ptr<const Config> Current() const;
    // A private copy of the current configuration, for a caller that changes it.
    Config Snapshot() const;

    // What the changes since the last TakeChanges touched, for the one reader that shows the
    // list (the shell): the positions in the list whose activity changed in place and how
    // many activities were added at its end, or that activities were removed or moved, or
    // many added at once (then the list is to be read anew).
    struct Changes {
        bool reshaped = true;                // the first call always says so
        std::vector<std::size_t> positions;  // changed in place, when not reshaped; unsorted
        std::size_t appended = 0;            // added after the list last taken
    };
    // The configuration as it is now, with what changed since the last call.
    std::pair<std::shared_ptr<const Config>, Changes> TakeChanges();
    // Runs `mutation` on a copy of the current configuration (mutations run one at a time),
    // publishes the result, makes sure the state file holds the change (a save that started
    // after it may already have written it; saves are written one at a time, never an older
    // one after a newer), then calls the change callback (and the save watcher when the save
    // changed from failing to working or back) on this thread, with no lock held. Readers see
    // the change as soon as the mutation ends, before it is on disk. A failed save keeps the
    // change in memory; the next save writes it. The mutation must not call back into the
    // store.
    // Returns the save's error text, empty when the change is on disk: a caller that must
    // not act on a change it cannot record (an upload) checks it.
    std::string Update(const Mutation& mutation);
    // Update in two halves, for a caller that must not wait on the disk (the interface
    // thread). Apply runs `mutation` and publishes the change as Update does, and returns the
    // change's number; it writes nothing and calls no callback. Persist, on any thread, does
    // the rest of Update for that change: makes sure the file holds it, calls the callbacks
    // and returns the save's error. A change whose Persist never runs is written by the next
    // save.
    std::uint64_t Apply(const Mutation& mutation);
    std::string Persist(std::uint64_t change);
    // Writes the configuration; returns the error text, empty on success. Tells the save
    // watcher as Update does, so it also serves to retry a failed save.
    std::string Save();

    const std::string& Path() const { return path_; }
    const LoadNotes& Notes() const { return notes_; }

  private:
    struct SaveOutcome {
        std::string error;
        SaveWatcher tell;  // set when the watcher is to hear of `error`
    };

    Store(std::string path, std::shared_ptr<const platform::Sealer> sealer);
    // Writes the newest configuration, unless a save since has written generation `needed`
    // already (0: write in any case). Takes saveMu_, then mu_ for moments.
    SaveOutcome saveNewest(std::uint64_t needed);
    // The write itself, under saveMu_. `unchanged`: the positions whose activity is the one
    // the last save wrote there (encodedFile_).
    std::string writeLocked(const Config& cfg, const std::string& keptToken,
                            std::vector<bool>& unchanged);
    std::string moveAsideLocked();
    // Encodes `cfg` with the activities at the positions `unchanged` marks copied from the
    // file the last save wrote, and writes it, under saveMu_.
    platform::ReplaceOutcome writeFromLastLocked(const Config& cfg, const std::string& keptToken,
                                                 const std::vector<bool>& unchanged);
    // Records the outcome of a save, under mu_; true when it differs from the last one's.
    bool noteSaveLocked(const std::string& error);

    // Lock order: changeMu_ before mu_, saveMu_ before mu_; changeMu_ before the log's mutex
    // (a mutation may log). changeMu_ and saveMu_ are never held together, none of the three
    // is taken while the engine's upload mutex is held, and no callback runs under any.
    // changeMu_ is held across one mutation and the copy it works on, so mutations go one at
    // a time. saveMu_ is held across one write of the file (seal, write, flush, rename and
    // Windows' retries of it), so saves go one at a time, in order. mu_ is held only to swap
    // or take the published configuration, never across a copy, a mutation or a write.
    std::mutex changeMu_;
    std::mutex saveMu_;
    // Guarded by saveMu_: the generation the file holds, and whether the unusable state file
    // still stands at `path_` and must be moved aside before a save.
    std::uint64_t written_ = 0;
    bool mustMoveAside_ = false;
    // Guarded by saveMu_: the file the last save wrote, as it was just after, and where its
    // activities stand in it. A save copies from that file the activities that did not change
    // since, while it is still that very file; no second copy of them is kept in memory.
    std::optional<platform::FileStamp> encodedFile_;
    ActivitySpans encodedSpans_;

    mutable std::mutex mu_;
    // Guarded by mu_; replaced, never changed.
    std::shared_ptr<const Config> cfg_ = std::make_shared<const Config>();
    std::uint64_t generation_ = 0;  // counts the mutations
    // By position in cfg_'s list: whether the activity there may differ from the one the last
    // encoding holds there (every position before the first save).
    std::vector<bool> changedSinceEncoded_;
    // What changed since the last TakeChanges.
    Changes changesForReader_;
    Callback onChange_;
    SaveWatcher onSaveProblem_;
    bool saveFailing_ = false;
    std::string lastSaveError_;
    // A sealed token from the file that did not open, written back while no new token is
    // set: a keyring that was only locked at this start can open it at the next.
    std::string keptToken_;

    // Fixed once Load returns.
    const std::string path_;
    LoadNotes notes_;
    const std::shared_ptr<const platform::Sealer> sealer_;
};

}  // namespace zorvelin::state
