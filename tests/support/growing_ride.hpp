#pragma once
// A ride's file written over time, as a recorder or a copy writes it, for the tests of when a
// file has settled.
//
//   Recorder: the header first with no data size, the records in chunks, then the header
//             fixed up and the CRC appended (so the file is only complete by its header at the
//             very end).
//   Copy:     the final bytes in order, in chunks (the header is right from the start, the
//             file is complete once the last byte is in).
#include <cstddef>
#include <filesystem>
#include <string>

namespace zorvelin::testing {

class GrowingRide {
  public:
    enum class Style { Recorder, Copy };

    // Creates the file with its first bytes. `finalBytes` is the whole ride as it will end.
    GrowingRide(std::filesystem::path path, std::string finalBytes, Style style);

    // Appends up to `bytes` more; false once everything but the finishing touch is written.
    bool step(std::size_t bytes);
    // Writes the rest: for a recorder the fixed header and the CRC.
    void finish();

    const std::string& finalBytes() const { return final_; }

  private:
    void append(std::size_t from, std::size_t count);

    std::filesystem::path path_;
    std::string final_;
    Style style_;
    std::size_t written_ = 0;  // bytes of final_ in place, counting from the start
    std::size_t bodyEnd_ = 0;  // where step() stops
};

}  // namespace zorvelin::testing
