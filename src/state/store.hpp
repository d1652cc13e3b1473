#pragma once
// The single locked holder of the configuration. Every change goes through Update, which
// rewrites the state file at once and then calls the change callback.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/seal.hpp"
#include "state/config.hpp"

namespace zorvelin::state {

class Store {
  public:
    using Mutation = std::function<void(Config&)>;
    using Callback = std::function<void()>;

    // Loads the state file at `path`; a missing or unreadable file gives the empty
    // configuration. Never fails.
    static std::shared_ptr<Store> Load(std::string path,
                                       std::shared_ptr<const platform::Sealer> sealer);

    // Replaces the change callback; an empty function means none.
    void SetOnChange(Callback callback);
    // A private copy of the configuration.
    Config Snapshot() const;
    // Runs `mutation` on the live configuration under the write lock, saves (errors are
    // dropped), then calls the change callback on this thread after releasing the lock.
    // The mutation must not call back into the store.
    void Update(const Mutation& mutation);
    // Writes the configuration; returns the error text, empty on success.
    std::string Save();

    const std::string& Path() const { return path_; }

  private:
    Store(std::string path, std::shared_ptr<const platform::Sealer> sealer);
    std::string saveLocked();

    // Lock order: mu_ is taken before the log's mutex (a mutation may log) and is never
    // taken while the engine's upload mutex is held.
    mutable std::shared_mutex mu_;
    Config cfg_;
    const std::string path_;
    Callback onChange_;
    const std::shared_ptr<const platform::Sealer> sealer_;
};

}  // namespace zorvelin::state
