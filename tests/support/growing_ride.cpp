/*
 * Replays a finished ride's bytes into a file on disk, so that a reader can meet it half-written.
 * The constructor truncates the file, step() appends from written_ up to bodyEnd_, and finish()
 * writes what was held back. Calls to step() belong before finish(), which moves written_ past
 * bodyEnd_.
 */
#include "growing_ride.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace zorvelin::testing {

GrowingRide::GrowingRide(std::filesystem::path path, std::string finalBytes, Style style)
    : path_(std::move(path)), final_(std::move(finalBytes)), style_(style) {
    const std::size_t header = final_.empty() ? 0 : static_cast<unsigned char>(final_[0]);
    // Empty input has header 0 and is refused too. The two extra bytes keep written_ from starting
    // past bodyEnd_.
    if (final_.size() < header + 2 || header < 12)
        throw std::invalid_argument("not a FIT file");
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    if (style_ == Style::Recorder) {
        // A recorder does not know the data size yet: zero, and no header CRC either.
        std::string first = final_.substr(0, header);
        std::fill(first.begin() + 4, first.begin() + 8, '\0');
        if (header >= 14)
            std::fill(first.begin() + 12, first.begin() + 14, '\0');
        out.write(first.data(), static_cast<std::streamsize>(first.size()));
        written_ = header;
        // With a 14-byte header and 100 bytes in all, bodyEnd_ is 98: step(50) reaches 64 and
        // returns true, the next reaches 98 and returns false.
        bodyEnd_ = final_.size() - 2;  // the file's CRC comes with finish()
    } else {
        written_ = 0;
        bodyEnd_ = final_.size() - 1;  // the last byte comes with finish()
    }
}

void GrowingRide::append(std::size_t from, std::size_t count) {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out.write(final_.data() + from, static_cast<std::streamsize>(count));
}

bool GrowingRide::step(std::size_t bytes) {
    std::size_t count = std::min(bytes, bodyEnd_ - written_);
    if (count > 0) {
        append(written_, count);
        written_ += count;
    }
    return written_ < bodyEnd_;
}

void GrowingRide::finish() {
    step(bodyEnd_);
    if (style_ == Style::Recorder) {
        // Opening for both in and out keeps the body, so only the header is overwritten.
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        const std::size_t header = static_cast<unsigned char>(final_[0]);
        out.seekp(0);
        out.write(final_.data(), static_cast<std::streamsize>(header));
    }
    append(written_, final_.size() - written_);
    written_ = final_.size();
}

}  // namespace zorvelin::testing
